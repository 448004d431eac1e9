/*
 * Drives the add, update, clear, browse and delete actions through the window, then checks the
 * places that must agree afterwards: the IDVAL.DAT file, the stored settings, the table and the
 * message boxes. A test typically opens the window on a raw ID list, fills the editor's boxes,
 * clicks and compares. Bytes matter throughout, since IDs that are not valid UTF-8 must come back
 * unchanged. The last two tests also launch processes, kill them and move a test clock forward, to
 * show that a row, its settings and its process stay together when another row is deleted.
 */
#include "support/supervision_fixture.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <csignal>

namespace {

using wardix::catalogue::ServerSettings;
using wardix::supervision::RunState;
using wardix::test::SupervisionFixture;

class ServerEditorTest : public SupervisionFixture {
protected:
    // ids is the raw content for IDVAL.DAT; with writeIdList false the window opens with no such
    // file. Tests that loop over cases call this once per case, so each starts from its own ID
    // list.
    void openShown(const QByteArray &ids, bool writeIdList = true)
    {
        open(ids, writeIdList);
        progMon->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    }

    void showTab(int index) { progMon->findChild<QTabWidget *>("MolTab")->setCurrentIndex(index); }

    // A button on a hidden page cannot be clicked as a user would, so its tab is brought forward
    // first: tab 1 for anything inside the editor, tab 0 for the Monitor buttons.
    void click(QPushButton *button)
    {
        showTab(editor().isAncestorOf(button) ? 1 : 0);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Sets the boxes directly instead of typing, so an ID with a line feed or a NUL in it can
    // reach the Add and Update buttons.
    void fillEditor(const QString &program, const QString &commandLine, const QString &id)
    {
        editor().programBox->setText(program);
        editor().commandLineBox->setText(commandLine);
        editor().idBox->setText(id);
    }

    void clickRow(int row)
    {
        showTab(0);
        // Rows count from 1 in these tests and from 0 in the model, so row 1 becomes index 0.
        // visualRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the list itself.
        const QRect rect = list().visualRect(list().model()->index(row - 1, wardix::window::ServerList::IdColumn));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Row 0 means that nothing is selected first, so the action runs on an empty selection.
    // trigger() fires the menu's action without opening the menu, and does nothing if the action
    // is disabled.
    void deleteRow(int row)
    {
        if (row > 0)
            list().selectRow(row);
        progMon->serverMenu()->findChild<QAction *>("CT_DeleteServer")->trigger();
    }

    // Gives a null string when no box was shown, so a comparison fails cleanly instead of reading
    // the last element of an empty list.
    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    // Works on the same store as the window, so a test can plant values before a row click and
    // read back what a button saved.
    ServerSettings settings;
};

TEST_F(ServerEditorTest, AddAppendsSavesAndShowsTheNewServer)
{
    openShown("alpha\r\n");
    fillEditor(FAKE_SERVER_PATH, "-port 1", "srv1");
    click(editor().addButton);

    EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("alpha\r\nsrv1\r\n"));
    EXPECT_EQ(settings.program("srv1"), FAKE_SERVER_PATH);
    EXPECT_EQ(settings.commandLine("srv1"), "-port 1");
    EXPECT_EQ(column(wardix::window::ServerList::IdColumn), (QStringList{"alpha", "srv1"}));
    EXPECT_EQ(list().rowIconKey(2), "stopped");
    // The key carries the row's number, so the second row gets mn2.
    EXPECT_EQ(list().rowKey(2), "mn2");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "information");
    EXPECT_EQ(dialogs.shown[0].title, "Wardix");
    EXPECT_EQ(dialogs.shown[0].text, "New entry added!");
    // Adding leaves the boxes filled, unlike Clear.
    EXPECT_EQ(editor().idBox->text(), "srv1");
    EXPECT_EQ(editor().programBox->text(), FAKE_SERVER_PATH);
    EXPECT_EQ(settings.delay("srv1"), "30");
}

TEST_F(ServerEditorTest, AddWithoutIdListCreatesIt)
{
    openShown({}, false);
    fillEditor("/bin/true", "", "first");
    // With no list on disk the first add has to create the file, holding just the new line.
    click(editor().addButton);
    EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("first\r\n"));
    EXPECT_EQ(column(wardix::window::ServerList::IdColumn), QStringList{"first"});
}

