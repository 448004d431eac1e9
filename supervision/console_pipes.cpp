/*
 * Names the console file of each server and passes the work on it to the platform functions, with
 * paths and lines turned into platform text first. Preparing, discarding and writing all take the
 * path from pathFor(), so they meet at the same file, and a change of the naming belongs there
 * alone.
 */
#include "supervision/console_pipes.h"

#include "catalogue/id_bytes.h"
#include "catalogue/result_text.h"
#include "platform/log_files.h"
#include "platform/server_console.h"
#include "platform/state_files.h"
#include "supervision/server_file_names.h"

#include <QDir>

namespace wardix::supervision {

ConsolePipes::ConsolePipes(const QString &dataDirectory)
    : folder(QDir(dataDirectory).filePath(QStringLiteral("consoles")))
{
}

QString ConsolePipes::pathFor(const QString &id) const
{
    return QDir(folder).filePath(serverFileStem(id));
}

Result<QString> ConsolePipes::prepare(const QString &id) const
{
    // The folder is made before the path is handed out, so a caller that gets a path can create
    // the console in it.
    const Result<void> folderMade = platform::makeOwnerOnlyFolder(catalogue::toPlatformText(folder));
    if (!folderMade.ok())
        return failureWith(QStringLiteral("cannot make the consoles folder: %1").arg(messageText(folderMade)));
    return pathFor(id);
}

void ConsolePipes::discard(const QString &id) const
{
    // Not worth refusing a start for: a console left there is one no process holds.
    static_cast<void>(platform::removeStateFile(catalogue::toPlatformText(pathFor(id))));
}

Result<void> ConsolePipes::write(const QString &id, int pid, const QString &line) const
{
    return platform::writeConsoleLine(catalogue::toPlatformText(pathFor(id)), pid,
                                      catalogue::toPlatformText(line));
}

}  // namespace wardix::supervision
