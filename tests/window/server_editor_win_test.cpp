#include "support/window_fixture.h"

#include "e2e/win_driver.h"
#include "support/fake_server_record.h"
#include "support/shown_window_win.h"
#include "support/variables_registry_win.h"

#include "catalogue/server_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <windows.h>

#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::RunState;
using wardix::test::stringValue;
using wardix::test::variablesValue;

// Waits with the window's events handled meanwhile, as its event loop would.
bool handlingEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds patience = 60s)
{
    return wardix::test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        patience, 20ms);
}

// The settings store is the user's own registry: each test's IDs are its own,
// and their values are removed afterwards.
class ServerEditorWinTest : public wardix::test::WindowFixture {
protected:
    QString id(const QString &name)
    {
        const QString unique = name + QString::number(GetCurrentProcessId());
        ids.push_back(unique);
        return unique;
    }

    void TearDown() override
    {
        for (int pid : started)
            processes->forceStop(pid);
        for (const QString &used : ids) {
            for (const char *suffix : {ServerSettings::ProgramSuffix, ServerSettings::CommandLineSuffix})
                RegDeleteKeyValueW(HKEY_CURRENT_USER, wardix::test::kVariablesKey,
                                   ServerSettings::key(used, suffix).toStdWString().c_str());
        }
    }

    std::vector<QString> ids;
    ServerSettings settings;
};

// The registry holds "alpha" and "Alpha" as one value name: a second server
// would overwrite the first one's settings, and deleting one would delete both.
TEST_F(ServerEditorWinTest, AddRefusesAnIdThatDiffersOnlyInCaseAndKeepsTheFirstOnesSettings)
{
    const QString alpha = id("alpha");
    const QString upper = QString(alpha).replace(0, 1, u'A');
    ASSERT_TRUE(settings.saveProgramAndCommandLine(alpha, "C:\\games\\alpha.exe", "-port 1").ok());
    open((alpha + "\r\n").toUtf8());

    editor().programBox->setText("C:\\games\\other.exe");
    editor().commandLineBox->setText("-port 2");
    editor().idBox->setText(upper);
    editor().addButton->click();

    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "critical");
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("A server with the ID \"%1\" is registered already. "
                                                    "Choose another ID, or use Update to change that server.")
                                         .arg(upper));
    EXPECT_EQ(readFile("IDVAL.DAT"), (alpha + "\r\n").toUtf8());
    EXPECT_EQ(progMon->servers().ids(), QStringList{alpha});
    EXPECT_EQ(variablesValue(QString(alpha + "_Program").toStdWString()), stringValue(L"C:\\games\\alpha.exe"));
    EXPECT_EQ(variablesValue(QString(alpha + "_CommandLine").toStdWString()), stringValue(L"-port 1"));
}

// Qt's file dialog gives '/', which divides a path on Windows as '\\' does.
TEST_F(ServerEditorWinTest, AServerWhoseProgramPathHasForwardSlashesStartsInTheProgramsFolder)
{
    const QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    ASSERT_TRUE(qputenv("FAKE_SERVER_RECORD_DIR", QDir::toNativeSeparators(records.path()).toLocal8Bit()));
    const QFileInfo program(QStringLiteral(FAKE_SERVER_PATH));
    const QString serverId = id("srv");
    ASSERT_TRUE(settings.saveProgramAndCommandLine(serverId, QDir::fromNativeSeparators(program.absoluteFilePath()), "").ok());
    ASSERT_NE(QDir::currentPath(), program.absolutePath()) << "the test would not tell the two folders apart";
    open((serverId + "\r\n").toUtf8());

    const int pid = launch(1);
    ASSERT_GT(pid, 0) << dialogs.shown.value(0).text.toStdString();
    const auto record = wardix::test::readRecord(records.path().toStdWString(), pid);
    ASSERT_TRUE(record);
    EXPECT_EQ(QString::fromStdString(record->cwd).toLower(),
              QDir::toNativeSeparators(program.absolutePath()).toLower());
}

// Windows' own dialog, opened as a blocking call, would dispatch no timers
// until it closed: no poll and no restart while the operator looks for a file.
TEST_F(ServerEditorWinTest, ServersAreWatchedAndRestartedWhileTheBrowseDialogIsOpen)
{
    realDialogs = true;
    timing.pollIntervalMs = 50;
    timing.msPerDelaySecond = 0;  // the restart is due as soon as the end is seen
    const QString serverId = id("srv");
    ASSERT_TRUE(settings.saveProgramAndCommandLine(serverId, QStringLiteral(FAKE_SERVER_PATH), "").ok());
    open((serverId + "\r\n").toUtf8());
    progMon->show();
    const int first = launch(1);
    ASSERT_GT(first, 0) << dialogs.shown.value(0).text.toStdString();
    const HANDLE firstProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(first));
    ASSERT_TRUE(firstProcess);

    progMon->findChild<QTabWidget *>("MolTab")->setCurrentWidget(&editor());
    editor().browseButton->click();
    HWND dialog = nullptr;
    ASSERT_TRUE(handlingEventsUntil(
        [&] { return (dialog = wardix::test::shownWindowOf(GetCurrentProcessId(), L"Locate Program File")); }))
        << "no file dialog";
    wchar_t windowClass[64]{};
    GetClassNameW(dialog, windowClass, 64);
    EXPECT_STREQ(windowClass, L"#32770") << "not the system's own dialog";

    const bool ended = TerminateProcess(firstProcess, 7);
    CloseHandle(firstProcess);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(handlingEventsUntil([&] { return server(1).restarts >= 1 && server(1).process.pid != first; }))
        << "not restarted while the dialog was open";
    EXPECT_TRUE(readFile("restart.log").startsWith(QByteArray("Restarting: Program with ID " + serverId.toUtf8() + " (")));
    ASSERT_TRUE(IsWindowVisible(dialog));
    // Under Wine a server started while this dialog is open ends at once
    // (exit 120) and is restarted again and again; stopped, it lets the
    // dialog keep the keyboard.
    progMon->stopAll();
    ASSERT_TRUE(handlingEventsUntil([&] { return !server(1).hasProcess() && server(1).state != RunState::RestartPending; }));

    // Choosing a file in Wine's dialog does not work (the Program box gets
    // "c:\\" whatever is chosen, or when it is cancelled); the choice itself
    // is tested with the real dialog on Linux.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(handlingEventsUntil([&] { return !IsWindow(dialog); }, 10s));
}

}  // namespace