TEST_F(ServerEditorTest, AddRefusesAnIdThatCannotNameOneServerBeforeWritingAnything)
{
    struct Case {
        const char *name;
        QString id;
        const char *reason;  // a word the message must hold
    };
    // The lone surrogate is 0xD83C, the first half of an emoji's two QChars, placed after eleven
    // a's. UTF-8 has no form for half a pair, so such an ID could not be written and read back the
    // same.
    const Case cases[] = {
        {"empty", "", "Type an ID"},
        {"blanks only", "   ", "blank"},
        {"ideographic blank", QStringLiteral("\u3000"), "blank"},
        {"registered", "alpha", "registered already"},
        {"registered byte for byte", wardix::catalogue::idFromBytes("caf\xe9"), "registered already"},
        {"line feed", "web\ngame", "line break"},
        {"carriage return", "web\rgame", "line break"},
        {"line separator", QStringLiteral("web\u2028game"), "line break"},
        {"NUL", QString("web") + QChar(0) + "game", "control character"},
        {"tab", "web\tgame", "control character"},
        {"DEL", "web\x7fgame", "control character"},
        {"C1 control", QStringLiteral("web\u0085game"), "control character"},
        {"lone surrogate", QString("aaaaaaaaaaa") + QChar(0xD83C), "cannot keep"},
    };
    // \xe9 is a single byte that is not valid UTF-8 on its own. idFromBytes() makes the same
    // string from it as the list does, which lets the duplicate check find it.
    const QByteArray ids = "alpha\r\ncaf\xe9\r\n";
    for (const Case &c : cases) {
        // The store is emptied for each case, so that finding no keys after the click proves the
        // refused add wrote none.
        QSettings("Wardix", "Wardix").clear();
        dialogs.shown.clear();
        openShown(ids);
        fillEditor("/opt/new", "new", c.id);
        click(editor().addButton);

        EXPECT_EQ(readFile("IDVAL.DAT"), ids) << c.name;
        EXPECT_TRUE(QSettings("Wardix", "Wardix").allKeys().isEmpty()) << c.name;
        // The window's own list must be unchanged too, not only the file; a refusal after the row
        // was added would show up here.
        EXPECT_EQ(progMon->servers().ids(), (QStringList{"alpha", wardix::catalogue::idFromBytes("caf\xe9")})) << c.name;
        ASSERT_EQ(dialogs.shown.size(), 1) << c.name;
        EXPECT_EQ(dialogs.shown[0].kind, "critical") << c.name;
        EXPECT_TRUE(dialogs.shown[0].text.contains(c.reason)) << c.name << ": " << dialogs.shown[0].text.toStdString();
    }
}

TEST_F(ServerEditorTest, IdBoxKeepsTwelveCharactersWithoutSplittingOne)
{
    struct Case {
        const char *name;
        QString pasted;
        QString kept;
    };
    // One character to the user but two QChars, 0xD83C and 0xDFAE, so a limit counted in QChars
    // would come out wrong or cut it in half.
    const QString controller = QString::fromUcs4(U"\U0001F3AE");
    // The limit counts whole characters. Eleven a's and the emoji are twelve characters in 13
    // QChars, and only the x is dropped; of thirteen emoji, twelve stay, in 24 QChars.
    const Case cases[] = {
        {"emoji as the twelfth character", "aaaaaaaaaaa" + controller + "x", "aaaaaaaaaaa" + controller},
        {"emoji as the thirteenth character", "aaaaaaaaaaaa" + controller, "aaaaaaaaaaaa"},
        {"twelve emoji", controller.repeated(13), controller.repeated(12)},
    };
    openShown("alpha\r\n");
    showTab(1);
    for (const Case &c : cases) {
        editor().setIdText(QString());
        QApplication::clipboard()->setText(c.pasted);
        editor().idBox->setFocus();
        // Pasting is the case that matters here, as it brings in more than the box has room for in
        // one step.
        QTest::keyClick(editor().idBox, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor().idBox->text(), c.kept) << c.name;
    }
    // Typing at the start of a full box takes nothing more, and never cuts a character.
    editor().idBox->setCursorPosition(0);
    QTest::keyClicks(editor().idBox, "bb");
    EXPECT_EQ(editor().idBox->text(), controller.repeated(12));

    // The kept ID is stored whole: the file gets the emoji's four bytes.
    dialogs.shown.clear();
    // The null ID empties the box again, so the paste starts from nothing and must be cut by the
    // box itself before Add reads it.
    fillEditor(FAKE_SERVER_PATH, "", QString());
    QApplication::clipboard()->setText("aaaaaaaaaaa" + controller + "x");
    QTest::keyClick(editor().idBox, Qt::Key_V, Qt::ControlModifier);
    click(editor().addButton);
    EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("alpha\r\naaaaaaaaaaa\xf0\x9f\x8e\xae\r\n"));
    EXPECT_EQ(settings.program("aaaaaaaaaaa" + controller), FAKE_SERVER_PATH);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "New entry added!");
}

