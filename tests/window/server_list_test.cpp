/*
 * Opens the window on a prepared ID list and checks what the server list shows and how it answers
 * clicks and keys. Tests of layout, loading and the menu need only the window; the row-state tests
 * also start real server processes and signal them. Those processes end in real time, but the time
 * shown in the cells comes from a clock the test sets and advances, so exact texts can be
 * compared. An end or a new up time is looked for after a supervisor poll or pass, so each step
 * changes something, polls, then reads the row. Rows and server slots count from 1, the Qt model
 * under them from 0.
 */
#include "support/supervision_fixture.h"

#include "catalogue/id_bytes.h"
#include "window/row_icons.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

using wardix::supervision::RunState;
using wardix::test::SupervisionFixture;
using wardix::test::WindowFixture;
using wardix::test::local;
using wardix::window::ProgMon;
using wardix::window::ServerList;

using ServerListTest = WindowFixture;

// The IDs are given in reverse alphabetical order on purpose: any sorting, at the start or after a
// header click, would put "alpha" first and show up in the comparison.
TEST_F(ServerListTest, ReportViewWithFiveFixedColumnsThatNeverSort)
{
    open("bravo\r\nalpha\r\n");
    progMon->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    ServerList &mons = list();
    const QStringList captions = {"Server ID", "Process", "Restarts", "Up Time", "Comments"};
    const int widths[] = {63, 72, 53, 63, 96};
    QHeaderView *header = mons.header();
    ASSERT_EQ(header->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mons.model()->headerData(i, Qt::Horizontal).toString(), captions[i]);
        EXPECT_EQ(mons.columnWidth(i), widths[i]) << i;
        EXPECT_FALSE(header->isSectionHidden(i)) << i;
    }
    EXPECT_EQ(mons.iconSize(), QSize(16, 16));
    // No room is kept for tree branches: a row starts at the left edge.
    EXPECT_EQ(mons.visualRect(mons.model()->index(0, ServerList::IdColumn)).left(), 0);

    // Clicking a column header leaves the rows in slot order.
    for (int i = 0; i < 5; ++i) {
        // The middle of the caption, away from the section borders, where a press would begin a
        // column resize instead of a click.
        const QPoint caption(header->sectionViewportPosition(i) + header->sectionSize(i) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
        EXPECT_EQ(column(ServerList::IdColumn), (QStringList{"bravo", "alpha"})) << i;
    }
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(ServerListTest, IconListHoldsSixSixteenPixelImages)
{
    // The order counts too, since the whole list of keys is compared, not just its members.
    EXPECT_EQ(wardix::window::RowIcons::keys(), (QStringList{"running", "stopped", "unknown", "green", "red", "yellow"}));
    for (const QString &key : wardix::window::RowIcons::keys()) {
        const QIcon icon = wardix::window::RowIcons::icon(key);
        EXPECT_FALSE(icon.isNull()) << key.toStdString();
        EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 16)) << key.toStdString();
    }
}

TEST_F(ServerListTest, StartUpShowsOneStoppedRowPerId)
{
    // Each line becomes a row just as it stands: the empty line, the second "alpha" and the blanks
    // around "trail" are all kept, which gives four rows. Row keys are therefore built from the
    // position, "mn1" to "mn4", as the IDs may repeat.
    open("alpha\r\n\r\nalpha\r\n trail \r\n");
    EXPECT_EQ(list().rowCount(), 4);
    EXPECT_EQ(column(ServerList::IdColumn), (QStringList{"alpha", "", "alpha", " trail "}));
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(list().rowKey(row), QStringLiteral("mn%1").arg(row));
        EXPECT_EQ(list().rowIconKey(row), "stopped");
        EXPECT_EQ(server(row).state, RunState::NotWatched) << row;
        EXPECT_EQ(server(row).process.pid, -1) << row;
    }
    for (const auto c : {ServerList::ProcessColumn, ServerList::RestartsColumn, ServerList::UpTimeColumn,
                         ServerList::CommentsColumn})
        EXPECT_EQ(column(c), (QStringList{"", "", "", ""})) << c;
    EXPECT_EQ(progMon->servers().serverCount(), 4);
}

TEST_F(ServerListTest, BytesThatAreNoTextShowAsReplacementWhileRowsKeepTheirIds)
{
    // Neither 0xE9 nor 0xE8 followed by a carriage return is valid UTF-8, so both rows draw the
    // same replacement character. The row's ID must still come from the bytes, or the two servers
    // could not be told apart.
    open("caf\xe9\r\ncaf\xe8\r\n");
    EXPECT_EQ(column(ServerList::IdColumn), (QStringList{QStringLiteral("caf\ufffd"), QStringLiteral("caf\ufffd")}));
    EXPECT_EQ(list().rowId(1), wardix::catalogue::idFromBytes("caf\xe9"));
    EXPECT_EQ(list().rowId(2), wardix::catalogue::idFromBytes("caf\xe8"));
}

