/*
 * Carries out one real restart through a RestartScheduler and reads back the line it logged. The
 * launcher, process services and log are the real ones, working in a temporary directory; only the
 * options and the clock are controlled by the test. The restarted program is a fake server that
 * exits at once, so the test can wait for its end before it compares the log.
 */
#include "supervision/restart_scheduler.h"

#include "support/fake_server_record.h"
#include "support/manual_clock.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "supervision/console_pipes.h"
#include "supervision/launcher.h"
#include "supervision/output_logs.h"
#include "supervision/restart_log.h"
#include "supervision/monitor_options.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Gives the same answers for each ID, so that no stored monitor option can influence the restart.
class NoCrashDialog final : public wardix::supervision::MonitorOptions {
public:
    QString delayText(const QString &) const override { return QStringLiteral("30"); }
    bool dismissCrashDialog(const QString &) const override { return false; }
    wardix::catalogue::RestartOn restartOn(const QString &) const override { return wardix::catalogue::RestartOn::Any; }
    std::vector<std::optional<int>> memoryLimitsMb(const QStringList &ids) const override
    {
        // One empty entry for each ID asked about, so the answer is as long as the list.
        return std::vector<std::optional<int>>(std::size_t(ids.size()));
    }
    wardix::catalogue::BeforeStartSetting beforeStart(const QString &) const override { return {}; }
};

// The clock moves on between any two readings; the log line's date and time
// must still be those of one instant, even one second before midnight.
TEST(RestartSchedulerTest, TheLoggedDateAndTimeAreOneInstant)
{
    QTemporaryDir dataDir;
    // Saved beforehand because restart() is given nothing but the ID.
    ASSERT_TRUE(wardix::catalogue::ServerSettings().saveProgramAndCommandLine("alpha", FAKE_SERVER_PATH, "--exit 0").ok());
    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::catalogue::ServerSettings settings;
    const wardix::supervision::OutputLogs logs(dataDir.path());
    const wardix::supervision::ConsolePipes consoles(dataDir.path());
    const wardix::supervision::Launcher launcher(settings, *processes, logs, consoles);
    const wardix::supervision::RestartLog log(dataDir.path(), wardix::supervision::LogSymbols{});
    const NoCrashDialog options;
    // Each reading moves the clock on by 1 s, so a second one would fall on 6/16 at 0:00:00. A
    // date from the first and a time from the second would give (6/15/2026) (12:00 AM), which the
    // comparison at the end rejects.
    const QDateTime lastSecond(QDate(2026, 6, 15), QTime(23, 59, 59));
    wardix::test::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(lastSecond.toMSecsSinceEpoch())));
    clock.advanceOnEveryRead(1s);
    const wardix::supervision::RestartScheduler scheduler(options, launcher, log, *automation, clock);

    const wardix::supervision::RestartAttempt attempt = scheduler.restart("alpha");
    // The attempt reports the logging and the start as separate results, so each is checked by
    // itself.
    ASSERT_TRUE(attempt.logged.ok()) << attempt.logged.message();
    const wardix::Result<wardix::supervision::Launched> &restarted = attempt.started;
    ASSERT_TRUE(restarted.ok()) << restarted.message();
    // Waits for the child's end so that it does not run on after the temporary directory is
    // removed.
    EXPECT_TRUE(wardix::test::waitUntil(
        [&] { return processes->query(restarted.value().pid).status == wardix::platform::ProcessStatus::Ended; }));

    QFile file(log.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole file, so a second line for the same restart would fail as well.
    EXPECT_EQ(file.readAll(), QByteArray("Restarting: Program with ID alpha (6/15/2026) (11:59 PM)\r\n"));
}

}  // namespace
