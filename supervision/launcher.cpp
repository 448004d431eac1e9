#include "supervision/launcher.h"

#include "catalogue/result_text.h"
#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "supervision/directory_of.h"
#include "supervision/output_logs.h"

#include <QFileInfo>

namespace wardix::supervision {

Result<Launched> Launcher::launch(const QString &id) const
{
    const QString program = settings.program(id);
    const Result<QString> log = logs.prepare(id);
    const Result<int> started = processes.start({program.toStdString(), settings.commandLine(id).toStdString(),
                                                 directoryOf(program).toStdString(),
                                                 log.ok() ? log.value().toStdString() : std::string(),
                                                 markerFor(id).toStdString()});
    if (!started.ok())
        return started.failure();
    return Launched{started.value(), log.ok() ? QString() : messageText(log)};
}

QString Launcher::failureReason(const QString &id, const Failure &failure) const
{
    const QString message = QString::fromStdString(failure.message);
    const QString aboutProgram = QStringLiteral("cannot start \"%1\": ").arg(settings.program(id));
    return message.startsWith(aboutProgram) ? message.mid(aboutProgram.size()) : message;
}

QString Launcher::markerFor(const QString &id) const
{
    return QFileInfo(logs.pathFor(id)).absoluteFilePath();
}

}  // namespace wardix::supervision
