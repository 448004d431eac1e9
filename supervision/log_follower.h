#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QFile;

namespace wardix::supervision {

// Follows a server's output log as the server appends to it and the keeper
// rotates it (OutputLogs): every byte once and in order, also through a
// rotation, as long as the log is read at least once between two rotations.
class LogFollower : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Interval{250};
    static constexpr qint64 WholeLog = -1;

    // Begins with what the log holds now: all of it, or its last backlog
    // bytes from the first line that begins in them (taken from the older
    // part too when the log holds fewer).
    explicit LogFollower(const QString &path, qint64 backlog = WholeLog, QObject *parent = nullptr);

    // Emits what was added since the last read. Whether the log is there (not
    // yet before the server's first start), or why it cannot be opened.
    Result<bool> readNew();
    // Reads every Interval from now on; a log that cannot be read is tried again.
    void follow();

Q_SIGNALS:
    void output(const QByteArray &bytes);

private:
    void beginAtBacklog(QFile &log);
    // Emits file from there to its end, and returns where that end was.
    qint64 emitFrom(QFile &file, qint64 from);
    bool emptiedSince(QFile &log) const;

    QString path;
    qint64 backlog;
    bool begun = false;
    qint64 position = 0;
    // The last bytes read of the log, to tell it from one emptied and refilled.
    QByteArray tail;
    QTimer timer;
};

}  // namespace wardix::supervision