TEST_F(ServerEditorTest, AddOfAProgramThatCannotRunStillAddsAndSaysWhy)
{
    struct Case {
        const char *name;
        QString program;
        const char *sentence;  // null: the message is only "New entry added!"
    };
    // The file holds plain data and is expected to lack the right to be executed, which sets it
    // apart from the missing file and the folder.
    writeFile("not-executable", "data");
    const Case cases[] = {
        {"runnable", FAKE_SERVER_PATH, nullptr},
        {"missing", programDir.filePath("missing"), "does not exist"},
        {"a folder", programDir.path(), "is a folder"},
        {"not executable", programDir.filePath("not-executable"), "cannot be run"},
        {"empty", "", "No program is given"},
    };
    openShown("");
    // Counts the adds across all cases in one window, so it serves both as the number in the ID
    // and as the expected row count: the second case adds srv2 and must leave 2 rows, although its
    // program is missing.
    int added = 0;
    for (const Case &c : cases) {
        dialogs.shown.clear();
        const QString id = QStringLiteral("srv%1").arg(++added);
        fillEditor(c.program, "", id);
        click(editor().addButton);

        EXPECT_EQ(list().rowCount(), added) << c.name;
        EXPECT_EQ(settings.program(id), c.program) << c.name;
        ASSERT_EQ(dialogs.shown.size(), 1) << c.name;
        EXPECT_EQ(dialogs.shown[0].kind, "information") << c.name;
        // The confirmation comes first, and a reason, if there is one, follows on a second line. A
        // runnable program must leave the message at one line.
        const QStringList lines = dialogs.shown[0].text.split('\n');
        EXPECT_EQ(lines[0], "New entry added!") << c.name;
        if (c.sentence) {
            ASSERT_EQ(lines.size(), 2) << c.name;
            EXPECT_TRUE(lines[1].contains(c.sentence)) << c.name << ": " << lines[1].toStdString();
        } else {
            EXPECT_EQ(lines.size(), 1) << c.name << ": " << dialogs.shown[0].text.toStdString();
        }
    }
}

TEST_F(ServerEditorTest, FiftyFirstAddIsRefusedBeforeAnythingIsWritten)
{
    // Fills the table to its limit with s1 to s50, so the next add is the first with no room.
    QByteArray ids;
    for (int i = 1; i <= 50; ++i)
        ids += "s" + QByteArray::number(i) + "\r\n";
    openShown(ids);
    fillEditor("/opt/x", "", "s51");
    click(editor().addButton);

    EXPECT_EQ(readFile("IDVAL.DAT"), ids);
    // A server with nothing stored reads back as "/", so this shows that /opt/x was not saved
    // before the refusal.
    EXPECT_EQ(settings.program("s51"), "/");
    EXPECT_EQ(list().rowCount(), 50);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "critical");
    EXPECT_TRUE(lastMessage().contains("50")) << lastMessage().toStdString();
}

TEST_F(ServerEditorTest, UpdateSavesUnderWhateverRegisteredIdTheIdBoxHolds)
{
    struct Case {
        const char *name;
        QByteArray ids;
        QString id;
    };
    // alpha and s2 to s52 make 52 lines for a table of 50 rows. s52 is therefore registered in the
    // file but has no row to click, and Update must still accept it.
    QByteArray longList = "alpha\r\n";
    for (int i = 2; i <= 52; ++i)
        longList += "s" + QByteArray::number(i) + "\r\n";
    const Case cases[] = {
        {"another listed server", "alpha\r\nbeta\r\n", "beta"},
        {"a line the table has no room for", longList, "s52"},
    };
    for (const Case &c : cases) {
        QSettings("Wardix", "Wardix").clear();
        openShown(c.ids);
        const QStringList rows = column(wardix::window::ServerList::IdColumn);
        ASSERT_TRUE(settings.saveProgramAndCommandLine("alpha", "/a", "x").ok());
        // Clicking alpha's row enables Update; the ID typed afterwards then decides where the
        // values go. alpha keeping /a below shows that the selected row does not.
        clickRow(1);
        fillEditor("/changed", "y", c.id);
        click(editor().updateButton);

        EXPECT_EQ(settings.program(c.id), "/changed") << c.name;
        EXPECT_EQ(settings.commandLine(c.id), "y") << c.name;
        EXPECT_EQ(settings.program("alpha"), "/a") << c.name;
        EXPECT_EQ(readFile("IDVAL.DAT"), c.ids) << c.name;
        EXPECT_EQ(column(wardix::window::ServerList::IdColumn), rows) << c.name;
        EXPECT_EQ(lastMessage(), "Entry updated!") << c.name;
    }
}

