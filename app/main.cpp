#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/prog_mon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::platform::SystemClock clock;

    wardix::window::ProgMonServices services{QCoreApplication::applicationDirPath(), *processes, *automation, clock, nullptr, {}};
    wardix::window::ProgMon window(services);
    window.show();
    return app.exec();
}
