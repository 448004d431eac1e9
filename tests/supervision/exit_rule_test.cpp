/*
 * Checks which ends lead to a restart under the restart-on option, and that the model, the list,
 * the log, the stored wanted states and the events agree on it. Four servers run side by side
 * through the same steps: all are launched, their ends are polled for, the clock passes their
 * Delay and a single restart pass handles them. The events are collected from before the first
 * launch and read at the end.
 */
#include "support/supervision_fixture.h"

#include "catalogue/server_options.h"
#include "supervision/server_events.h"
#include "supervision/wanted_states.h"

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::supervision::ServerEvent;
using wardix::supervision::WantedStates;
using wardix::window::ServerList;

class ExitRuleTest : public wardix::test::SupervisionFixture {};

TEST_F(ExitRuleTest, RestartOnFailureLeavesACleanExitStoppedAndRestartsEveryOtherEnd)
{
    const struct {
        const char *id;
        const char *arguments;
        const char *restartOn;
        bool restarted;
        const char *comment;  // the Comments cell once the end is seen, or its start
    } cases[] = {
        {"quits", "--exit 0", "failure", false, "exited 0, not restarted"},
        {"fails", "--exit 3", "failure", true, "exit 3 at "},
        {"killed", "--signal 9", "failure", true, "SIGKILL at "},
        {"restarted", "--exit 0", "any", true, "exit 0 at "},
    };
    QByteArray ids;
    for (const auto &c : cases) {
        registerServer(c.id, c.arguments);
        storeRestartOptions(c.id, "1");
        ids += QByteArray(c.id) + "\r\n";
    }
    openWith(ids);
    const wardix::catalogue::ServerOption *restartOn = wardix::catalogue::serverOptionNamed("restart-on");
    ASSERT_NE(restartOn, nullptr);
    QList<ServerEvent> events;
    QObject::connect(&progMon->keeper().events(), &wardix::supervision::ServerEvents::happened,
                     [&](const ServerEvent &event) { events << event; });
    // Slots count from 1 and the cases from 0. The rule is set before the launch, so it already
    // holds when the server ends.
    for (int slot = 1; slot <= int(std::size(cases)); ++slot) {
        ASSERT_TRUE(progMon->keeper().editor().setServerOption(cases[slot - 1].id, *restartOn, cases[slot - 1].restartOn).done);
        ASSERT_GT(launch(slot), 0);
    }
    for (int slot = 1; slot <= int(std::size(cases)); ++slot) {
        ASSERT_TRUE(wardix::test::waitUntil([&] {
            progMon->supervisor().poll();
            return server(slot).state != RunState::Running;
        }));
        const auto &c = cases[slot - 1];
        // Only the start is compared, as three of the texts go on with the time of the end.
        EXPECT_TRUE(server(slot).comment.startsWith(QLatin1String(c.comment))) << c.id << ": " << server(slot).comment.toStdString();
    }
    // Two seconds exceed the Delay of 1 s stored for the servers, so one pass must restart the
    // three that are due.
    clock.advance(2s);
    ASSERT_TRUE(progMon->supervisor().runPass());

    // Read back from the program directory, so this checks what was stored and not just the state
    // in memory.
    const QStringList wantedRunning = WantedStates(programDir.path()).load();
    for (int slot = 1; slot <= int(std::size(cases)); ++slot) {
        const auto &c = cases[slot - 1];
        rememberStarted(slot);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(server(slot).state, c.restarted ? RunState::Running : RunState::Stopped);
        EXPECT_EQ(server(slot).restarts, c.restarted ? 1 : 0);
        EXPECT_EQ(server(slot).wanted, c.restarted);
        EXPECT_EQ(wantedRunning.contains(c.id), c.restarted);
        // The word before the ID and the space after it keep the filter from matching an ID inside
        // other words of a line.
        EXPECT_EQ(logLines().filter(QStringLiteral("ID %1 ").arg(c.id)).size(), c.restarted ? 1 : 0);
        if (!c.restarted) {
            EXPECT_EQ(list().cellText(slot, ServerList::CommentsColumn), "exited 0, not restarted");
            EXPECT_EQ(list().cellText(slot, ServerList::UpTimeColumn), "stopped");
            ASSERT_FALSE(server(slot).ends.empty());
            EXPECT_EQ(server(slot).ends.front().how.code, 0);
            QStringList told;
            for (const ServerEvent &event : events) {
                if (event.id == QLatin1String(c.id))
                    told << wardix::supervision::kindName(event.kind) + u' ' + event.detail;
            }
            // The first event of this server is skipped; exactly one may follow it, so a second
            // report of the same end would fail here.
            EXPECT_EQ(told.mid(1), QStringList{"stopped exit 0; not restarted"}) << told.join(u'\n').toStdString();
        }
    }
}

}  // namespace