TEST_F(ServerEditorTest, UpdateOfAnUnregisteredIdSaysSoAndWritesNothing)
{
    struct Case {
        const char *name;
        QString id;
    };
    // IDs are compared exactly: case and blanks count, and caf\xe8 differs from the registered
    // caf\xe9 by one byte. Each of these must be refused rather than matched to its neighbour.
    const Case cases[] = {
        {"never added", "unlisted"},
        {"other case", "ALPHA"},
        {"trailing blank", "alpha "},
        {"same look, other bytes", wardix::catalogue::idFromBytes("caf\xe8")},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        QSettings("Wardix", "Wardix").clear();
        dialogs.shown.clear();
        openShown("alpha\r\ncaf\xe9\r\n");
        clickRow(1);
        fillEditor("/changed", "y", c.id);
        click(editor().updateButton);

        // The store was empty before the row was clicked, so this also shows that loading a server
        // into the boxes saves nothing.
        EXPECT_TRUE(QSettings("Wardix", "Wardix").allKeys().isEmpty()) << c.name;
        EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("alpha\r\ncaf\xe9\r\n")) << c.name;
        ASSERT_EQ(dialogs.shown.size(), 1) << c.name;
        EXPECT_EQ(dialogs.shown[0].kind, "critical") << c.name;
        EXPECT_TRUE(dialogs.shown[0].text.contains("nothing was saved")) << c.name;
    }
}

TEST_F(ServerEditorTest, ClearEmptiesTheBoxesAndDisablesUpdate)
{
    openShown("alpha\r\n");
    clickRow(1);
    ASSERT_TRUE(editor().updateButton->isEnabled());
    // The delay box belongs to the Monitor tab. Its typed value and the row selection must outlast
    // Clear, which touches only the editor's boxes and the Update button.
    monitor().delayBox->setText("77");
    click(editor().clearButton);

    EXPECT_EQ(editor().programBox->text(), "");
    EXPECT_EQ(editor().commandLineBox->text(), "");
    EXPECT_EQ(editor().idBox->text(), "");
    EXPECT_FALSE(editor().updateButton->isEnabled());
    EXPECT_EQ(monitor().delayBox->text(), "77");
    EXPECT_EQ(list().selectedRow(), 1);
}

TEST_F(ServerEditorTest, BrowsePutsTheChosenFileIntoTheProgramBox)
{
    openShown("");
    editor().programBox->setText("/kept");
    dialogs.fileToChoose = "/opt/my games/server";
    click(editor().browseButton);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(dialogs.shown[0].title, "Locate Program File");
    EXPECT_EQ(dialogs.shown[0].text, "/|All Files (*)");
    EXPECT_EQ(editor().programBox->text(), "/opt/my games/server");

    // An empty name is what Qt's file dialog gives on cancel; the path chosen before must then
    // stay in the box.
    dialogs.fileToChoose.clear();
    click(editor().browseButton);
    EXPECT_EQ(editor().programBox->text(), "/opt/my games/server");
}

