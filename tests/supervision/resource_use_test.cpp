/*
 * Checks the processor and memory figures shown for servers against what /proc says about the same
 * processes, and what follows when a memory limit is passed. Real processes are started, and the
 * tests call the supervisor's poll by hand, so they know exactly how many measurements were
 * possible. One reading yields memory, while a processor figure needs an earlier one to compare
 * with. The figures are then traced into tool tip, status and metrics, or into the restart of a
 * server over its limit.
 */
#include "support/process_probe.h"
#include "support/supervision_fixture.h"

#include "catalogue/server_options.h"
#include "control/metrics_report.h"
#include "control/status_report.h"
#include "supervision/server_events.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::memoryText;
using wardix::supervision::RunState;
using wardix::test::statField;
using wardix::window::ServerList;

constexpr unsigned long long MB = 1024 * 1024;

// A process's CPU time in clock ticks, with that of the children it collected, and its resident bytes.
unsigned long long cpuTicks(int pid)
{
    // User and system time of the process itself, then the same two for children it has waited
    // for. A child still running is not in them, so adding its own ticks counts nothing twice.
    return statField(pid, 14) + statField(pid, 15) + statField(pid, 16) + statField(pid, 17);
}

unsigned long long residentBytes(int pid)
{
    // The field counts pages, hence the page size.
    return statField(pid, 24) * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// The first process whose parent is pid, or 0.
int childOf(int pid)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // The name is checked for digits first because std::stoi throws on entries such as "self".
        // Field 4 is the parent's pid. With several children the first one listed is taken, so
        // this suits a parent with just one.
        if (name.find_first_not_of("0123456789") == std::string::npos && int(statField(std::stoi(name), 4)) == pid)
            return std::stoi(name);
    }
    return 0;
}

class ResourceUseTest : public wardix::test::SupervisionFixture {
protected:
    // A server as a wrapper script that starts the real program and waits for it.
    QString writeWrapper(const QString &arguments)
    {
        const QString path = programDir.filePath("wrapper.sh");
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The program runs in the background and the shell waits, so the shell stays on as its
        // parent and there are two processes to count. The arguments are not quoted, so the shell
        // splits them into words.
        script.write(QStringLiteral("#!/bin/sh\n'%1' %2 &\nwait\n").arg(FAKE_SERVER_PATH, arguments).toUtf8());
        // Closing writes out what is still buffered, so the script is complete before it is run.
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        return path;
    }

    // Applies to the server in row 1, whatever else is registered, and can be used while that
    // server runs.
    void setOption(const char *name, const QString &value)
    {
        const wardix::catalogue::ServerOption *option = wardix::catalogue::serverOptionNamed(QLatin1String(name));
        ASSERT_NE(option, nullptr);
        ASSERT_TRUE(progMon->keeper().editor().setServerOption(server(1).id, *option, value).done);
    }

    // Waits until pid holds at least bytes in memory.
    static bool holds(int pid, unsigned long long bytes)
    {
        return wardix::test::waitUntil([&] { return residentBytes(pid) >= bytes; }, 30s, 20ms);
    }

    void poll() { progMon->supervisor().poll(); }
};

