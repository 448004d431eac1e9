#pragma once

#include "catalogue/result_text.h"

#include <QDateTime>
#include <QString>

class QLocale;

namespace wardix::supervision {

// The separators and designators of the operator's regional settings.
struct LogSymbols {
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    QString am = QStringLiteral("AM");
    QString pm = QStringLiteral("PM");

    static LogSymbols fromLocale(const QLocale &locale);
};

// restart.log: one appended line per automatic restart.
class RestartLog {
public:
    static constexpr auto FileName = "restart.log";

    RestartLog(const QString &directory, LogSymbols symbols);
    const QString &path() const { return filePath; }

    // Date and time of day both from the one instant when, so they never
    // straddle midnight.
    Result<> append(const QString &id, const QDateTime &when) const;
    // A restart on the server's daily schedule, in a line of its own kind.
    Result<> appendScheduled(const QString &id, const QDateTime &when) const;
    // A restart whose start failed, in a line of its own kind.
    Result<> appendFailed(const QString &id, const QDateTime &when) const;
    // A restart of a server that stayed over its memory limit, in a line of its own kind.
    Result<> appendOverMemory(const QString &id, const QDateTime &when) const;

    // "Restarting: Program with ID <id> (m/d/yyyy) (h:nn AM)", without line end;
    // "Scheduled restart: ..." for appendScheduled, "Restart failed: ..." for appendFailed,
    // "Memory limit restart: ..." for appendOverMemory.
    static QString line(const QString &id, const QDateTime &when, const LogSymbols &symbols,
                        const char *cause = "Restarting");

private:
    Result<> appendLine(const QString &text) const;

    QString filePath;
    LogSymbols symbols;
};

}  // namespace wardix::supervision
