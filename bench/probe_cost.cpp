// What health probes cost the keeper: a window (offscreen) keeps 50 servers
// that each answer a udp probe, probed every second, and the keeper's own CPU
// time is taken over a stretch with the probes and one without; the
// difference, scaled to a probe every 30 s (the default), is the figure.
//
// Usage: probe_cost [--seconds N]   (each stretch; 20 by default)
#include "support/game_server.h"
#include "support/manual_clock.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_home.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "supervision/catalogue_editor.h"
#include "supervision/server_model.h"
#include "window/prog_mon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using wardix::catalogue::ServerSettings;

constexpr int Servers = 50;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The keeper's CPU time over a stretch of the event loop, as a share of one core.
double shareOfACore(int seconds)
{
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

// Through the keeper's editor, as the dialog and the command line do it.
void setProbes(wardix::supervision::CatalogueEditor &editor, bool on, const std::vector<int> &ports)
{
    for (int slot = 1; slot <= Servers; ++slot) {
        const QString id = QStringLiteral("s%1").arg(slot);
        const QString probe = on ? QStringLiteral("udp 127.0.0.1:%1 70696e67").arg(ports[std::size_t(slot - 1)])
                                 : QStringLiteral("none");
        if (!editor.setProbeNumber(id, QStringLiteral("probe-grace"), QStringLiteral("0")).done
            || !editor.setProbeNumber(id, QStringLiteral("probe-every"), QStringLiteral("1")).done
            || !editor.setProbe(id, probe).done)
            std::exit(2);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    }
    const QTemporaryDir home;
    if (!wardix::test::useTemporaryHome(home))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QByteArray ids;
    std::vector<int> ports;
    for (int slot = 1; slot <= Servers; ++slot) {
        const QString id = QStringLiteral("s%1").arg(slot);
        ports.push_back(wardix::test::freeUdpPort());
        ids += id.toLatin1() + "\r\n";
        if (!ServerSettings().saveProgramAndCommandLine(id, PROBE_TARGET_PATH, QStringLiteral("--udp %1").arg(ports.back())).ok())
            return 2;
    }
    QFile list(dir.filePath("IDVAL.DAT"));
    if (!list.open(QIODevice::WriteOnly) || list.write(ids) != ids.size())
        return 2;
    list.close();

    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::test::ManualClock clock{std::chrono::system_clock::now()};
    wardix::test::ScriptedDialogs dialogs;
    auto window = std::make_unique<wardix::window::ProgMon>(
        wardix::window::ProgMonServices{dir.path(), *processes, *automation, clock, &dialogs, {}});
    window->loadServers();
    if (!window->supervisor().startAll().isEmpty())
        return 2;

    wardix::supervision::CatalogueEditor &editor = window->keeper().editor();
    setProbes(editor, false, ports);
    const double without = shareOfACore(seconds);
    setProbes(editor, true, ports);
    shareOfACore(2);  // the probes settle in
    const double with = shareOfACore(seconds);
    int answered = 0;
    for (int slot = 1; slot <= Servers; ++slot) {
        const auto &probe = window->servers().server(slot).lastProbe;
        answered += probe && probe->answered ? 1 : 0;
    }
    for (int slot = 1; slot <= Servers; ++slot)
        ::kill(window->servers().server(slot).process.pid, SIGKILL);

    const double perSecond = with - without;
    std::printf("| health probes | measured | goal |\n|---|---|---|\n");
    std::printf("| keeper without probes, 50 servers | %.3f %% of a core | |\n", without * 100);
    std::printf("| 50 udp probes every 1 s (%d of 50 answered last) | %.3f %% of a core more | |\n", answered,
                perSecond * 100);
    std::printf("| 50 udp probes every 30 s | %.4f %% of a core more | under 1 %% |\n", perSecond * 100 / 30);
    return answered == Servers ? 0 : 1;
}