TEST_F(ResourceUseTest, CpuAndMemoryCountTheWrapperAndItsChildAsProcShowsThem)
{
    // Every poll is to measure, so two polls are enough for a processor figure; otherwise a server
    // without a limit is measured far less often.
    timing.pollsPerMeasurement = 1;
    registerServer("hog", QString(), writeWrapper("--allocate 200 --spin"));
    openWith("hog\r\n");
    const int wrapper = launch(1);
    ASSERT_GT(wrapper, 0);
    int child = 0;
    // The shell is up before it has started the program, so the child may take a moment to appear.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return (child = childOf(wrapper)) != 0; }, 10s, 20ms));
    started.push_back(child);
    ASSERT_TRUE(holds(child, 200 * MB));

    // What the keeper reads at each poll lies between what /proc shows just
    // before and just after it, and so does the moment it reads its clock.
    using Steady = std::chrono::steady_clock;
    const auto ticks = [&] { return cpuTicks(wrapper) + cpuTicks(child); };
    const auto resident = [&] { return residentBytes(wrapper) + residentBytes(child); };
    const Steady::time_point firstStart = Steady::now();
    const unsigned long long firstBefore = ticks();
    poll();
    const unsigned long long firstAfter = ticks();
    const Steady::time_point firstEnd = Steady::now();
    ASSERT_TRUE(server(1).use);
    EXPECT_FALSE(server(1).use->cpuPercent) << "no CPU figure without a poll before";
    // At the usual 100 ticks a second, a spinning child gains about 150 ticks in this time, so
    // being one tick off matters little.
    std::this_thread::sleep_for(1500ms);
    const Steady::time_point secondStart = Steady::now();
    const unsigned long long secondBefore = ticks();
    const unsigned long long residentBefore = resident();
    poll();
    const unsigned long long secondAfter = ticks();
    const unsigned long long residentAfter = resident();
    const Steady::time_point secondEnd = Steady::now();

    ASSERT_TRUE(server(1).use && server(1).use->cpuPercent);
    // A copy, so the comparisons below all use the figures of this one poll.
    const wardix::supervision::ServerUse use = *server(1).use;
    const double tickSeconds = 1.0 / double(::sysconf(_SC_CLK_TCK));
    const auto seconds = [](Steady::duration d) { return std::chrono::duration<double>(d).count(); };
    // The fewest ticks the two polls can have seen, over the longest time between them: 148 ticks
    // of 10 ms in 1.52 s give 97.4 percent.
    const double least = 100.0 * double(secondBefore - firstAfter) * tickSeconds / seconds(secondEnd - firstStart);
    // The other way round, the most ticks over the shortest time: 152 ticks in 1.50 s give 101.3
    // percent.
    const double most = 100.0 * double(secondAfter - firstBefore) * tickSeconds / seconds(secondStart - firstEnd);
    EXPECT_GE(*use.cpuPercent, least - 0.01);
    EXPECT_LE(*use.cpuPercent, most + 0.01);
    // A shell that only waits uses next to nothing, so more than this must come from the child.
    EXPECT_GT(*use.cpuPercent, 1.0) << "the spinning child was not counted";
    // A page or two may come or go in the shell between the readings.
    EXPECT_GE(use.memoryBytes + 64 * 1024, std::min(residentBefore, residentAfter));
    // The 64 KiB of slack are 16 pages of 4 KiB.
    EXPECT_LE(use.memoryBytes, std::max(residentBefore, residentAfter) + 64 * 1024);
    EXPECT_GE(use.memoryBytes, 200 * MB);
    EXPECT_GE(use.peakMemoryBytes, use.memoryBytes);

    const QString toolTip = list().cellToolTip(1, ServerList::IdColumn);
    EXPECT_TRUE(toolTip.contains(wardix::supervision::useText(use))) << toolTip.toStdString();
    EXPECT_TRUE(toolTip.contains(QStringLiteral("memory %1 (peak").arg(memoryText(use.memoryBytes)))) << toolTip.toStdString();
    const QJsonObject status = wardix::control::statusFields(server(1));
    EXPECT_EQ(status["memoryBytes"].toDouble(), double(use.memoryBytes));
    // The tolerance leaves room for a figure rounded to one decimal.
    EXPECT_NEAR(status["cpu"].toDouble(), *use.cpuPercent, 0.05);
    const QString table = wardix::control::statusTable({status});
    EXPECT_TRUE(table.startsWith("ID ") && table.contains(" CPU ") && table.contains(" MEM ")) << table.toStdString();
    EXPECT_TRUE(table.contains(memoryText(use.memoryBytes))) << table.toStdString();
    const QStringList metrics = QString::fromUtf8(wardix::control::metricsText(progMon->servers(), 0ms)).split(u'\n');
    // Looked up among the split lines, so a whole line must match and not just a part of one.
    EXPECT_TRUE(metrics.contains(QStringLiteral("wardix_server_memory_bytes{id=\"hog\"} %1").arg(use.memoryBytes)));
    // A ratio and not a percentage: 97.4 percent is written as 0.974.
    EXPECT_TRUE(metrics.contains("wardix_server_cpu_ratio{id=\"hog\"} " +
                                 QString::number(*use.cpuPercent / 100.0, 'g', 15)))
        << metrics.join(u'\n').toStdString();

    // Stopped, it uses nothing that is shown.
    progMon->supervisor().stopServer(1);
    ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));
    // True only for a field that is there and null; a missing one would be undefined, and a 0
    // would claim a measurement.
    EXPECT_TRUE(wardix::control::statusFields(server(1))["memoryBytes"].isNull());
}

