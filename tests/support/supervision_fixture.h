#pragma once

#include "support/fake_server_record.h"
#include "support/window_fixture.h"

#include "catalogue/server_settings.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace wardix::test {

// A local wall-clock time, as the operator's clock shows it.
inline std::chrono::system_clock::time_point local(int hour, int minute, int second)
{
    const QDateTime t(QDate(2026, 6, 15), QTime(hour, minute, second));
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

class SupervisionFixture : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(records.isValid());
        setenv("FAKE_SERVER_RECORD_DIR", records.path().toLocal8Bit().constData(), 1);
    }

    void TearDown() override
    {
        for (int pid : started) {
            if (pid > 0)  // never -1: that would be every process there is
                kill(pid, SIGKILL);
        }
        // Let the services collect what was killed.
        for (int pid : started)
            waitUntil([&] { return processes->query(pid).status == platform::ProcessStatus::Ended; });
    }

    // Registers a server that runs the fake server with these arguments.
    void registerServer(const QString &id, const QString &arguments, const QString &program = FAKE_SERVER_PATH)
    {
        ASSERT_TRUE(catalogue::ServerSettings().saveProgramAndCommandLine(id, program, arguments).ok());
    }

    void openWith(const QByteArray &ids) { open(ids); }

    // Polls until the slot's process has been found ended.
    bool pollUntilPending(int slot)
    {
        return waitUntil([&] {
            progMon->supervisor().poll();
            return server(slot).state == supervision::RunState::RestartPending;
        });
    }

    // Lets slot's server, which exits at once, end and be seen ended.
    void seeEnd(int slot)
    {
        clock.advance(std::chrono::seconds(5));
        ASSERT_TRUE(pollUntilPending(slot));
    }
    // Restarts it as the pass does after its Delay.
    void restart(int slot)
    {
        clock.advance(std::chrono::seconds(1));
        progMon->supervisor().runPass();
        rememberStarted(slot);
    }

    QStringList logLines() const
    {
        const QString text = QString::fromLocal8Bit(readFile("restart.log"));
        QStringList lines = text.split("\r\n");
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    void rememberStarted(int slot)
    {
        if (server(slot).process.pid > 0)
            started.push_back(server(slot).process.pid);
    }

    QTemporaryDir records;
};

}  // namespace wardix::test
