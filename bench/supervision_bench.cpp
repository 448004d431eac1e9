// In-process figures of the supervision work: a real window over a temporary
// program directory, with real fake_server children.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The
// "dismiss" variants of the restart pass look for a "Dr. Watson" window on
// every restart, as the default "Windows NT" option does; that costs something
// only when DISPLAY names a real X server.
#include "support/manual_clock.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_home.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "supervision/server_model.h"
#include "window/monitor_page.h"
#include "window/prog_mon.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using wardix::supervision::RunState;
using SteadyClock = std::chrono::steady_clock;

constexpr int Servers = 50;

QString serverId(int slot)
{
    return QStringLiteral("s%1").arg(slot, 2, 10, QLatin1Char('0'));
}

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The state letter of /proc/<pid>/stat; '?' when the pid is gone.
char processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// A shown window with 50 registered servers and the services behind it.
class Bench {
public:
    // pollsPerMeasurement: how often what each server uses is measured (0: never).
    explicit Bench(bool dismissCrashDialog, bool show = true,
                   int pollsPerMeasurement = wardix::window::Timing{}.pollsPerMeasurement)
    {
        QByteArray ids;
        for (int slot = 1; slot <= Servers; ++slot)
            ids += serverId(slot).toLatin1() + "\r\n";
        QFile file(dir.filePath("IDVAL.DAT"));
        if (file.open(QIODevice::WriteOnly))
            file.write(ids);
        file.close();
        for (int slot = 1; slot <= Servers; ++slot) {
            if (!wardix::catalogue::ServerSettings()
                     .saveDelayAndServerType(serverId(slot), wardix::catalogue::ServerSettings::defaultDelay(),
                                             dismissCrashDialog ? QStringLiteral("0") : QStringLiteral("1"))
                     .ok())
                std::fprintf(stderr, "cannot store the server system of %s\n", qPrintable(serverId(slot)));
        }

        wardix::window::Timing timing;
        timing.pollsPerMeasurement = pollsPerMeasurement;
        const wardix::window::ProgMonServices services{dir.path(), *processes, *automation, clock, &dialogs, timing};
        window = std::make_unique<wardix::window::ProgMon>(services);
        window->loadServers();
        // Nothing may tick on its own while a figure is taken.
        window->pollTimer().stop();
        window->restartTimer().stop();
        if (show) {
            window->show();
            QApplication::processEvents();
        }
    }

    ~Bench() { stopAll(); }

    const wardix::supervision::ServerState &server(int slot) const { return window->servers().server(slot); }

    int count(RunState wanted) const
    {
        int n = 0;
        for (int slot = 1; slot <= Servers; ++slot)
            n += server(slot).state == wanted ? 1 : 0;
        return n;
    }

    void clickStartAll() { QTest::mouseClick(window->monitorPage()->startAllButton, Qt::LeftButton); }

    // Kills the processes of these slots and waits until each has ended
    // unreaped, so the next poll finds it ended.
    void crash(const std::vector<int> &slots)
    {
        std::vector<int> pids;
        for (int slot : slots) {
            pids.push_back(server(slot).process.pid);
            ::kill(pids.back(), SIGKILL);
        }
        for (int pid : pids) {
            while (processState(pid) != 'Z')
                std::this_thread::yield();
        }
    }

    // Kills every watched process, lets the services collect it and lets a
    // poll find it ended, so that the next Start All starts every server again.
    void stopAll()
    {
        std::vector<int> pids;
        for (int slot = 1; slot <= Servers; ++slot) {
            if (server(slot).state == RunState::Running) {
                pids.push_back(server(slot).process.pid);
                ::kill(pids.back(), SIGKILL);
            }
        }
        for (int pid : pids) {
            while (processes->query(pid).status != wardix::platform::ProcessStatus::Ended)
                std::this_thread::yield();
        }
        if (!pids.empty())
            window->supervisor().poll();
    }

    QTemporaryDir dir;
    std::unique_ptr<wardix::platform::ProcessServices> processes = wardix::platform::createProcessServices();
    std::unique_ptr<wardix::platform::WindowAutomation> automation = wardix::platform::createWindowAutomation();
    wardix::test::ManualClock clock{std::chrono::system_clock::now()};
    wardix::test::ScriptedDialogs dialogs;
    std::unique_ptr<wardix::window::ProgMon> window;
};

bool startAllOrSkip(Bench &bench, benchmark::State &state)
{
    bench.clickStartAll();
    if (bench.count(RunState::Running) != Servers || !bench.dialogs.shown.isEmpty()) {
        state.SkipWithError("Start All did not start all 50 servers");
        return false;
    }
    return true;
}

