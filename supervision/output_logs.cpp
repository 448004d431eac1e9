#include "supervision/output_logs.h"

#include "catalogue/id_rules.h"
#include "catalogue/result_text.h"
#include "platform/log_files.h"
#include "supervision/server_file_names.h"

#include <QDir>
#include <QFile>

namespace wardix::supervision {

OutputLogs::OutputLogs(const QString &dataDirectory, qint64 rotateAtBytes)
    : folder(QDir(dataDirectory).filePath(QStringLiteral("logs"))), rotateAtBytes(rotateAtBytes)
{
}

QString OutputLogs::fileNameFor(const QString &id)
{
    return serverFileStem(id) + QStringLiteral(".log");
}

QString OutputLogs::pathFor(const QString &id) const
{
    return QDir(folder).filePath(fileNameFor(id));
}

const std::string &OutputLogs::nativePathFor(const QString &id) const
{
    auto known = nativePaths.find(id);
    if (known == nativePaths.end()) {
        // Bounded: IDs come and go, at most MaxServers are listed at once.
        if (nativePaths.size() >= std::size_t(2 * catalogue::MaxServers))
            nativePaths.clear();
        known = nativePaths.emplace(id, pathFor(id).toStdString()).first;
    }
    return known->second;
}

Result<QString> OutputLogs::prepare(const QString &id) const
{
    const Result<void> folderMade = platform::makeOwnerOnlyFolder(folder.toStdString());
    if (!folderMade.ok())
        return failureWith(QStringLiteral("cannot make the logs folder: %1").arg(messageText(folderMade)));
    rotate(id);
    const QString path = pathFor(id);
    const Result<void> usable = platform::makeOwnerOnlyLog(path.toStdString());
    if (!usable.ok())
        return failureWith(QStringLiteral("cannot write logs/%1: %2").arg(fileNameFor(id), messageText(usable)));
    return path;
}

void OutputLogs::keepBounded(const QString &id) const
{
    // Every poll looks at every running server's log: one stat, and the
    // careful work only for a log past its limit.
    if (!platform::logExceeds(nativePathFor(id), std::uint64_t(rotateAtBytes)))
        return;
    // Nothing to report on a poll: a folder or a log that cannot be used (a
    // link) is left alone and reported at the server's next start, and a
    // rotation that failed is tried again at the next call.
    if (platform::makeOwnerOnlyFolder(folder.toStdString()).ok())
        rotate(id);
}

void OutputLogs::note(const QString &id, const QString &line) const
{
    // Checked as a start checks it: never written through a link.
    if (!platform::makeOwnerOnlyLog(pathFor(id).toStdString()).ok())
        return;
    QFile log(pathFor(id));
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write(QString(line + u'\n').toUtf8());
}

void OutputLogs::rotate(const QString &id) const
{
    const QString path = pathFor(id);
    static_cast<void>(platform::rotateLog(path.toStdString(), QString(path + u".1").toStdString(),
                                          std::uint64_t(rotateAtBytes)));
}

}  // namespace wardix::supervision