TEST_F(ServerEditorTest, RowClickLoadsTheServerWithDefaults)
{
    struct Case {
        const char *name;
        const char *serverType;  // null: never stored
        const char *delay;
        bool windows9x;
    };
    // Only the stored type "1" means Windows 95/98; a missing type, a word or another number falls
    // back to Windows NT. A missing delay falls back to 30.
    const Case cases[] = {
        {"never saved", nullptr, nullptr, false},
        {"type 1", "1", "45", true},
        {"type x", "x", "9", false},
        {"type 7", "7", "30", false},
    };
    for (const Case &c : cases) {
        QSettings("Wardix", "Wardix").clear();
        openShown("a-server-with-a-long-id\r\nsrv\r\n");
        if (c.serverType) {
            ASSERT_TRUE(settings.saveProgramAndCommandLine("srv", "/opt/srv", "-x").ok());
            QSettings raw("Wardix", "Wardix");
            // Written straight to the store, because these cases need raw values such as "x" for
            // the type. The key is the ID followed by the field's name, under Variables.
            raw.setValue("Variables/srv_ServerType", c.serverType);
            raw.setValue("Variables/srv_Delay", c.delay);
        }
        monitor().delayBox->setText("typed");
        // Starts from the opposite of the expected choice, 0 being Windows NT and 1 Windows 95/98.
        // Together with the word typed into the delay box, this means a click that loaded nothing
        // could not pass.
        monitor().selectServerSystem(c.windows9x ? 0 : 1);
        clickRow(2);

        EXPECT_TRUE(editor().updateButton->isEnabled()) << c.name;
        EXPECT_EQ(editor().programBox->text(), c.serverType ? "/opt/srv" : "/") << c.name;
        EXPECT_EQ(editor().commandLineBox->text(), c.serverType ? "-x" : "") << c.name;
        EXPECT_EQ(monitor().delayBox->text(), c.delay ? c.delay : "30") << c.name;
        EXPECT_EQ(monitor().windows9xOption->isChecked(), c.windows9x) << c.name;
        EXPECT_EQ(monitor().windowsNtOption->isChecked(), !c.windows9x) << c.name;
        EXPECT_EQ(editor().idBox->text(), "srv") << c.name;
    }
    // An ID longer than the box takes by typing is loaded whole.
    clickRow(1);
    EXPECT_EQ(editor().idBox->text(), "a-server-with-a-long-id");
}

TEST_F(ServerEditorTest, DeleteRemovesEveryLineOfTheSelectedIdAndItsSettingsOnly)
{
    struct Case {
        const char *name;
        QByteArray ids;
        int row;
        QByteArray remaining;
    };
    // In the second case row 3 is the later of the two dup lines, yet both must go, leaving srv
    // alone. Row 0 in the third means no selection, and the file must stay as it was.
    const Case cases[] = {
        {"middle of three", "srv1\r\nsrv2\r\nsrv3\r\n", 2, "srv1\r\nsrv3\r\n"},
        {"listed twice", "dup\r\nsrv\r\ndup\r\n", 3, "srv\r\n"},
        {"no selection", "srv1\r\nsrv2\r\n", 0, "srv1\r\nsrv2\r\n"},
    };
    for (const Case &c : cases) {
        QSettings("Wardix", "Wardix").clear();
        openShown(c.ids);
        // All five IDs get settings, whether the case lists them or not, so a delete that reached
        // too far would show as a neighbour's program falling back to "/".
        for (const QString id : {"srv1", "srv2", "srv3", "dup", "srv"})
            ASSERT_TRUE(settings.saveProgramAndCommandLine(id, "/p/" + id, "").ok());
        // Read before the delete, because afterwards the row number belongs to another server or
        // to none.
        const QString deleted = c.row ? list().rowId(c.row) : QString();
        // Another server's ID in the ID box must not matter.
        editor().idBox->setText("srv1");
        deleteRow(c.row);

        EXPECT_EQ(readFile("IDVAL.DAT"), c.remaining) << c.name;
        // The list ends with a line break, which would otherwise give an empty last piece.
        const QStringList remaining = QString::fromLatin1(c.remaining).split("\r\n", Qt::SkipEmptyParts);
        EXPECT_EQ(column(wardix::window::ServerList::IdColumn), remaining) << c.name;
        EXPECT_EQ(progMon->servers().ids(), remaining) << c.name;
        for (const QString &id : remaining)
            EXPECT_EQ(settings.program(id), "/p/" + id) << c.name << " " << id.toStdString();
        if (!deleted.isEmpty()) {
            EXPECT_EQ(settings.program(deleted), "/") << c.name;
        }
        EXPECT_TRUE(dialogs.shown.isEmpty()) << c.name;
    }
}

