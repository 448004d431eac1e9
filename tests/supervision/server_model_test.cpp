// The server model under random operator commands and server ends, with real
// processes: the list always shows the model, and the model always matches
// what runs.
#include "support/process_probe.h"
#include "support/supervision_fixture.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::supervision::ServerModel;
using wardix::supervision::ServerState;
using wardix::window::ServerList;

// Works through edit boxes, buttons and menu actions as an operator would, so the window's own
// handlers are tested along with the model. Rows count from 1 in the list and the model alike.
class ServerModelTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        unsetenv("FAKE_SERVER_RECORD_DIR");
        // A grace second lasts 10 ms here, so a grace of 10 s is over in 100 ms and servers that
        // ignore the polite stop do not hold up a long random run.
        timing.msPerStopGraceSecond = 10;
        timing.stopCheckMs = 10;
    }

    void TearDown() override
    {
        // Pids stay in the set after their process has ended; kill() then just fails, and its
        // result is not looked at. The set also holds servers since deleted from the list, which
        // the model no longer knows.
        for (const int pid : everyPid)
            kill(pid, SIGKILL);
        progMon.reset();
        SupervisionFixture::TearDown();
    }

    // Looks the action up by its object name and gives null if there is none. Callers use the
    // result unchecked, so renaming an action means changing the name here too.
    QAction *menuItem(const char *name) const { return progMon->serverMenu()->findChild<QAction *>(name); }

    void add(const QString &id)
    {
        editor().idBox->setText(id);
        editor().addButton->click();
    }

    void deleteRow(int row)
    {
        // The menu action works on the selected row, so the selection has to come first.
        list().selectRow(row);
        menuItem("CT_DeleteServer")->trigger();
    }

    // Every row shows its server as the model draws it.
    void expectRowsShowTheModel(const std::string &when) const
    {
        const ServerModel &model = progMon->servers();
        // A failed ASSERT leaves only this method, not the test that called it; it keeps the loop
        // below from asking for rows the list does not have. The random test then stops through
        // HasFailure().
        ASSERT_EQ(list().rowCount(), model.serverCount()) << when;
        for (int row = 1; row <= model.serverCount(); ++row) {
            const ServerState &s = model.server(row);
            EXPECT_EQ(list().rowId(row), s.id) << when;
            EXPECT_EQ(list().rowKey(row), QStringLiteral("mn%1").arg(row)) << when;
            // Only Running gets the "running" icon; a server that is stopping or waiting for its
            // restart shows "stopped".
            EXPECT_EQ(list().rowIconKey(row), s.state == RunState::Running ? "running" : "stopped") << when;
            // The column number is cast to both enums, so they must name the same columns in the
            // same order.
            for (int c = 0; c < ServerModel::ColumnCount; ++c)
                EXPECT_EQ(list().cellText(row, ServerList::Column(c)), ServerModel::cellText(s, ServerModel::Column(c)))
                    << when << " row " << row << " column " << c;
        }
    }

    // Has to be called after each operation, because the model forgets a pid once the server has
    // ended or is deleted. The set only grows.
    void rememberPids()
    {
        const ServerModel &model = progMon->servers();
        for (int row = 1; row <= model.serverCount(); ++row) {
            if (model.server(row).hasProcess())
                everyPid.insert(model.server(row).process.pid);
        }
    }

    std::set<int> everyPid;
};

// Two servers of the same ID never both run; a running row's process runs.
void expectOneProcessPerServer(const ServerModel &model, const std::map<int, QString> &pidOwners,
                               const std::set<int> &released, const std::string &when)
{
    // Counted from the pids noted so far rather than from the model's rows, so a process the model
    // has lost track of is still found. If "b" ran as pid 100 and later as 200, then 100 must have
    // ended by now, or "b" counts 2.
    std::map<QString, int> running;
    for (const auto &[pid, id] : pidOwners) {
        if (!released.contains(pid) && wardix::test::runningNotZombie(pid))
            ++running[id];
    }
    for (const auto &[id, count] : running)
        EXPECT_LE(count, 1) << when << ": " << count << " processes of " << id.toStdString();
    // The same rule from the other side: insert() reports false when an earlier row already
    // claimed this pid.
    std::set<int> seen;
    for (int row = 1; row <= model.serverCount(); ++row) {
        const ServerState &s = model.server(row);
        if (!s.hasProcess())
            continue;
        EXPECT_TRUE(seen.insert(s.process.pid).second) << when << ": pid " << s.process.pid << " twice";
    }
}