TEST_F(ResourceUseTest, AServerOverItsLimitAtTwoPollsInARowIsRestartedOnceAndLoggedSo)
{
    registerServer("leaky", "--allocate 64");
    storeRestartOptions("leaky", "1");
    openWith("leaky\r\n");
    setOption("memory-limit", "32");
    const int first = launch(1);
    // The memory must be held before the first poll, or that poll might find the server under its
    // limit and not count.
    ASSERT_TRUE(holds(first, 64 * MB));

    QStringList stopping;
    // Connected before the polls, and only stops are gathered, so the list compared below also
    // shows that there was just one.
    QObject::connect(&progMon->keeper().events(), &wardix::supervision::ServerEvents::happened,
                     [&](const wardix::supervision::ServerEvent &event) {
                         if (event.kind == wardix::supervision::ServerEvent::Kind::Stopping)
                             stopping << event.detail;
                     });
    // The first poll over the limit must change nothing; only the second in a row stops the
    // server.
    poll();
    EXPECT_EQ(server(1).state, RunState::Running) << "restarted after one poll over its limit";
    poll();
    ASSERT_EQ(server(1).state, RunState::Stopping);
    EXPECT_EQ(stopping, QStringList{"over its memory limit; to be restarted"});
    const QString comment = list().cellText(1, ServerList::CommentsColumn);
    // The process holds the 64 MB it was told to allocate and a little of its own, so the figure
    // begins with a 6 without being known exactly.
    EXPECT_TRUE(comment.startsWith("over its memory limit: 6")) << comment.toStdString();
    EXPECT_TRUE(comment.contains(" MB of 32 MB at ")) << comment.toStdString();
    ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return server(1).state == RunState::RestartPending; }));
    // The log line belongs to the restart and not to the stop, so there is none while the server
    // waits.
    EXPECT_TRUE(logLines().filter("leaky").isEmpty()) << "logged before the restart";

    // Moves the fixture's clock past the restart delay without really waiting; the pass after it
    // is what starts the server again.
    clock.advance(2s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(1);
    ASSERT_EQ(server(1).state, RunState::Running);
    EXPECT_NE(server(1).process.pid, first);
    EXPECT_EQ(server(1).restarts, 1);
    // The reason stays in view for the new run.
    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), comment);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Memory limit restart: Program with ID leaky (")) << lines[0].toStdString();

    // A limit raised meanwhile holds from the next poll on.
    ASSERT_TRUE(holds(server(1).process.pid, 64 * MB));
    // The new process is already over the old 32 MB, and two polls would be enough to stop it, so
    // that it keeps running shows the raised limit is used.
    setOption("memory-limit", "1024");
    poll();
    poll();
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(ResourceUseTest, AServerWithoutALimitIsMeasuredAtItsFirstPollThenSixPollsLater)
{
    registerServer("capped", QString());
    registerServer("calm", QString());
    openWith("capped\r\ncalm\r\n");
    // Only the first server gets a limit, and 1024 MB is far more than it needs, so it is measured
    // often but not restarted.
    setOption("memory-limit", "1024");
    ASSERT_GT(launch(1), 0);
    ASSERT_GT(launch(2), 0);
    poll();
    ASSERT_TRUE(server(1).use && server(2).use) << "a run is measured at its first poll";
    // A missing processor figure is how the test tells that there has been only one measurement so
    // far.
    EXPECT_FALSE(server(2).use->cpuPercent);
    // Counts from 2 because the poll above was the first. The server without a limit is measured
    // at polls 1 and 7, the one with a limit at each of them.
    for (int i = 2; i <= 6; ++i) {
        poll();
        EXPECT_TRUE(server(1).use->cpuPercent) << "the one with a limit not measured at poll " << i;
        EXPECT_FALSE(server(2).use->cpuPercent) << "measured at poll " << i;
    }
    poll();
    EXPECT_TRUE(server(2).use->cpuPercent) << "not measured six polls after the first";
}

}  // namespace