TEST_F(ServerEditorTest, EightBitIdsStayTwoServersThroughDeletesAndRestarts)
{
    openShown("caf\xe9\r\nalpha\r\ncaf\xe8\r\n");
    // These IDs come from the table, so they carry the list's own bytes \xe9 and \xe8; if both had
    // been turned into a replacement character they would be equal and share one set of settings.
    const QString e9 = list().rowId(1);
    const QString e8 = list().rowId(3);
    ASSERT_NE(e9, e8);
    ASSERT_TRUE(settings.saveProgramAndCommandLine(e9, "/e9", "").ok());
    ASSERT_TRUE(settings.saveProgramAndCommandLine(e8, FAKE_SERVER_PATH, "--sleep 600").ok());

    // With alpha gone, caf\xe8 moves from row 3 to row 2. The clicks below check that it still
    // loads its own program and not that of caf\xe9.
    deleteRow(2);
    EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("caf\xe9\r\ncaf\xe8\r\n"));
    clickRow(1);
    EXPECT_EQ(editor().programBox->text(), "/e9");
    clickRow(2);
    EXPECT_EQ(editor().programBox->text(), FAKE_SERVER_PATH);

    deleteRow(1);
    EXPECT_EQ(readFile("IDVAL.DAT"), QByteArray("caf\xe8\r\n"));
    EXPECT_EQ(settings.program(e9), "/");
    EXPECT_EQ(settings.program(e8), FAKE_SERVER_PATH);

    // The restart log names the server with the bytes IDVAL.DAT has.
    launch(1);
    ASSERT_EQ(server(1).state, RunState::Running);
    // SIGKILL cannot be caught, so the process surely ends. The poll then has to notice and mark
    // the restart as pending before the clock is moved.
    kill(server(1).process.pid, SIGKILL);
    ASSERT_TRUE(pollUntilPending(1));
    // No delay was saved for this ID, so the default of 30 seconds applies. Moving the test clock
    // makes the restart due at once, without a real wait, and runPass() then carries it out.
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(1);
    EXPECT_TRUE(readFile("restart.log").startsWith("Restarting: Program with ID caf\xe8 (")) << readFile("restart.log").toStdString();
    EXPECT_EQ(server(1).state, RunState::Running);
}

TEST_F(ServerEditorTest, DeleteOfAWatchedServerKeepsEveryOtherRowOnItsOwnProcess)
{
    for (const QString id : {"one", "two", "three"})
        ASSERT_TRUE(settings.saveProgramAndCommandLine(id, FAKE_SERVER_PATH, "--sleep 600").ok());
    openShown("one\r\ntwo\r\nthree\r\n");
    click(monitor().startAllButton);
    for (int slot = 1; slot <= 3; ++slot)
        rememberStarted(slot);
    using wardix::window::ServerList;
    // three has been restarted once, so it has a count of its own to keep.
    const int firstThree = server(3).process.pid;
    kill(firstThree, SIGKILL);
    ASSERT_TRUE(pollUntilPending(3));
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(3);
    // Taken after the restart, so the third entry is three's new process. These numbers identify
    // the servers once the rows have moved.
    const int pids[] = {server(1).process.pid, server(2).process.pid, server(3).process.pid};
    ASSERT_NE(pids[2], firstThree);
    ASSERT_EQ(list().cellText(3, ServerList::RestartsColumn), "1");
    // Starts the count for three's up time: it was restarted just before this, so 3 minutes on it
    // must read "3 mins" in its new row.
    clock.advance(std::chrono::minutes(3));

    // Removing two shifts three from slot 3 to slot 2. Its process number and its restart count of
    // 1 have to move with it, while slot 1 stays as it is.
    deleteRow(2);
    EXPECT_EQ(column(ServerList::IdColumn), (QStringList{"one", "three"}));
    // Must hold before server(2) is read below, as that slot is now the last one.
    ASSERT_EQ(progMon->servers().serverCount(), 2);
    EXPECT_EQ(server(1).process.pid, pids[0]);
    EXPECT_EQ(server(2).process.pid, pids[2]);
    EXPECT_EQ(column(ServerList::ProcessColumn), (QStringList{QString::number(pids[0]), QString::number(pids[2])}));
    EXPECT_EQ(column(ServerList::RestartsColumn), (QStringList{"0", "1"}));

    // The deleted server still runs, unwatched; the poll finds the others alive.
    EXPECT_EQ(kill(pids[1], 0), 0);
    progMon->supervisor().poll();
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(server(2).state, RunState::Running);
    EXPECT_EQ(list().cellText(2, ServerList::UpTimeColumn), "3 mins");

    // When a remaining server ends, its own row is the one restarted.
    kill(pids[2], SIGKILL);
    ASSERT_TRUE(pollUntilPending(2));
    EXPECT_EQ(server(1).state, RunState::Running);
    // The log already holds three's first restart, so its length is noted and only what is added
    // after it is examined.
    const QByteArray logBefore = readFile("restart.log");
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(2);
    const QByteArray added = readFile("restart.log").mid(logBefore.size());
    EXPECT_TRUE(added.startsWith("Restarting: Program with ID three (")) << added.toStdString();
    // The count goes on from the 1 that moved with the row instead of starting again.
    EXPECT_EQ(list().cellText(2, ServerList::RestartsColumn), "2");
}

}  // namespace