// One liveness poll over 50 running servers; the up time text stays the same.
void pollFifty(benchmark::State &state, int pollsPerMeasurement)
{
    Bench bench(false, true, pollsPerMeasurement);
    if (!startAllOrSkip(bench, state))
        return;
    for (auto _ : state)
        bench.window->supervisor().poll();
    if (bench.count(RunState::Running) != Servers)
        state.SkipWithError("a server was found ended");
    else if ((pollsPerMeasurement > 0) != bench.server(Servers).use.has_value())
        state.SkipWithError("the CPU and memory were not measured as asked");
}

// The same poll after two seconds of sleep, as the real one comes every ten:
// caches and branch predictors have forgotten it by then.
void pollFiftyAfterIdle(benchmark::State &state, int pollsPerMeasurement)
{
    Bench bench(false, true, pollsPerMeasurement);
    if (!startAllOrSkip(bench, state))
        return;
    // The first measurement looks at every process there is, once.
    bench.window->supervisor().poll();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto start = SteadyClock::now();
        bench.window->supervisor().poll();
        state.SetIterationTime(secondsSince(start));
    }
}

// As shipped, a server is measured every sixth poll: the figure is the mean poll. Unmeasured is the poll without, AllMeasured one that measures them all.
void BM_LivenessPoll50(benchmark::State &state) { pollFifty(state, wardix::window::Timing{}.pollsPerMeasurement); }
void BM_LivenessPoll50_Unmeasured(benchmark::State &state) { pollFifty(state, 0); }
void BM_LivenessPoll50_AllMeasured(benchmark::State &state) { pollFifty(state, 1); }
void BM_LivenessPoll50_AfterIdle_AllMeasured(benchmark::State &state) { pollFiftyAfterIdle(state, 1); }
void BM_LivenessPoll50_AfterIdle_Unmeasured(benchmark::State &state) { pollFiftyAfterIdle(state, 0); }

// A poll in which every up time turns a minute, and the repaint that follows.
void BM_LivenessPoll50_MinuteTurnedAndPainted(benchmark::State &state)
{
    Bench bench(false);
    if (!startAllOrSkip(bench, state))
        return;
    for (auto _ : state) {
        bench.clock.advance(std::chrono::minutes(1));
        bench.window->supervisor().poll();
        QApplication::processEvents();
    }
}

// Start All of 50 servers, from the click to the last row updated; with
// Painted, to the window painted as well.
void BM_StartAll50(benchmark::State &state)
{
    const bool painted = state.range(0) != 0;
    Bench bench(false);
    for (auto _ : state) {
        bench.stopAll();
        QApplication::processEvents();
        const auto start = SteadyClock::now();
        bench.clickStartAll();
        if (painted)
            QApplication::processEvents();
        state.SetIterationTime(secondsSince(start));
        if (bench.count(RunState::Running) != Servers || !bench.dialogs.shown.isEmpty()) {
            state.SkipWithError("Start All did not start all 50 servers");
            break;
        }
    }
}

// One restart pass relaunching the given number of servers: their processes
// are killed and found ended by a poll first, outside the measured time.
void BM_RestartPass(benchmark::State &state)
{
    const int restarts = int(state.range(0));
    const bool dismiss = state.range(1) != 0;
    Bench bench(dismiss);
    if (!startAllOrSkip(bench, state))
        return;
    std::vector<int> slots;
    // The last slot alone is the pass's longest walk to one restart.
    for (int slot = Servers - restarts + 1; slot <= Servers; ++slot)
        slots.push_back(slot);
    const QString log = bench.dir.filePath("restart.log");
    for (auto _ : state) {
        bench.crash(slots);
        bench.window->supervisor().poll();
        if (bench.count(RunState::RestartPending) != restarts) {
            state.SkipWithError("the poll did not find the killed servers ended");
            break;
        }
        // Each restart is due its Delay after the poll found it ended.
        bench.clock.advance(std::chrono::seconds(30));
        QFile::remove(log);
        const auto start = SteadyClock::now();
        bench.window->supervisor().runPass();
        state.SetIterationTime(secondsSince(start));
        if (bench.count(RunState::Running) != Servers) {
            state.SkipWithError("the pass left a server pending");
            break;
        }
    }
}

