#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wardix::supervision {

// Which servers the operator wants running: each from the operator's start
// until the operator's stop, across runs of the program and reboots of the
// machine. Kept in the data folder and written whole by a rename, one line
// a server: "v1 <id>", the ID written as the run records write it. A damaged
// line, or one of a later format, is passed over.
class WantedStates {
public:
    static constexpr auto FileName = "wanted.dat";

    explicit WantedStates(const QString &dataDirectory);

    // The IDs of the servers wanted running; none when there is no file.
    QStringList load() const;
    Result<> save(const QStringList &ids) const;

    static QStringList parse(const QByteArray &content);
    static QByteArray serialized(const QStringList &ids);

private:
    QString filePath;
};

}  // namespace wardix::supervision
