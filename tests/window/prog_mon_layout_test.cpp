/*
 * Checks the main window as a user first meets it: its size and tabs, where the controls stand and
 * what they say, the About text, the server menu and the two timers. The fixture opens a list of
 * two servers and shows the window before each test body, because visibility, clicks and key
 * presses are tried on real widgets. Widgets are mostly found by object name, so those names are
 * part of what the tests hold fixed. No test here launches a server or selects a row, so the
 * expected states are those of an idle window.
 */
#include "support/window_fixture.h"

#include "catalogue/keeper_options.h"
#include "window/about_page.h"

#include "wardix_version.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

namespace {

using wardix::test::WindowFixture;

class ProgMonLayoutTest : public WindowFixture {
protected:
    // The base fixture is set up first, as open() builds on it. Waiting for exposure matters
    // because isVisible() and simulated clicks need a window that is really on screen; if it never
    // appears, the ASSERT keeps the test body from running.
    void SetUp() override
    {
        WindowFixture::SetUp();
        open("alpha\r\nbravo\r\n");
        progMon->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    }

    // Looks at any depth below the window. A missing name is recorded as a failure but null is
    // still returned, so the loops below assert on the result before they use it.
    QWidget *control(const char *name) const
    {
        auto *widget = progMon->findChild<QWidget *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTabWidget *tabs() const { return progMon->findChild<QTabWidget *>("MolTab"); }

    // Maps the widget's own corner up through its parents, so a control nested in a page or a
    // group box is measured from the tab control's corner, not from its direct parent. The widget
    // must lie inside the tab control.
    QRect placeOnTabControl(QWidget *widget) const
    {
        return QRect(widget->mapTo(tabs(), QPoint(0, 0)), widget->size());
    }
};

TEST_F(ProgMonLayoutTest, WindowIsFixedSizeAndOpensOnMonitor)
{
    EXPECT_EQ(progMon->windowTitle(), "Wardix2");
    EXPECT_EQ(progMon->size(), QSize(391, 254));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(progMon->minimumSize(), progMon->maximumSize());
    EXPECT_FALSE(progMon->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(progMon->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(progMon->windowIcon().isNull());

    QTabWidget *tab = tabs();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->geometry(), QRect(0, 0, 385, 249));
    // The three tabs keep their places; the options come after them.
    ASSERT_EQ(tab->count(), 4);
    EXPECT_EQ(tab->tabText(0), "Monitor");
    EXPECT_EQ(tab->tabText(1), "Information");
    EXPECT_EQ(tab->tabText(2), "About");
    EXPECT_EQ(tab->tabText(3), "Options");
    EXPECT_EQ(tab->currentIndex(), 0);
}

TEST_F(ProgMonLayoutTest, ControlsStandWhereTheLayoutPutsThem)
{
    struct Expected {
        const char *name;
        int tab;
        // 15 twips make one pixel here, and each number in the table divides by 15 without a
        // remainder, so the comparison in pixels is exact.
        QRect twips;  // relative to the tab control
        // A null string, written {}, leaves the text unchecked; "" is empty but not null, so
        // CmdLineVars is checked to be empty.
        QString text;
        bool enabled;
    };
    const Expected controls[] = {
        {"Mons", 0, {120, 480, 5415, 2175}, {}, true},
        // The restart options of the selected server, and none is.
        {"Frame1", 0, {240, 2760, 2895, 855}, "Server System", false},
        {"Label5", 0, {3480, 2760, 615, 255}, "Delay:", true},
        {"DelayVal", 0, {4080, 2760, 615, 285}, "30", false},
        {"Label6", 0, {4800, 2760, 495, 255}, "secs.", true},
        {"StartAllBTN", 0, {3360, 3240, 975, 375}, "Start All", true},
        {"StopAllBTN", 0, {4560, 3240, 975, 375}, "Stop All", false},
        {"Label2", 1, {360, 720, 735, 255}, "Program:", true},
        {"LaunchProg", 1, {360, 960, 4455, 285}, "/", true},
        {"LBrowse", 1, {4800, 960, 375, 255}, "...", true},
        {"Label3", 1, {360, 1320, 1455, 255}, "Command Line:", true},
        {"CmdLineVars", 1, {360, 1560, 4815, 285}, "", true},
        {"Label4", 1, {360, 2040, 375, 255}, "ID:", true},
        {"IDVal", 1, {840, 2040, 1335, 285}, "default", true},
        {"ClearBTN", 1, {360, 2520, 975, 375}, "Clear", true},
        {"AddBTN", 1, {4200, 2520, 975, 375}, "Add", true},
        {"LaunchBTN", 1, {4200, 3000, 975, 375}, "Update", false},
        {"Label1", 2, {240, 600, 5295, 255}, {}, true},
        {"Text1", 2, {240, 960, 5295, 2535}, {}, true},
    };
    for (const Expected &e : controls) {
        // Only the current page's widgets count as visible, so the control's tab has to be in
        // front before isVisible() is asked.
        tabs()->setCurrentIndex(e.tab);
        QWidget *widget = control(e.name);
        ASSERT_NE(widget, nullptr);
        // Mons, for example, goes from 120, 480, 5415, 2175 twips to x 8, y 32, width 361 and
        // height 145 pixels.
        const QRect px(e.twips.x() / 15, e.twips.y() / 15, e.twips.width() / 15, e.twips.height() / 15);
        EXPECT_EQ(placeOnTabControl(widget), px) << e.name;
        EXPECT_EQ(widget->isEnabled(), e.enabled) << e.name;
        EXPECT_TRUE(widget->isVisible()) << e.name;
        if (e.text.isNull())
            continue;
        QString text;
        // These types share no text() in a common base class, so each is tried in turn; a group
        // box gives its title instead.
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            text = edit->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *frame = qobject_cast<QGroupBox *>(widget))
            text = frame->title();
        EXPECT_EQ(text, e.text) << e.name;
    }
    EXPECT_TRUE(qobject_cast<QLabel *>(control("Label4"))->alignment() & Qt::AlignRight);
}

TEST_F(ProgMonLayoutTest, ServerSystemOptions)
{
    auto *nt = progMon->findChild<QRadioButton *>("ServerSys0");
    auto *old = progMon->findChild<QRadioButton *>("ServerSys1");
    ASSERT_TRUE(nt && old);
    EXPECT_EQ(nt->text(), "Windows NT");
    EXPECT_EQ(old->text(), "Windows 95/98");
    EXPECT_EQ(nt->parentWidget()->objectName(), "Frame1");
    EXPECT_EQ(nt->geometry(), QRect(32, 16, 105, 17));
    EXPECT_EQ(old->geometry(), QRect(32, 32, 105, 17));
    EXPECT_TRUE(nt->isChecked());
    // Frame1 is disabled while no server is selected, and Qt disables a widget's children with it.
    // The click that follows must therefore leave the choice on Windows NT.
    EXPECT_FALSE(old->isEnabled());
    QTest::mouseClick(old, Qt::LeftButton);
    EXPECT_TRUE(nt->isChecked());
}

TEST_F(ProgMonLayoutTest, IdBoxTakesTwelveCharacters)
{
    tabs()->setCurrentIndex(1);
    QLineEdit *id = editor().idBox;
    id->clear();
    id->setFocus();
    // Thirteen letters go in; the m finds the box full and is dropped.
    QTest::keyClicks(id, "abcdefghijklm");
    EXPECT_EQ(id->text(), "abcdefghijkl");
}

TEST_F(ProgMonLayoutTest, AboutPageShowsBannerAndReadOnlyHelp)
{
    tabs()->setCurrentIndex(2);
    auto *banner = progMon->findChild<QLabel *>("Label1");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(banner->palette().color(QPalette::Window), QColor(192, 0, 0));
    EXPECT_EQ(banner->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Plain text is asked for because a QLabel left to detect the format could render markup in
    // its text.
    EXPECT_EQ(banner->textFormat(), Qt::PlainText);

    for (const char *line : {"Line10", "Line11"}) {
        QWidget *l = control(line);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(placeOnTabControl(l).x(), 16) << line;
        EXPECT_EQ(l->width(), 352) << line;
    }
    // The banner stands at y 600 / 15 = 40 and is 255 / 15 = 17 pixels high, so Line11 lies on its
    // first pixel row and Line10 on its last, 40 + 17 - 1 = 56.
    EXPECT_EQ(placeOnTabControl(control("Line11")).y(), 40);
    EXPECT_EQ(placeOnTabControl(control("Line10")).y(), 56);

    auto *text = progMon->findChild<QPlainTextEdit *>("Text1");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QString about = text->toPlainText();
    // The pieces must appear in this order. The folder at the end is wrapped in line feeds, so it
    // has to fill a line of its own and be this test's program folder, written with the platform's
    // separators.
    QStringList order = {QStringLiteral("Wardix2 v") + wardix::Version,
                         "*USAGE*",
                         "ADDING A NEW SERVER",
                         "UPDATING A SERVER",
                         "LAUNCHING A SINGLE SERVER",
                         "LAUNCHING ALL THE SERVERS",
                         "STOPPING A SERVER",
                         "waits its stop grace (10 seconds",
                         "*WHAT IT DOES*",
                         "Dr. Watson",
                         "*DATA FOLDER*",
                         "\n" + QDir::toNativeSeparators(programDir.path()) + "\n"};
    qsizetype at = 0;
    for (const QString &piece : order) {
        // Each search starts where the last piece was found. A missing piece gives -1 and fails,
        // and the max() below then keeps the old position, so the remaining pieces are still
        // checked from a sensible place.
        const qsizetype found = about.indexOf(piece, at);
        EXPECT_GE(found, at) << piece.toStdString();
        at = std::max(at, found);
    }

    // Typing does not change it.
    text->setFocus();
    QTest::keyClicks(text, "xyz");
    EXPECT_EQ(text->toPlainText(), about);
}

// This test runs with no tray and no session bus: it works on, and says so
// once, at the end of the About text, never in a box.
TEST_F(ProgMonLayoutTest, WithoutTrayOrNotificationsTheAboutTextSaysSo)
{
    open();
    EXPECT_EQ(progMon->trayIcon(), nullptr);
    const QString about = progMon->findChild<QPlainTextEdit *>("Text1")->toPlainText();
    const qsizetype heading = about.indexOf("\n*THIS DESKTOP*\n");
    // The desktop section has to come after the data folder section. The ASSERT also stops the
    // test when the heading is absent, since -1 would make a useless start for the searches below.
    ASSERT_GT(heading, about.indexOf("*DATA FOLDER*"));
    EXPECT_EQ(about.count("*THIS DESKTOP*"), 1);
    EXPECT_TRUE(about.indexOf("no system tray", heading) > heading);
    EXPECT_TRUE(about.indexOf("no notification service", heading) > heading);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // With the Tray option on, closing could mean hiding in the tray. QWidget::close() returns
    // true only if the window accepted the close, so this shows that the option gives way when
    // there is no icon.
    ASSERT_TRUE(wardix::catalogue::KeeperOptions().set(wardix::catalogue::KeeperOptions::Tray, true).ok());
    EXPECT_TRUE(progMon->close()) << "without a tray to come back from, closing must end Wardix";
}

TEST_F(ProgMonLayoutTest, PopupMenuItems)
{
    QMenu *menu = progMon->serverMenu();
    EXPECT_EQ(menu->objectName(), "CtlMNU");
    EXPECT_EQ(menu->title(), "CtlMenu");
    struct Item {
        const char *name;
        QString caption;
        bool enabled;
        bool separator;
    };
    // The list is in menu order and compared index by index. Stop Server is the one disabled
    // entry, as nothing is running yet.
    const Item expected[] = {
        {"CT_LaunchServer", "&Launch Server", true, false},
        {"CT_StopServer", "&Stop Server", false, false},
        {"CT_OpenLog", "&Open Log", true, false},
        {"CT_Console", "Co&nsole…", true, false},
        {"CT_ServerOptions", "Server O&ptions...", true, false},
        {"CT_sep1", "", true, true},
        {"CT_DeleteServer", "&Delete Server", true, false},
        {"CT_sep2", "", true, true},
        {"CT_CloseMenu", "&Close", true, false},
    };
    const QList<QAction *> actions = menu->actions();
    // The sizes must agree before the loop, which indexes actions by the positions in expected.
    ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(actions[i]->objectName(), expected[i].name);
        EXPECT_EQ(actions[i]->isSeparator(), expected[i].separator) << expected[i].name;
        EXPECT_EQ(actions[i]->text(), expected[i].caption) << expected[i].name;
        EXPECT_EQ(actions[i]->isEnabled(), expected[i].enabled) << expected[i].name;
    }
    // Each item's letter chooses it at once: no two share one.
    QSet<QChar> letters;
    for (const QAction *action : actions) {
        // The letter after the ampersand is the one that chooses the item: "Co&nsole…" gives n and
        // "Server O&ptions..." gives p. Separators have no ampersand and are skipped. Case is
        // folded because a menu treats L and l alike.
        const qsizetype ampersand = action->text().indexOf(u'&');
        if (ampersand < 0)
            continue;
        const QChar letter = action->text().at(ampersand + 1).toLower();
        EXPECT_FALSE(letters.contains(letter)) << action->objectName().toStdString() << " shares its letter";
        letters.insert(letter);
    }
}

TEST_F(ProgMonLayoutTest, TimersRunFromCreation)
{
    EXPECT_EQ(progMon->pollTimer().objectName(), "SecondTimer");
    EXPECT_EQ(progMon->pollTimer().interval(), 10000);
    EXPECT_TRUE(progMon->pollTimer().isActive());
    // The poll repeats every 10 seconds by itself, unlike the restart timer below, which fires
    // once per start.
    EXPECT_FALSE(progMon->pollTimer().isSingleShot());
    // The restart pass comes once, when the earliest restart is due; the first
    // one 30 seconds after creation.
    EXPECT_EQ(progMon->restartTimer().objectName(), "CrashTimer");
    EXPECT_EQ(progMon->restartTimer().interval(), 30000);
    EXPECT_TRUE(progMon->restartTimer().isActive());
    EXPECT_TRUE(progMon->restartTimer().isSingleShot());
}

}  // namespace
