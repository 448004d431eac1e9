#include "support/supervision_fixture.h"

#include "catalogue/server_settings.h"
#include "supervision/daily_restarts.h"

#include <QFile>
#include <QTimeZone>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::window::ServerList;

// A UTC instant, so the test says exactly where a daylight-saving change is.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute)
{
    const QDateTime t(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

class DailyRestartsTest : public wardix::test::SupervisionFixture {
protected:
    // Stored before the keeper runs.
    void schedule(const QString &id, const QString &times)
    {
        ASSERT_TRUE(wardix::catalogue::ServerSettings().saveSchedule(id, times).ok());
    }
    // Set while it runs, as the dialog and the command line do.
    void setSchedule(const QString &id, const QString &times)
    {
        ASSERT_TRUE(progMon->keeper().editor().setSchedule(id, wardix::supervision::parseSchedule(times).value()).done);
    }
    std::optional<std::chrono::milliseconds> nextWake() { return progMon->keeper().schedules().nextWake(); }
    void checkAt(std::chrono::system_clock::time_point when)
    {
        clock.set(when);
        progMon->keeper().schedules().check();
    }
    qsizetype scheduledLines() const { return logLines().filter("Scheduled restart: Program with ID ").size(); }
};

TEST_F(DailyRestartsTest, ScheduleTextsAreReadOrRefused)
{
    using wardix::supervision::parseSchedule;
    EXPECT_EQ(parseSchedule("04:00").value(), QList<QTime>{QTime(4, 0)});
    EXPECT_EQ(parseSchedule(" 04:00, 16:30,04:00 ").value(), (QList<QTime>{QTime(4, 0), QTime(16, 30)}));
    EXPECT_TRUE(parseSchedule("none").value().isEmpty());
    EXPECT_TRUE(parseSchedule("").value().isEmpty());
    for (const char *wrong : {"4:00", "24:00", "12:60", "04:00,", "noon", "04:00;05:00"})
        EXPECT_FALSE(parseSchedule(wrong).ok()) << wrong;
}

// Three servers at one minute are all restarted, gracefully, logged with the
// scheduled line, and not counted; one nobody wants running is left alone.
TEST_F(DailyRestartsTest, EveryServerDueAtOneMinuteIsRestartedOnce)
{
    for (const char *id : {"one", "two", "three", "idle"}) {
        registerServer(id, "");
        schedule(id, "04:00");
    }
    openWith("one\r\ntwo\r\nthree\r\nidle\r\n");
    clock.set(wardix::test::local(3, 58, 0));
    std::vector<int> before;
    for (int slot = 1; slot <= 3; ++slot)
        before.push_back(launch(slot));
    QStringList told;
    QObject::connect(&progMon->keeper().events(), &wardix::supervision::ServerEvents::happened,
                     [&told](const wardix::supervision::ServerEvent &event) {
                         if (event.kind == wardix::supervision::ServerEvent::Kind::PlannedRestart)
                             told << event.id + ": " + event.detail;
                     });

    checkAt(wardix::test::local(3, 59, 30));
    EXPECT_EQ(scheduledLines(), 0);
    checkAt(wardix::test::local(4, 0, 5));
    EXPECT_EQ(scheduledLines(), 3);
    EXPECT_EQ(told, QStringList({"one: daily at 04:00", "two: daily at 04:00", "three: daily at 04:00"}));
    ASSERT_TRUE(wardix::test::waitUntil([&] {
        QCoreApplication::processEvents();
        for (int slot = 1; slot <= 3; ++slot) {
            if (server(slot).state != RunState::Running || server(slot).process.pid == before[std::size_t(slot - 1)])
                return false;
        }
        return true;
    }, 20s));
    for (int slot = 1; slot <= 3; ++slot) {
        rememberStarted(slot);
        EXPECT_EQ(server(slot).restarts, 0) << slot;
        EXPECT_EQ(list().cellText(slot, ServerList::CommentsColumn), "restarted on schedule at 04:00");
    }
    EXPECT_EQ(server(4).state, RunState::NotWatched);
    EXPECT_EQ(list().cellText(4, ServerList::CommentsColumn), "scheduled restart at 04:00 skipped: not wanted running");
    EXPECT_TRUE(logLines().filter("Restarting: ").isEmpty()) << "a scheduled restart logged as one after a crash";

    // Not again that day, however often it is checked; again the next day.
    checkAt(wardix::test::local(4, 1, 0));
    checkAt(wardix::test::local(23, 59, 0));
    EXPECT_EQ(scheduledLines(), 3);
}

// A time set in the minute before it comes then; one of the minute Wardix
// starts in, or already past, waits for the next day.
TEST_F(DailyRestartsTest, AScheduleSetAMinuteAheadComesAndOneAtStartUpWaits)
{
    registerServer("late", "");
    registerServer("soon", "");
    schedule("late", "10:00");
    openWith("late\r\nsoon\r\n");
    clock.set(wardix::test::local(10, 0, 0));
    const int latePid = launch(1);
    const int soonPid = launch(2);
    checkAt(wardix::test::local(10, 0, 10));
    setSchedule("soon", "10:01");
    checkAt(wardix::test::local(10, 0, 50));
    EXPECT_EQ(scheduledLines(), 0);

    auto restartedOnce = [&](int slot, int before) {
        const bool restarted = wardix::test::waitUntil([&] {
            QCoreApplication::processEvents();
            return server(slot).state == RunState::Running && server(slot).process.pid != before;
        }, 20s);
        rememberStarted(slot);
        return restarted;
    };
    checkAt(wardix::test::local(10, 1, 0));
    EXPECT_EQ(logLines().filter("Scheduled restart: Program with ID soon (").size(), 1);
    EXPECT_TRUE(restartedOnce(2, soonPid));
    EXPECT_EQ(server(1).process.pid, latePid) << "restarted in the minute Wardix started in";

    checkAt(wardix::test::local(10, 0, 30) + 24h);
    EXPECT_EQ(logLines().filter("Scheduled restart: Program with ID late (").size(), 1);
    EXPECT_TRUE(restartedOnce(1, latePid));
}

// Europe/Berlin (the test's TZ): 02:30 does not exist on 29 March 2026 and
// comes twice on 25 October 2026; either day the restart comes once.
TEST_F(DailyRestartsTest, ATimeADaylightSavingChangeSkipsOrRepeatsComesOnce)
{
    registerServer("dst", "");
    schedule("dst", "02:30");
    openWith("dst\r\n");
    clock.set(utc(2026, 3, 28, 20, 0));
    launch(1);
    progMon->keeper().schedules().check();

    checkAt(utc(2026, 3, 29, 0, 59));  // 01:59 CET
    EXPECT_EQ(scheduledLines(), 0);
    checkAt(utc(2026, 3, 29, 1, 0));  // 03:00 CEST, right after the skipped hour
    EXPECT_EQ(scheduledLines(), 1);
    checkAt(utc(2026, 3, 29, 1, 31));
    checkAt(utc(2026, 3, 29, 10, 0));
    EXPECT_EQ(scheduledLines(), 1);

    checkAt(utc(2026, 10, 25, 0, 29));  // 02:29 CEST
    checkAt(utc(2026, 10, 25, 0, 30));  // 02:30 CEST
    EXPECT_EQ(scheduledLines(), 2);
    checkAt(utc(2026, 10, 25, 1, 30));  // 02:30 CET, the same time of day again
    checkAt(utc(2026, 10, 25, 2, 0));
    EXPECT_EQ(scheduledLines(), 2);
    rememberStarted(1);
}

// The players hear of a scheduled restart a minute before it; a warning whose
// time passed before the schedule was first seen is passed over.
TEST_F(DailyRestartsTest, AWarningComesAMinuteBeforeAScheduledRestart)
{
    registerServer("game", "--echo-input");
    schedule("game", "04:00");
    ASSERT_TRUE(wardix::catalogue::ServerSettings()
                    .saveValue("game", wardix::catalogue::ServerSettings::WarnSuffix, "10,1 say Restart in {minutes} min")
                    .ok());
    openWith("game\r\n");
    clock.set(wardix::test::local(3, 55, 0));
    const int before = launch(1);
    progMon->keeper().schedules().check();
    const auto log = [&] {
        QFile file(progMon->outputLogs().pathFor("game"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    checkAt(wardix::test::local(3, 58, 59));
    EXPECT_EQ(nextWake(), 1s) << "not woken for the warning";
    checkAt(wardix::test::local(3, 59, 0));
    EXPECT_TRUE(wardix::test::waitUntil([&] { return log().contains("heard: say Restart in 1 min\n"); }))
        << log().toStdString();
    checkAt(wardix::test::local(4, 0, 0));
    ASSERT_TRUE(wardix::test::waitProcessingEvents(
        [&] { return server(1).state == RunState::Running && server(1).process.pid != before; }));
    rememberStarted(1);
    EXPECT_EQ(log().count("heard: "), 1) << log().toStdString();
}

// Without a schedule nothing wakes the keeper for one; a schedule set,
// cleared or removed with its server arms the wake or ends it. The wake comes
// at the next time due, and at least once a minute, so that a wall clock set
// forward or back is noticed.
TEST_F(DailyRestartsTest, TheKeeperWakesForSchedulesOnlyAndAtTheirTime)
{
    registerServer("plain", "");
    registerServer("kept", "");
    openWith("plain\r\nkept\r\n");
    clock.set(wardix::test::local(3, 59, 20));
    EXPECT_FALSE(nextWake());
    progMon->keeper().schedules().check();
    EXPECT_FALSE(nextWake());

    setSchedule("kept", "04:00");
    EXPECT_EQ(nextWake(), 0ms) << "a new time is judged at once";
    progMon->keeper().schedules().check();
    EXPECT_EQ(nextWake(), 40s);
    setSchedule("kept", "none");
    EXPECT_FALSE(nextWake());

    setSchedule("kept", "04:00,16:30");
    checkAt(wardix::test::local(4, 30, 0));
    EXPECT_EQ(nextWake(), 1min);
    ASSERT_TRUE(progMon->keeper().editor().remove(2).done);
    EXPECT_FALSE(nextWake());
}

}  // namespace
