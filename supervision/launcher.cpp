#include "supervision/launcher.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "supervision/get_path.h"

namespace wardix::supervision {

LaunchOutcome Launcher::launch(const QString &id) const
{
    const QString program = settings.program(id);
    const QString commandLine = settings.commandLine(id);
    const platform::StartResult started = processes.start(
        program.toLocal8Bit().toStdString(), commandLine.toLocal8Bit().toStdString(), GetPath(program).toLocal8Bit().toStdString());
    if (!started.ok())
        return {-1, QString::fromLocal8Bit(started.message.c_str())};
    return {started.pid, QString()};
}

}  // namespace wardix::supervision
