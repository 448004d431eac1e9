// A server's own stop grace, and restarts and stops planned ahead, in a
// keeper whose clock the test drives.
#include "support/supervision_fixture.h"

#include "catalogue/server_settings.h"
#include "supervision/planned_stops.h"

#include <QFile>

#include <vector>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::PlannedStop;
using wardix::supervision::PlannedStops;
using wardix::supervision::RunState;
using wardix::supervision::ServerEvent;
using wardix::supervision::ServerEvents;
using wardix::test::local;
using wardix::window::ServerList;

// Time comes from two sources here: plans follow the clock the test sets, while the stop grace
// runs in real time, shortened through `timing`.
class ServerStopsTest : public wardix::test::SupervisionFixture {
protected:
    // A failed ASSERT returns from this helper only; the test is marked as failed but its body
    // goes on.
    static void store(const QString &id, const char *suffix, const QString &value)
    {
        ASSERT_TRUE(ServerSettings().saveValue(id, suffix, value).ok());
    }
    // A log that cannot be opened counts as empty, so logShows() can start asking before the
    // server has written anything.
    QByteArray logOf(const QString &id) const
    {
        QFile log(progMon->outputLogs().pathFor(id));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    bool logShows(const QString &id, const QByteArray &text) const
    {
        return wardix::test::waitUntil([&] { return logOf(id).contains(text); });
    }
    QString comment(int slot) const { return list().cellText(slot, ServerList::CommentsColumn); }
    // Sets the clock and checks the plans directly, so a plan falls due at an exact time without
    // waiting for it.
    void checkPlansAt(std::chrono::system_clock::time_point when)
    {
        clock.set(when);
        progMon->keeper().plans().check();
    }
};

// A grace second lasts 100 ms here: the 30 set are 3 s, the default 10 would be 1 s.
TEST_F(ServerStopsTest, AStopGraceOf30sForcesTheEndOnlyAfter30s)
{
    timing.msPerStopGraceSecond = 100;
    timing.stopCheckMs = 20;
    registerServer("stubborn", "--ignore-term --say ready");
    store("stubborn", ServerSettings::StopGraceSuffix, "30");
    openWith("stubborn\r\n");
    launch(1);
    // Without this wait the stop could arrive before the process has got as far as ignoring it,
    // and no force would be needed.
    ASSERT_TRUE(logShows("stubborn", "ready"));

    const auto asked = std::chrono::steady_clock::now();
    progMon->stopSelected();
    ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));
    // 30 grace seconds of 100 ms make 3000 ms of real time. Only the lower limit is checked, as a
    // busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 3000ms) << "forced before its grace was over";
    EXPECT_EQ(wardix::platform::exitText(server(1).ends.front().how), "SIGKILL");
    // The text gives the time that really passed, 3 s, and not the 30 that was set.
    EXPECT_TRUE(comment(1).startsWith("ended by force after 3 s at ")) << comment(1).toStdString();
}

