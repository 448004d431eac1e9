#pragma once

#include "event_wait.h"
#include "manual_clock.h"
#include "scripted_dialogs.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/information_page.h"
#include "window/monitor_page.h"
#include "window/prog_mon.h"
#include "window/server_list.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wardix::test {

// A window over a temporary program directory and a cleared settings store,
// with real process services and dialogs the test answers.
class WindowFixture : public testing::Test {
protected:
    void SetUp() override { QSettings("Wardix", "Wardix").clear(); }

    window::ProgMon &open(const QByteArray &idList = QByteArray(), bool writeIdList = true)
    {
        if (writeIdList)
            writeFile("IDVAL.DAT", idList);
        window::ProgMonServices services{programDir.path(), *processes, *automation, clock,
                                         realDialogs ? nullptr : &dialogs, timing};
        progMon = std::make_unique<window::ProgMon>(services);
        progMon->loadServers();
        return *progMon;
    }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(programDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(programDir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Stores server id's restart options, as Server Options does.
    static void storeRestartOptions(const QString &id, const QString &delay, bool windows9x = false)
    {
        ASSERT_TRUE(catalogue::ServerSettings().saveDelayAndServerType(id, delay, windows9x ? "1" : "0").ok());
    }

    // Starts the server of row as the operator would; its pid, kept in started.
    int launch(int row)
    {
        list().selectRow(row);
        progMon->launchSelected();
        const int pid = server(row).process.pid;
        if (pid > 0)
            started.push_back(pid);
        return pid;
    }

    // Runs a wardix command on this window's data folder, as a terminal
    // would, while the window goes on; its exit code.
    int runWardix(const QStringList &arguments) const
    {
        QProcess command;
        command.start(QStringLiteral(WARDIX_PATH), QStringList{"--data-folder", programDir.path()} + arguments);
        waitProcessingEvents([&] { return command.state() == QProcess::NotRunning; });
        return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    }

    window::ServerList &list() const { return *progMon->monitorPage()->serverList; }
    const supervision::ServerState &server(int slot) const { return progMon->servers().server(slot); }

    // One cell text per row, top to bottom.
    QStringList column(window::ServerList::Column c) const
    {
        QStringList texts;
        for (int row = 1; row <= list().rowCount(); ++row)
            texts << list().cellText(row, c);
        return texts;
    }
    window::MonitorPage &monitor() const { return *progMon->monitorPage(); }
    window::InformationPage &editor() const { return *progMon->informationPage(); }

    QTemporaryDir programDir;
    std::unique_ptr<platform::ProcessServices> processes = platform::createProcessServices();
    std::unique_ptr<platform::WindowAutomation> automation = platform::createWindowAutomation();
    ManualClock clock{std::chrono::system_clock::now()};
    ScriptedDialogs dialogs;
    bool realDialogs = false;  // true: the window shows Qt's own message boxes and file dialog
    window::Timing timing;
    std::unique_ptr<window::ProgMon> progMon;
    std::vector<int> started;  // the servers the test started, ended with it
};

}  // namespace wardix::test