// Each turn notes the states, carries out one random command, brings `expected` up to date by a
// few simple rules and compares. `expected` is a second, much smaller model: the IDs in list
// order, each with its restart count.
TEST_F(ServerModelTest, RandomCommandsAndEndsKeepListModelAndProcessesInStep)
{
    // atoi gives 0 for text that is not a number, and the loop then does not run at all.
    const int operations = std::getenv("WARDIX_MODEL_OPERATIONS") ? std::atoi(std::getenv("WARDIX_MODEL_OPERATIONS")) : 2000;
    // Differs from run to run and is printed with the failure messages of the checks after each
    // operation; to draw the same commands again, set that number here.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };

    const QStringList pool{"a", "b", "c", "d", "e", "f", "g", "h"};
    for (const QString &id : pool) {
        // Most run until ended; some end at once; some ignore the polite stop.
        const int kind = int(id[0].unicode()) % 4;
        // The kind comes from the character code: "a" is 97 and 97 % 4 is 1, so "a" and "e" ignore
        // the polite stop. "d" and "h" (100 and 104) exit at once, and "b", "c", "f" and "g"
        // sleep.
        registerServer(id, kind == 0 ? "--exit 0" : kind == 1 ? "--ignore-term --sleep 600" : "--sleep 600");
    }
    openWith("a\r\nb\r\nc\r\n");
    // Checks the model's change signals against its contents for the whole test and aborts at the
    // first contradiction. The cast is needed because the tester takes a non-const model.
    QAbstractItemModelTester tester(const_cast<ServerModel *>(&progMon->servers()),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ServerModel &model = progMon->servers();

    struct Expected {
        QString id;
        int restarts = 0;
    };
    std::vector<Expected> expected{{"a"}, {"b"}, {"c"}};
    std::map<int, QString> pidOwners;
    std::set<int> released;

    for (int op = 0; op < operations && !HasFailure(); ++op) {
        const int choice = pick(0, 12);
        const int rows = model.serverCount();
        // 0 stands for an empty list. Commands that need a row then `continue`, which skips the
        // checks below but still uses up the turn.
        const int row = rows > 0 ? pick(1, rows) : 0;
        // Kept by row for the restart pass, and by ID for the restart count, since a deletion
        // moves later servers to other rows.
        std::vector<RunState> before;
        std::map<QString, RunState> beforeById;
        for (int r = 1; r <= rows; ++r) {
            before.push_back(model.server(r).state);
            beforeById[model.server(r).id] = model.server(r).state;
        }
        std::string what;
        switch (choice) {
        case 0: {
            const QString id = pool[pick(0, int(pool.size()) - 1)];
            what = "add " + id.toStdString();
            // Worked out before add(), because afterwards the model would hold the ID in either
            // case. A duplicate ID or a full list must leave `expected` as it is.
            const bool fresh = !model.ids().contains(id) && !model.isFull();
            add(id);
            if (fresh)
                expected.push_back({id});
            break;
        }
        case 1:
            if (row == 0)
                continue;
            what = "delete row " + std::to_string(row);
            for (int r = 1; r <= rows; ++r) {
                // A deleted running server runs on unwatched; the test ends it itself.
                if (model.server(r).id == model.server(row).id && model.server(r).state == RunState::Running)
                    released.insert(model.server(r).process.pid);
            }
            // Must come before deleteRow(): the condition reads the ID from the row, which
            // afterwards belongs to another server or to none.
            std::erase_if(expected, [&](const Expected &e) { return e.id == model.server(row).id; });
            deleteRow(row);
            for (const int pid : released)
                kill(pid, SIGKILL);
            break;
        case 2:
            if (row == 0)
                continue;
            what = "update row " + std::to_string(row);
            list().selectRow(row);
            // The ID goes back in unchanged, so an update may alter neither the order of the rows
            // nor a restart count.
            editor().idBox->setText(model.server(row).id);
            editor().updateButton->click();
            break;
        case 3:
        case 4:
            if (row == 0)
                continue;
            what = "start row " + std::to_string(row);
            // Read before the launch, which changes the answer. A start clears the count only for
            // a server without a process; starting one that already has a process leaves it alone.
            if (!model.server(row).hasProcess())
                expected[std::size_t(row - 1)].restarts = 0;
            launch(row);
            break;
        case 5:
            what = "start all";
            for (int r = 1; r <= rows; ++r) {
                if (!model.server(r).hasProcess())
                    expected[std::size_t(r - 1)].restarts = 0;
            }
            progMon->startAll();
            break;
        case 6:
            if (row == 0)
                continue;
            what = "stop row " + std::to_string(row);
            list().selectRow(row);
            progMon->stopSelected();
            break;
        case 7:
            what = "stop all";
            progMon->stopAll();
            break;
        case 8:
        case 9: {
            if (row == 0 || model.server(row).state != RunState::Running)
                continue;
            const int pid = model.server(row).process.pid;
            what = "end row " + std::to_string(row);
            kill(pid, SIGKILL);
            // Waits for the process alone, not for the model, which may go on saying Running until
            // a later poll or event handling notices the end.
            ASSERT_TRUE(wardix::test::waitUntil([&] { return !wardix::test::runningNotZombie(pid); })) << what;
            break;
        }
        case 10:
            what = "poll";
            progMon->supervisor().poll();
            break;
        case 11:
            what = "restart pass";
            // The step may be shorter or longer than a server's wait, so a waiting server may or
            // may not start. Only the others have a certain result: running before means running
            // after.
            clock.advance(std::chrono::seconds(pick(0, 40)));
            progMon->supervisor().runPass();
            for (int r = 1; r <= rows; ++r) {
                const RunState was = before[std::size_t(r - 1)];
                if (was != RunState::RestartPending) {
                    EXPECT_EQ(model.server(r).state == RunState::Running, was == RunState::Running)
                        << "the pass started row " << r << " that was not waiting for it";
                }
            }
            break;
        default:
            what = "wait";
            QTest::qWait(pick(0, 30));  // stops come to an end, records are written
            break;
        }
        // An end is counted when it is seen: at a poll, or the moment it comes while events are handled.
        for (Expected &e : expected) {
            // Only the step from Running to RestartPending adds one. A server added in this turn
            // has no earlier state and is passed over, and the count stays at 32767 once it gets
            // there.
            const auto was = beforeById.find(e.id);
            const int r = model.slotOf(e.id);
            if (was != beforeById.end() && was->second == RunState::Running
                && model.server(r).state == RunState::RestartPending)
                e.restarts = std::min(e.restarts + 1, 32767);
        }
        rememberPids();
        // Entries outlive both the process and the server's row. If the system hands out a pid
        // again, the newest owner replaces the old one.
        for (int r = 1; r <= model.serverCount(); ++r) {
            if (model.server(r).hasProcess())
                pidOwners[model.server(r).process.pid] = model.server(r).id;
        }
        const std::string when = "operation " + std::to_string(op) + " (" + what + "), seed " + std::to_string(seed);
        expectRowsShowTheModel(when);
        // Ends the test on a mismatch, since the loop below uses the model's rows as indexes into
        // `expected`.
        ASSERT_EQ(std::size_t(model.serverCount()), expected.size()) << when;
        for (int r = 1; r <= model.serverCount(); ++r) {
            EXPECT_EQ(model.server(r).id, expected[std::size_t(r - 1)].id) << when;
            if (model.server(r).state != RunState::NotWatched) {
                EXPECT_EQ(model.server(r).restarts, expected[std::size_t(r - 1)].restarts) << when << " row " << r;
            }
        }
        expectOneProcessPerServer(model, pidOwners, released, when);
    }
}

// Runs once for each of the five rows, so the deleted server is in turn first, last and in
// between, and the rows below it have to move up with their state intact.
TEST_F(ServerModelTest, DeletingAServerLeavesEveryOtherServerAsItWas)
{
    const QByteArray ids = "run\r\nends\r\nstop\r\nidle\r\nrun2\r\n";
    for (int deleted = 1; deleted <= 5; ++deleted) {
        // Deleting a server deletes its settings too.
        registerServer("run", "--sleep 600");
        registerServer("ends", "--exit 3");
        registerServer("stop", "--sleep 600");
        registerServer("idle", "--sleep 600");
        registerServer("run2", "--sleep 600");
        openWith(ids);
        clock.advance(1min);
        for (int row : {1, 2, 3, 5})
            launch(row);
        // Every server but "idle" gets a history: "ends" ends by itself, the others are ended.
        for (int row : {1, 3, 5}) {
            // A pid of 0 would make kill() signal the test's own process group.
            ASSERT_GT(server(row).process.pid, 0) << "case " << deleted << " row " << row;
            kill(server(row).process.pid, SIGKILL);
        }
        // The poll sits inside the condition because "ends" exits in its own time, and one poll
        // could come too early for it.
        ASSERT_TRUE(wardix::test::waitUntil([&] {
            progMon->supervisor().poll();
            for (int row : {1, 2, 3, 5}) {
                if (server(row).state != RunState::RestartPending)
                    return false;
            }
            return true;
        }));
        clock.advance(30s);
        // Starts the waiting servers again, so row 3 has a process that can be caught in the
        // middle of its stop.
        progMon->supervisor().runPass();
        list().selectRow(3);
        progMon->stopSelected();
        ASSERT_EQ(server(3).state, RunState::Stopping);
        for (int row : {1, 2, 5})
            rememberStarted(row);

        // Holds copies, because the deletion changes the model these states are read from.
        std::vector<ServerState> kept;
        for (int row = 1; row <= 5; ++row) {
            if (row != deleted)
                kept.push_back(server(row));
        }
        list().selectRow(deleted);
        progMon->serverMenu()->findChild<QAction *>("CT_DeleteServer")->trigger();
        ASSERT_EQ(list().rowCount(), 4) << deleted;
        for (int row = 1; row <= 4; ++row) {
            const ServerState &now = server(row);
            // With row 2 deleted, `kept` holds the old rows 1, 3, 4 and 5, so the new row 2 is
            // compared with kept[1], the old row 3.
            const ServerState &was = kept[std::size_t(row - 1)];
            const std::string where = "deleted row " + std::to_string(deleted) + ", kept " + was.id.toStdString();
            EXPECT_EQ(now.id, was.id) << where;
            EXPECT_EQ(now.state, was.state) << where;
            EXPECT_EQ(now.process.pid, was.process.pid) << where;
            EXPECT_EQ(now.upSince, was.upSince) << where;
            EXPECT_EQ(now.restarts, was.restarts) << where;
            EXPECT_EQ(now.comment, was.comment) << where;
            ASSERT_EQ(now.ends.size(), was.ends.size()) << where;
            for (std::size_t i = 0; i < now.ends.size(); ++i)
                EXPECT_EQ(now.ends[i].when, was.ends[i].when) << where;
            if (was.id != "idle") {
                EXPECT_FALSE(now.ends.empty()) << where;
            }
            EXPECT_EQ(list().cellToolTip(row, ServerList::CommentsColumn),
                      was.ends.empty() ? QString() : wardix::supervision::endHistory(was.ends))
                << where;
        }
        for (int row = 1; row <= 4; ++row) {
            if (server(row).hasProcess())
                kill(server(row).process.pid, SIGKILL);
        }
        // The next case starts from nothing, not from what this one left running.
        progMon.reset();
        // remove() also fails for a missing file, so this demands that one was written.
        ASSERT_TRUE(QFile::remove(programDir.filePath("running.dat")));
    }
}

}  // namespace