TEST_F(ServerListTest, StartUpWithoutIdListIsQuietAndEmpty)
{
    // With false no list is there at the start, which is not the same as an empty one: readFile
    // gives "<missing>" below, and would give "" for an empty file.
    open({}, false);
    EXPECT_EQ(list().rowCount(), 0);
    EXPECT_EQ(progMon->servers().serverCount(), 0);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // A first run writes no list of its own.
    EXPECT_EQ(readFile("IDVAL.DAT"), "<missing>");
}

TEST_F(ServerListTest, StartUpLoadsFiftyOfALongerList)
{
    QByteArray ids;
    // Makes s1 to s52, two more than are loaded: row 50 holds s50, and s51 and s52 get no row, so
    // asking for row 51 gives an empty ID.
    for (int i = 1; i <= 52; ++i)
        ids += "s" + QByteArray::number(i) + "\r\n";
    open(ids);
    EXPECT_EQ(list().rowCount(), 50);
    EXPECT_EQ(list().rowKey(50), "mn50");
    EXPECT_EQ(list().rowId(50), "s50");
    EXPECT_EQ(list().rowId(51), "");
}

// Compares a whole row as one string, so that a wrong icon or a stale cell fails the same check as
// the text under test.
class ServerListModelTest : public SupervisionFixture {
protected:
    // One row as drawn: "icon|process|restarts|up time|comments".
    std::string drawn(int row) const
    {
        return QStringList{list().rowIconKey(row), list().cellText(row, ServerList::ProcessColumn),
                           list().cellText(row, ServerList::RestartsColumn),
                           list().cellText(row, ServerList::UpTimeColumn),
                           list().cellText(row, ServerList::CommentsColumn)}
            .join('|')
            .toStdString();
    }
    // Joins the expected texts as drawn() joins the real ones. Five empty texts give "||||", which
    // is also what drawn() returns for a position without a row.
    static std::string cells(std::initializer_list<std::string> texts)
    {
        QStringList parts;
        for (const std::string &text : texts)
            parts << QString::fromStdString(text);
        return parts.join('|').toStdString();
    }
    // Reads the process the slot has now. Keep the result in a variable before a restart or a
    // deletion if the old number is needed later.
    std::string pid(int slot) const { return std::to_string(server(slot).process.pid); }

    // Each successful add leaves one message in dialogs.shown; a test that later expects no
    // dialogs has to clear it first.
    void addThroughTheEditor(const QString &id)
    {
        editor().programBox->setText(FAKE_SERVER_PATH);
        editor().commandLineBox->clear();
        editor().idBox->setText(id);
        editor().addButton->click();
    }

    // The menu's actions work on the selected row, so the selection has to come first. The action
    // is found by its object name; a name that does not exist gives a null pointer here.
    void selectAndTrigger(int row, const char *action)
    {
        list().selectRow(row);
        progMon->serverMenu()->findChild<QAction *>(action)->trigger();
    }
};

