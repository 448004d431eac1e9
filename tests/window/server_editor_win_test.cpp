#include "support/window_fixture.h"

#include "support/fake_server_record.h"
#include "support/variables_registry_win.h"

#include "catalogue/server_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <windows.h>

#include <vector>

namespace {

using wardix::catalogue::ServerSettings;
using wardix::test::stringValue;
using wardix::test::variablesValue;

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

    // Starts the server of row and keeps it to be ended with the test.
    int launch(int row)
    {
        list().selectRow(row);
        progMon->launchSelected();
        const int pid = server(row).process.pid;
        if (pid > 0)
            started.push_back(pid);
        return pid;
    }

    std::vector<QString> ids;
    std::vector<int> started;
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

    editor().LaunchProg->setText("C:\\games\\other.exe");
    editor().CmdLineVars->setText("-port 2");
    editor().IDVal->setText(upper);
    editor().AddBTN->click();

    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "critical");
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("A server with the ID \"%1\" is registered already. "
                                                    "Choose another ID, or use Update to change that server.")
                                         .arg(upper));
    EXPECT_EQ(readFile("IDVAL.DAT"), (alpha + "\r\n").toUtf8());
    EXPECT_EQ(progMon->servers().ids(), QStringList{alpha});
    EXPECT_EQ(variablesValue((alpha + "_Program").toStdWString()), stringValue(L"C:\\games\\alpha.exe"));
    EXPECT_EQ(variablesValue((alpha + "_CommandLine").toStdWString()), stringValue(L"-port 1"));
}

// Qt's file dialog gives '/', which divides a path on Windows as '\\' does.
TEST_F(ServerEditorWinTest, AServerWhoseProgramPathHasForwardSlashesStartsInTheProgramsFolder)
{
    const QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    ASSERT_TRUE(qputenv("FAKE_SERVER_RECORD_DIR", QDir::toNativeSeparators(records.path()).toLocal8Bit()));
    const QFileInfo program(QStringLiteral(FAKE_SERVER_PATH));
    const QString server = id("srv");
    ASSERT_TRUE(settings.saveProgramAndCommandLine(server, QDir::fromNativeSeparators(program.absoluteFilePath()), "").ok());
    ASSERT_NE(QDir::currentPath(), program.absolutePath()) << "the test would not tell the two folders apart";
    open((server + "\r\n").toUtf8());

    const int pid = launch(1);
    ASSERT_GT(pid, 0) << dialogs.shown.value(0).text.toStdString();
    const auto record = wardix::test::readRecord(records.path().toStdWString(), pid);
    ASSERT_TRUE(record);
    EXPECT_EQ(QString::fromStdString(record->cwd).toLower(),
              QDir::toNativeSeparators(program.absolutePath()).toLower());
}

}  // namespace