// Planned with one keeper, a restart and a stop are carried out by the next,
// which gives the warning still to come and passes over one whose time went
// by while no keeper ran.
TEST_F(ServerStopsTest, PlansAreCarriedOutByTheNextKeeperWithTheWarningsStillToCome)
{
    registerServer("game", "--echo-input");
    registerServer("other", "");
    // Asks for warnings 2 and 1 minutes ahead. For a restart at 10:03 they fall due at 10:01 and
    // 10:02.
    store("game", ServerSettings::WarnSuffix, "2,1 say Restart in {minutes} min");
    openWith("game\r\nother\r\n");
    clock.set(local(10, 0, 0));
    const int before = launch(1);
    launch(2);
    // Belongs to the first keeper and must not be used after the reset below; later lines fetch
    // the plans anew.
    PlannedStops &plans = progMon->keeper().plans();
    ASSERT_TRUE(plans.plan(1, PlannedStop::Action::Restart, 3).ok());
    ASSERT_TRUE(plans.plan(2, PlannedStop::Action::Stop, 2).ok());
    EXPECT_EQ(comment(1), "restart planned for 10:03");
    EXPECT_EQ(comment(2), "stop planned for 10:02");

    progMon.reset();
    // Half a minute past the 2-minute warning and half a minute before the next one.
    clock.set(local(10, 1, 30));
    openWith("game\r\nother\r\n");
    // The same pid shows that the server ran on without a keeper and was taken over, not started
    // again.
    ASSERT_EQ(server(1).process.pid, before);
    ASSERT_TRUE(progMon->keeper().plans().planOf("game"));
    EXPECT_EQ(progMon->keeper().plans().planOf("game")->at, local(10, 3, 0));

    checkPlansAt(local(10, 2, 0));
    EXPECT_TRUE(logShows("game", "heard: say Restart in 1 min\n")) << logOf("game").toStdString();
    // Checked once the later warning is in the log; a 2-minute warning sent ahead of it would be
    // there too.
    EXPECT_FALSE(logOf("game").contains("2 min")) << "a warning given long after its time";
    ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return server(2).state == RunState::Stopped; }));
    EXPECT_FALSE(server(2).wanted);
    EXPECT_EQ(comment(2), "stopped as planned at 10:02");

    std::vector<ServerEvent> told;
    // Connected only after the planned stop is over, so the first event told belongs to the
    // restart.
    QObject::connect(&progMon->keeper().events(), &ServerEvents::happened,
                     [&told](const ServerEvent &event) { told.push_back(event); });
    checkPlansAt(local(10, 3, 0));
    // Running alone would already be true of the old process, so the pid must have changed as
    // well.
    ASSERT_TRUE(wardix::test::waitProcessingEvents(
        [&] { return server(1).state == RunState::Running && server(1).process.pid != before; }));
    rememberStarted(1);
    EXPECT_EQ(server(1).restarts, 0) << "a planned restart counted as one after a crash";
    EXPECT_EQ(comment(1), "restarted as planned at 10:03");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().kind, ServerEvent::Kind::PlannedRestart);
    EXPECT_EQ(told.front().detail, "planned for 10:03");
    EXPECT_FALSE(progMon->keeper().plans().planOf("game"));
    // With both plans carried out, the file remains but holds no lines.
    EXPECT_EQ(readFile(PlannedStops::FileName), "");
}

TEST(PlannedStopsFileTest, PlansComeBackFromTheFileAndDamagedLinesArePassedOver)
{
    const std::chrono::system_clock::time_point at(1797556633441ms);
    const PlannedStops::Plans plans{{QStringLiteral("a b%"), {PlannedStop::Action::Restart, at}},
                                    {QStringLiteral("-"), {PlannedStop::Action::Stop, at + 1min}}};
    const QByteArray file = PlannedStops::serialized(plans);
    // The "-" entry comes first because the plans are ordered by ID. Space, "%" and "-" become "%"
    // and four hex digits, so an ID stays one field; one minute adds 60000 to the time.
    EXPECT_EQ(file, "v1 stop 1797556693441 %002d\nv1 restart 1797556633441 a%0020b%0025\n");
    const PlannedStops::Plans back = PlannedStops::parse(file);
    // Equal sizes, together with each ID being found below, rule out extra entries.
    ASSERT_EQ(back.size(), plans.size());
    for (const auto &[id, plan] : plans) {
        ASSERT_TRUE(back.contains(id)) << id.toStdString();
        EXPECT_EQ(back.at(id).action, plan.action);
        EXPECT_EQ(back.at(id).at, plan.at);
    }
    // Only the first line is whole, and its carriage return must not end up in the ID. The others
    // have another version, an unknown action, a negative time, a time too large for 64 bits, no
    // ID, and one field too many.
    const PlannedStops::Plans kept = PlannedStops::parse("v1 stop 5 kept\r\n"
                                                         "v2 stop 5 later\n"
                                                         "v1 reboot 5 what\n"
                                                         "v1 stop -5 before\n"
                                                         "v1 stop 99999999999999999999 beyond\n"
                                                         "v1 stop 5\n"
                                                         "v1 stop 5 two words\n");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.contains(QStringLiteral("kept")));
}

}  // namespace
