#include "supervision/output_logs.h"

#include "catalogue/id_rules.h"
#include "catalogue/result_text.h"
#include "platform/log_files.h"

#include <QDir>

namespace wardix::supervision {

namespace {

QString escaped(QChar c)
{
    return QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

bool keptAsIs(const QString &id, qsizetype i)
{
    const QChar c = id[i];
    if (c == u'.')
        return i > 0 && i < id.size() - 1;  // no hidden file, no trailing dot (dropped on Windows)
    if (c.isSurrogate())
        return false;
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

#ifdef Q_OS_WIN
// Windows' file names ignore case and reserve a few device names.
QString windowsSafe(const QString &name, const QString &id)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        out += c != c.toLower() ? QStringLiteral("^") + c.toLower() : QString(c);
    }
    static const QStringList reserved{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"), QStringLiteral("nul")};
    const QString stem = out.section(u'.', 0, 0);
    const bool device = reserved.contains(stem) ||
                        (stem.size() == 4 && (stem.startsWith(QLatin1String("com")) || stem.startsWith(QLatin1String("lpt"))) && stem[3].isDigit());
    return device ? escaped(id[0]) + out.mid(1) : out;
}
#endif

}  // namespace

OutputLogs::OutputLogs(const QString &dataDirectory, qint64 rotateAtBytes)
    : folder(QDir(dataDirectory).filePath(QStringLiteral("logs"))), rotateAtBytes(rotateAtBytes)
{
}

QString OutputLogs::fileNameFor(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("%.log");  // no other ID yields a lone '%'
    QString name;
    for (qsizetype i = 0; i < id.size(); ++i)
        name += keptAsIs(id, i) ? QString(id[i]) : escaped(id[i]);
#ifdef Q_OS_WIN
    name = windowsSafe(name, id);
#endif
    return name + QStringLiteral(".log");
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

void OutputLogs::rotate(const QString &id) const
{
    const QString path = pathFor(id);
    static_cast<void>(platform::rotateLog(path.toStdString(), QString(path + u".1").toStdString(),
                                          std::uint64_t(rotateAtBytes)));
}

}  // namespace wardix::supervision
