#include "support/process_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>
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

// A restart that cannot be logged ends the program with the one shutdown box,
// its cause in the box's details; the started servers live on. A restart that
// cannot start its server harms that server only: it is logged as failed, and
// the program goes on.
TEST(ShutdownTest, OnlyARestartThatCannotBeLoggedEndsTheProgram)
{
    struct Case {
        const char *name;
        bool removeVictim;       // the victim's program is gone by the restart
        bool blockLog;           // a directory stands where restart.log goes
        bool ends;               // the program ends with the box
        const char *cause;       // in the box's details
        const char *logged;      // how restart.log begins afterwards, or null when it cannot be read
    };
    const Case cases[] = {
        // A directory cannot be appended to, not even by root.
        {"unwritable_log", false, true, true, "restart.log", nullptr},
        {"removed_program", true, false, false, "", "Restart failed: Program with ID victim ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programDir;
        QTemporaryDir home;
        QTemporaryDir serverDir;
        QString victim = FAKE_SERVER_PATH;
        if (c.removeVictim) {
            victim = serverDir.filePath("victim-server");
            ASSERT_TRUE(QFile::copy(FAKE_SERVER_PATH, victim));
            QFile::setPermissions(victim, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        }
        if (c.blockLog) {
            ASSERT_TRUE(QDir(programDir.path()).mkdir("restart.log"));
        }

        const ProbeRun run = runProbe(programDir.path(), victim, home.path());
        const std::unique_ptr<const int, void (*)(const int *)> keeperKilled(
            &run.keeper, [](const int *pid) { *pid > 0 && kill(*pid, SIGKILL); });
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        ASSERT_GT(run.keeper, 0) << run.output;
        EXPECT_TRUE(wardix::test::runningNotZombie(run.keeper)) << "the started server must outlive the program";
        const std::string box = "dialog|No Logging|Cannot log restart event.  Program shutdown!|";
        const auto at = run.output.find(box);
        if (!c.ends) {
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
            EXPECT_EQ(at, std::string::npos) << run.output;
            EXPECT_NE(run.output.find("survived"), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
            ASSERT_NE(at, std::string::npos) << run.output;
            const std::string details = run.output.substr(at + box.size(), run.output.find('\n', at) - at - box.size());
            EXPECT_NE(details.find(c.cause), std::string::npos) << details;
            EXPECT_EQ(run.output.find("survived"), std::string::npos);
        }

        QFile log(programDir.filePath("restart.log"));
        const bool readable = log.open(QIODevice::ReadOnly);
        EXPECT_EQ(readable && c.logged, c.logged != nullptr);
        if (readable && c.logged) {
            EXPECT_TRUE(log.readAll().startsWith(c.logged));
        }
    }
}

}  // namespace
