#include "supervision/log_follower.h"

#include "catalogue/id_bytes.h"
#include "catalogue/result_text.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>

namespace wardix::supervision {

namespace {

constexpr qsizetype TailBytes = 64;
constexpr qint64 ChunkBytes = 64 * 1024;

// Why the log cannot be read; empty when it only is not there yet.
QString openProblem(const QFile &log)
{
    std::error_code error;
    static_cast<void>(std::filesystem::status(catalogue::toPlatformPath(log.fileName()), error));
    if (error == std::errc::no_such_file_or_directory)
        return QString();
    return QStringLiteral("Cannot open the log %1: %2")
        .arg(QDir::toNativeSeparators(log.fileName()),
             error ? catalogue::fromPlatformText(error.message()) : log.errorString());
}

// Where the first line that begins in the last bytes of file starts (its
// middle when none begins there), and the bytes just before that place.
qint64 lastLinesStart(QFile &file, qint64 bytes, QByteArray &before)
{
    const qint64 size = file.size();
    if (size <= bytes)
        return 0;
    const qint64 from = size - bytes;
    const qint64 lookFrom = std::max<qint64>(0, from - TailBytes);
    if (!file.seek(lookFrom))
        return from;
    const QByteArray seen = file.read(size - lookFrom);
    const qsizetype lineEnd = seen.indexOf('\n', from - lookFrom - 1);
    const qint64 lineStart = lookFrom + lineEnd + 1;
    const qint64 start = lineEnd < 0 || lineStart >= lookFrom + seen.size() ? from : lineStart;
    before = seen.left(start - lookFrom).right(TailBytes);
    return start;
}

}  // namespace

LogFollower::LogFollower(const QString &path, qint64 backlog, QObject *parent)
    : QObject(parent), path(path), backlog(backlog)
{
    timer.setInterval(Interval);
    connect(&timer, &QTimer::timeout, this, [this] { static_cast<void>(readNew()); });
}

void LogFollower::follow()
{
    timer.start();
}

// A rotation copies the log to <log>.1 and empties it in place: once the log
// has been emptied, the rest of what followed the place left is in that copy,
// and the log itself is read again from its start.
Result<bool> LogFollower::readNew()
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        const QString problem = openProblem(log);
        if (problem.isEmpty())
            return false;
        return failureWith(problem);
    }
    if (!begun) {
        begun = true;
        beginAtBacklog(log);
    } else if (emptiedSince(log)) {
        QFile older(path + QStringLiteral(".1"));
        if (older.open(QIODevice::ReadOnly) && older.size() > position)
            emitFrom(older, position);
        position = 0;
        tail.clear();
    }
    position = emitFrom(log, position);
    return true;
}

void LogFollower::beginAtBacklog(QFile &log)
{
    if (backlog == WholeLog)
        return;
    // A log rotated a moment ago holds few lines: the last ones are in the older part.
    if (const qint64 shortBy = backlog - log.size(); shortBy > 0) {
        QFile older(path + QStringLiteral(".1"));
        QByteArray unused;
        if (older.open(QIODevice::ReadOnly))
            emitFrom(older, lastLinesStart(older, shortBy, unused));
    }
    tail.clear();
    position = lastLinesStart(log, backlog, tail);
}

qint64 LogFollower::emitFrom(QFile &file, qint64 from)
{
    file.seek(from);
    for (QByteArray chunk; !(chunk = file.read(ChunkBytes)).isEmpty(); from += chunk.size()) {
        tail = QByteArray(tail + chunk).right(TailBytes);
        Q_EMIT output(chunk);
    }
    return from;
}

// Whether the log was emptied since it was read up to position: it is
// shorter, or holds other bytes just before position than those read there.
bool LogFollower::emptiedSince(QFile &log) const
{
    if (log.size() < position)
        return true;
    return log.seek(position - tail.size()) && log.read(tail.size()) != tail;
}

}  // namespace wardix::supervision