// One long run on purpose: rows are added, changed and removed under the same model tester, and
// each step starts from the state the last one left.
TEST_F(ServerListModelTest, RowsDrawEveryStateWhileServersComeRunEndAndGo)
{
    // Starts at exactly 14:00:00, from which the times in the Comments cells and tool tips below
    // follow.
    clock.set(local(14, 0, 0));
    registerServer("a", "");
    registerServer("b", "");
    open("a\r\nb\r\n");
    progMon->show();
    // Any breach of the model's contract on the way ends the test.
    QAbstractItemModelTester tester(list().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    addThroughTheEditor("c");
    addThroughTheEditor("d");
    ASSERT_EQ(column(ServerList::IdColumn), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(drawn(3), cells({"stopped", "", "", "", ""}));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, "New entry added!");
    dialogs.shown.clear();

    monitor().startAllButton->click();
    for (int slot = 1; slot <= 4; ++slot)
        rememberStarted(slot);
    // Directly after the start the up time is still blank; the poll below fills it in.
    for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(drawn(row), cells({"running", pid(row), "0", "", ""})) << row;
    progMon->supervisor().poll();
    EXPECT_EQ(column(ServerList::UpTimeColumn), (QStringList{"0 mins", "0 mins", "0 mins", "0 mins"}));

    // b ends: it waits for its restart under its old process, counted.
    // SIGTERM, not a crash signal: a sanitized server would catch that one.
    const std::string firstB = pid(2);
    // The signal goes to the real process, so its end is not seen at once: pollUntilPending polls
    // until the slot waits for its restart.
    ASSERT_EQ(kill(server(2).process.pid, SIGTERM), 0);
    ASSERT_TRUE(pollUntilPending(2));
    EXPECT_EQ(drawn(2), cells({"stopped", firstB, "1", "restarting", "SIGTERM at 14:00"}));
    const QString history = list().cellToolTip(2, ServerList::CommentsColumn);
    EXPECT_TRUE(history.startsWith("2026-06-15 14:00:00  SIGTERM\n")) << history.toStdString();
    EXPECT_TRUE(history.endsWith("Restarts in the last hour: 1")) << history.toStdString();
    EXPECT_EQ(list().cellToolTip(1, ServerList::CommentsColumn), "");

    // d is stopped by the operator: stopping under its process, then stopped with its count.
    const std::string d = pid(4);
    selectAndTrigger(4, "CT_StopServer");
    EXPECT_EQ(drawn(4), cells({"stopped", d, "0", "stopping", ""}));
    // Stopping takes real time and is finished while events are handled, hence the wait. The
    // process number is gone from the row only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server(4).state == RunState::Stopped; }, 10000));
    EXPECT_EQ(drawn(4), cells({"stopped", "", "0", "stopped", ""}));

    // The restart comes when it is due, and keeps the count and the last end's word.
    clock.advance(std::chrono::seconds(30));
    // The clock now stands at 14:00:30 and b's restart is due; the pass starts it without waiting
    // in real time.
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(2);
    EXPECT_NE(pid(2), firstB);
    // Until a poll has seen it run, its up time says it is being restarted.
    EXPECT_EQ(drawn(2), cells({"running", pid(2), "1", "restarting", "SIGTERM at 14:00"}));
    clock.advance(std::chrono::minutes(3));
    progMon->supervisor().poll();
    // It is 14:03:30 now. a and c have run for three and a half minutes and show 3, as minutes are
    // rounded down; b, started at 14:00:30, has run for exactly 3.
    EXPECT_EQ(column(ServerList::UpTimeColumn), (QStringList{"3 mins", "3 mins", "3 mins", "stopped"}));

    // Ended again it counts on; the operator's start begins the count anew.
    ASSERT_EQ(kill(server(2).process.pid, SIGKILL), 0);
    ASSERT_TRUE(pollUntilPending(2));
    EXPECT_EQ(list().cellText(2, ServerList::RestartsColumn), "2");
    // Both ends, at 14:00 and 14:03, lie within the last hour, so the tool tip counts two.
    EXPECT_TRUE(list().cellToolTip(2, ServerList::CommentsColumn).endsWith("Restarts in the last hour: 2"));
    selectAndTrigger(2, "CT_LaunchServer");
    rememberStarted(2);
    // Started by hand while a restart was pending, b shows a blank up time instead of "restarting"
    // and a count of 0, but the word on its last end stays.
    EXPECT_EQ(drawn(2), cells({"running", pid(2), "0", "", "SIGKILL at 14:03"}));

    // Deleting b leaves its process running unwatched; c's row moves up with c's state.
    const int b = server(2).process.pid;
    // Both numbers are taken before the deletion, because slot 2 belongs to c afterwards.
    const std::string c = pid(3);
    selectAndTrigger(2, "CT_DeleteServer");
    EXPECT_EQ(column(ServerList::IdColumn), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(drawn(2), cells({"running", c, "0", "3 mins", ""}));
    EXPECT_EQ(drawn(3), cells({"stopped", "", "0", "stopped", ""}));
    // Signal 0 is not delivered; kill only checks that the process exists, and 0 says it does.
    EXPECT_EQ(kill(b, 0), 0);

    // Down to no row at all: the last, the first, the only one.
    for (int row : {3, 1, 1})
        selectAndTrigger(row, "CT_DeleteServer");
    EXPECT_EQ(list().rowCount(), 0);
    EXPECT_EQ(progMon->servers().serverCount(), 0);
    // The list file stays, with nothing in it.
    EXPECT_EQ(readFile("IDVAL.DAT"), "");
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.value(0).text.toStdString();
}

TEST_F(ServerListModelTest, AChangeRedrawsOnlyItsOwnRow)
{
    // Only b gets settings, as only b is launched; a is there as the row that must stay untouched.
    registerServer("b", "");
    open("a\r\nb\r\n");
    QSignalSpy changed(list().model(), &QAbstractItemModel::dataChanged);
    launch(2);
    ASSERT_EQ(server(2).state, RunState::Running);
    ASSERT_FALSE(changed.isEmpty());
    for (const QList<QVariant> &signal : changed) {
        // Model row 1 is list row 2. First and last changed cell are both checked, since a range
        // could begin in b's row and reach beyond it.
        EXPECT_EQ(signal[0].toModelIndex().row(), 1);
        EXPECT_EQ(signal[1].toModelIndex().row(), 1);
    }
    EXPECT_EQ(drawn(2), cells({"running", pid(2), "0", "", ""}));
    EXPECT_EQ(drawn(1), cells({"stopped", "", "", "", ""}));
    // A position past the last row shows nothing and makes no row.
    EXPECT_EQ(drawn(3), cells({"", "", "", "", ""}));
    EXPECT_EQ(drawn(0), cells({"", "", "", "", ""}));
    EXPECT_EQ(list().rowCount(), 2);

    // A poll that finds nothing new repaints nothing.
    progMon->supervisor().poll();
    // The first poll may still turn the blank up time into "0 mins". Its signals are dropped, so
    // that only the second poll is judged.
    changed.clear();
    progMon->supervisor().poll();
    EXPECT_EQ(changed.count(), 0);
}

class ServerListMenuTest : public WindowFixture {
protected:
    // Waits until the window is really on screen: the clicks go through its native window handle
    // and need the final layout.
    void openShown(const QByteArray &ids)
    {
        open(ids);
        progMon->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    }

    // Through the window, as the platform delivers a click: that is where a
    // right-click becomes a context-menu event.
    void clickList(Qt::MouseButton button, QPoint inViewport)
    {
        QTest::mouseClick(progMon->windowHandle(), button, {}, list().viewport()->mapTo(progMon.get(), inViewport));
    }

    // Joins the first and the last cell's rectangles, which spans the whole row. Takes a row
    // counted from 1.
    QRect rowRect(int row) const
    {
        const QAbstractItemModel *model = list().model();
        return list().visualRect(model->index(row - 1, 0)).united(list().visualRect(model->index(row - 1, model->columnCount() - 1)));
    }
    QMenu &menu() const { return *progMon->serverMenu(); }
    QAction &launchItem() const { return *menu().findChild<QAction *>("CT_LaunchServer"); }
};

TEST_F(ServerListMenuTest, RightClickOpensTheMenuAnywhereButNeverRunsAnItem)
{
    openShown("a\r\nb\r\n");
    QSignalSpy launched(&launchItem(), &QAction::triggered);
    const QPoint belowTheRows(rowRect(2).center().x(), rowRect(2).bottom() + rowRect(2).height());
    // Makes sure that the point one row's height below the last row is still inside the list;
    // otherwise the clicks would land elsewhere and prove nothing.
    ASSERT_LT(belowTheRows.y(), list().viewport()->height());

    clickList(Qt::LeftButton, belowTheRows);
    EXPECT_FALSE(menu().isVisible());
    clickList(Qt::RightButton, belowTheRows);
    EXPECT_TRUE(menu().isVisible());
    menu().hide();

    clickList(Qt::RightButton, rowRect(2).center());
    ASSERT_TRUE(menu().isVisible());
    // The right-click has also selected the row under it, so the menu's actions apply to that row.
    EXPECT_EQ(list().selectedRow(), 2);

    // The next right-click lands on the open menu's first item: nothing runs.
    const QPoint onLaunch = menu().actionGeometry(&launchItem()).center();
    QTest::mouseClick(menu().windowHandle(), Qt::RightButton, {}, onLaunch);
    EXPECT_EQ(launched.count(), 0);
    EXPECT_TRUE(menu().isVisible());

    // The same point with the left button does run the item, which shows that the right-click
    // before it had really hit it.
    QTest::mouseClick(menu().windowHandle(), Qt::LeftButton, {}, onLaunch);
    EXPECT_EQ(launched.count(), 1);
    EXPECT_FALSE(menu().isVisible());
}

TEST_F(ServerListMenuTest, MenuKeyAndShiftF10OpenTheMenuAtTheSelectedRow)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Case cases[] = {
        {"Menu", Qt::Key_Menu, Qt::NoModifier, true},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
        {"F10 alone", Qt::Key_F10, Qt::NoModifier, false},
    };
    openShown("a\r\nb\r\nc\r\n");
    list().selectRow(2);
    list().setFocus();
    // The pointer rests far from the row; the menu must not follow it.
    QCursor::setPos(progMon->mapToGlobal(QPoint(ProgMon::ClientWidth - 2, ProgMon::ClientHeight - 2)));
    // In screen coordinates, as the position of a popup menu is.
    const QRect row(list().viewport()->mapToGlobal(rowRect(2).topLeft()), rowRect(2).size());
    for (const Case &c : cases) {
        QTest::keyClick(&list(), c.key, c.modifiers);
        EXPECT_EQ(menu().isVisible(), c.opens) << c.name;
        if (c.opens) {
            // Allows a menu that opens just under the row: for a row 20 pixels high at y 100,
            // whose last line is 119, positions down to 121 pass.
            EXPECT_TRUE(row.adjusted(0, 0, 0, 2).contains(menu().pos())) << c.name;
        }
        // Closes the menu between the cases; left open, it would make "F10 alone" fail.
        menu().hide();
    }
}

}  // namespace