// The platform's part of every start: one fake_server started by the process
// services alone, without settings, model or list.
void BM_ProcessStart(benchmark::State &state)
{
    auto processes = wardix::platform::createProcessServices();
    const std::string program = FAKE_SERVER_PATH;
    const std::string directory = program.substr(0, program.rfind('/'));
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const auto started = processes->start({program, std::string(), directory, std::string(), std::string()});
        state.SetIterationTime(secondsSince(start));
        if (!started.ok()) {
            state.SkipWithError(started.message().c_str());
            break;
        }
        ::kill(started.value(), SIGKILL);
        while (processes->query(started.value()).status != wardix::platform::ProcessStatus::Ended)
            std::this_thread::yield();
    }
}

// Building the window over an ID list of 50 and showing it, painted once.
void BM_OpenWindow50(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QFile file(dir.filePath("IDVAL.DAT"));
        QByteArray ids;
        for (int slot = 1; slot <= Servers; ++slot)
            ids += serverId(slot).toLatin1() + "\r\n";
        if (file.open(QIODevice::WriteOnly))
            file.write(ids);
        file.close();
        auto processes = wardix::platform::createProcessServices();
        auto automation = wardix::platform::createWindowAutomation();
        wardix::test::ManualClock clock;
        wardix::test::ScriptedDialogs dialogs;
        state.ResumeTiming();
        {
            wardix::window::ProgMon window({dir.path(), *processes, *automation, clock, &dialogs, {}});
            window.loadServers();
            window.show();
            window.repaint();
            QApplication::processEvents();
        }
    }
}

BENCHMARK(BM_LivenessPoll50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessPoll50_Unmeasured)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessPoll50_AllMeasured)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessPoll50_AfterIdle_AllMeasured)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessPoll50_AfterIdle_Unmeasured)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessPoll50_MinuteTurnedAndPainted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartAll50)->ArgName("painted")->Arg(0)->Arg(1)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestartPass)
    ->ArgNames({"servers", "dismiss"})
    ->Args({1, 0})
    ->Args({50, 0})
    ->Args({1, 1})
    ->Args({50, 1})
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessStart)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWindow50)->Iterations(20)->Unit(benchmark::kMillisecond);

// Keeps each figure's time per iteration, for the goals at the end.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                seconds[run.run_name.str()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> seconds;
};

void printGoal(const GoalReporter &reporter, const char *name, const char *label, double goalSeconds, double scale,
               const char *unit)
{
    const auto found = reporter.seconds.find(name);
    if (found == reporter.seconds.end()) {
        std::printf("| %s | not run | < %g %s | - |\n", label, goalSeconds * scale, unit);
        return;
    }
    std::printf("| %s | %.3g %s | < %g %s | %s |\n", label, found->second * scale, unit, goalSeconds * scale, unit,
                found->second < goalSeconds ? "met" : "MISSED");
}

// How many times the first figure the second is, against a most.
void printRatio(const GoalReporter &reporter, const char *name, const char *base, const char *label, double most)
{
    const auto found = reporter.seconds.find(name);
    const auto baseFound = reporter.seconds.find(base);
    if (found == reporter.seconds.end() || baseFound == reporter.seconds.end()) {
        std::printf("| %s | not run | < %gx | - |\n", label, most);
        return;
    }
    const double ratio = found->second / baseFound->second;
    std::printf("| %s | %.2fx | < %gx | %s |\n", label, ratio, most, ratio < most ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    const QTemporaryDir home;
    if (!wardix::test::useTemporaryHome(home))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("FAKE_SERVER_RECORD_DIR");

    QApplication app(argc, argv);
    for (int slot = 1; slot <= Servers; ++slot) {
        if (!wardix::catalogue::ServerSettings().saveProgramAndCommandLine(serverId(slot), FAKE_SERVER_PATH, QString()).ok())
            return 2;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n| in-process figure | measured | goal | |\n|---|---|---|---|\n");
    printGoal(reporter, "BM_LivenessPoll50_Unmeasured", "liveness poll of 50, CPU and memory not measured", 100e-6, 1e6,
              "µs");
    printGoal(reporter, "BM_LivenessPoll50_AllMeasured", "poll of 50 that measures the CPU and memory of all", 1e-3, 1e6,
              "µs");
    printGoal(reporter, "BM_LivenessPoll50_AfterIdle_AllMeasured/iterations:5/manual_time",
              "the same after 2 s idle", 1e-3, 1e6, "µs");
    printRatio(reporter, "BM_LivenessPoll50", "BM_LivenessPoll50_Unmeasured",
               "mean poll of 50, CPU and memory measured as shipped / not", 2);
    printGoal(reporter, "BM_StartAll50/painted:0/iterations:40/manual_time", "Start All of 50, click to last row", 50e-3, 1e3,
              "ms");
    return 0;
}
