#include "support/process_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <sys/wait.h>

namespace {

struct ProbeRun {
    int status = -1;
    std::string output;
    int keeper = -1;
};

// Runs the probe in a child process with its own home; returns how it ended.
// Its output goes to a file: the servers it starts inherit that descriptor
// and outlive it, so a pipe would never reach its end.
ProbeRun runProbe(const QString &programDir, const QString &victimProgram, const QString &home)
{
    const QString output = home + "/probe-output.txt";
    const QString command =
        QStringLiteral("HOME='%1' XDG_CONFIG_HOME='%1/.config' QT_QPA_PLATFORM=offscreen '%2' '%3' '%4' > '%5'")
            .arg(home, SHUTDOWN_PROBE_PATH, programDir, victimProgram, output);
    ProbeRun run;
    run.status = std::system(command.toLocal8Bit().constData());
    std::ifstream in(output.toStdString());
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto at = run.output.find("keeper=");
    if (at != std::string::npos)
        run.keeper = std::stoi(run.output.substr(at + 7));
    return run;
}

class ShutdownTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (keeper > 0)
            kill(keeper, SIGKILL);
    }

    void expectShutdown(const ProbeRun &run)
    {
        keeper = run.keeper;
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
        EXPECT_NE(run.output.find("dialog|No Logging|Cannot log restart event.  Program shutdown!\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("survived"), std::string::npos);
        ASSERT_GT(run.keeper, 0) << run.output;
        EXPECT_TRUE(wardix::test::runningNotZombie(run.keeper)) << "the started server must outlive the shutdown";
    }

    QTemporaryDir programDir;
    QTemporaryDir home;
    int keeper = -1;
};

TEST_F(ShutdownTest, UnwritableLogEndsTheProgramWithoutRelaunch)
{
    // A directory in its place cannot be appended to, not even by root.
    ASSERT_TRUE(QDir(programDir.path()).mkdir("restart.log"));
    const ProbeRun run = runProbe(programDir.path(), FAKE_SERVER_PATH, home.path());
    expectShutdown(run);
}

TEST_F(ShutdownTest, RemovedProgramEndsTheProgramAfterLogging)
{
    QTemporaryDir serverDir;
    const QString victim = serverDir.filePath("victim-server");
    ASSERT_TRUE(QFile::copy(FAKE_SERVER_PATH, victim));
    QFile::setPermissions(victim, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    const ProbeRun run = runProbe(programDir.path(), victim, home.path());
    expectShutdown(run);

    QFile log(programDir.filePath("restart.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith("Restarting: Program with ID victim ("));
}

}  // namespace
