// Runs a window whose restart pass cannot log or cannot start its server, for the shutdown test.
// Usage: shutdown_probe <program-dir> <program-of-victim>
// Prints each dialog as "dialog|<title>|<text>|<details>" and "keeper=<pid>"; a
// pass that cannot log must end the program, so "survived" means it did not.
#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/dialogs.h"
#include "window/monitor_page.h"
#include "window/prog_mon.h"

#include <QApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

class PrintingDialogs final : public wardix::window::Dialogs {
public:
    void information(const QString &text) override { print("Wardix", text, {}); }
    void critical(const QString &title, const QString &text, const QString &details) override
    {
        print(title, text, details);
    }
    void openFileDialog(const QString &, const QString &, const QString &,
                        const std::function<void(const QString &)> &) override {}
    bool openFile(const QString &) override { return false; }

private:
    static void print(const QString &title, const QString &text, const QString &details)
    {
        std::printf("dialog|%s|%s|%s\n", qPrintable(title), qPrintable(text), qPrintable(details));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString victimProgram = QString::fromLocal8Bit(argv[2]);

    wardix::catalogue::ServerSettings settings;
    if (!settings.saveProgramAndCommandLine("keeper", FAKE_SERVER_PATH, "--sleep 600").ok() ||
        !settings.saveProgramAndCommandLine("victim", victimProgram, "--exit 0").ok())
        return 2;
    QFile ids(dir + "/IDVAL.DAT");
    if (!ids.open(QIODevice::WriteOnly) || ids.write("keeper\r\nvictim\r\n") < 0)
        return 2;
    ids.close();

    auto processes = wardix::platform::createProcessServices();
    auto automation = wardix::platform::createWindowAutomation();
    wardix::platform::SystemClock clock;
    PrintingDialogs dialogs;
    wardix::window::Timing timing;
    timing.msPerDelaySecond = 0;  // the restart is due as soon as the end is seen
    wardix::window::ProgMonServices services{dir, *processes, *automation, clock, &dialogs, timing};
    wardix::window::ProgMon window(services);
    window.monitorPage()->selectServerSystem(1);
    window.startAll();
    std::printf("keeper=%d\n", window.servers().server(1).process.pid);
    std::fflush(stdout);

    // The victim's program goes away once it has started, as if uninstalled.
    if (victimProgram != FAKE_SERVER_PATH)
        QFile::remove(victimProgram);
    for (int i = 0; i < 1000 && window.servers().server(2).state != wardix::supervision::RunState::RestartPending; ++i) {
        QThread::msleep(10);
        window.supervisor().poll();
    }
    window.supervisor().runPass();
    std::puts("survived");
    return 0;
}
