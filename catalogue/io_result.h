#pragma once

#include <QString>

namespace wardix::catalogue {

// Outcome of a file or store operation: success, or a message a person can read.
class IoResult {
public:
    static IoResult success() { return IoResult(QString()); }
    static IoResult failure(const QString &message) { return IoResult(message.isEmpty() ? QStringLiteral("unknown error") : message); }

    bool ok() const { return error.isEmpty(); }
    const QString &message() const { return error; }

private:
    explicit IoResult(QString message) : error(std::move(message)) {}
    QString error;
};

}  // namespace wardix::catalogue
