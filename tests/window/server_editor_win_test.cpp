#include "support/window_fixture.h"

#include "support/variables_registry_win.h"

#include "catalogue/server_settings.h"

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

}  // namespace
