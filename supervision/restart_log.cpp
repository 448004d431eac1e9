#include "supervision/restart_log.h"

#include "catalogue/id_bytes.h"

#include "platform/state_files.h"

#include <QDir>
#include <QLocale>

namespace wardix::supervision {

namespace {

// The first character of a format that is neither letter nor digit. Blanks
// and quotes only set fields apart ("AP h:mm"), so they are passed over.
QString separatorIn(const QString &format, const QString &fallback)
{
    for (const QChar c : format) {
        if (!c.isLetterOrNumber() && !c.isSpace() && c != u'\'')
            return QString(c);
    }
    return fallback;
}

}  // namespace

LogSymbols LogSymbols::fromLocale(const QLocale &locale)
{
    LogSymbols symbols;
    // The C locale's own formats ("d MMM yyyy") have no date separator to speak of.
    if (locale.language() == QLocale::C)
        return symbols;
    symbols.dateSeparator = separatorIn(locale.dateFormat(QLocale::ShortFormat), symbols.dateSeparator);
    symbols.timeSeparator = separatorIn(locale.timeFormat(QLocale::ShortFormat), symbols.timeSeparator);
    if (!locale.amText().isEmpty())
        symbols.am = locale.amText();
    if (!locale.pmText().isEmpty())
        symbols.pm = locale.pmText();
    return symbols;
}

RestartLog::RestartLog(const QString &directory, LogSymbols symbols)
    : filePath(QDir(directory).filePath(QString::fromLatin1(FileName))), symbols(std::move(symbols))
{
}

QString RestartLog::line(const QString &id, const QDateTime &when, const LogSymbols &symbols, const char *cause)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const QString dateText = QString::number(d.month()) + symbols.dateSeparator + QString::number(d.day()) +
                             symbols.dateSeparator + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
    const QString timeText = QString::number(hour12) + symbols.timeSeparator +
                             QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0')) + u' ' +
                             (t.hour() < 12 ? symbols.am : symbols.pm);
    return QLatin1String(cause) + QStringLiteral(": Program with ID ") + id + QStringLiteral(" (") + dateText + QStringLiteral(") (") +
           timeText + u')';
}

Result<> RestartLog::append(const QString &id, const QDateTime &when) const
{
    return appendLine(line(id, when, symbols));
}

Result<> RestartLog::appendScheduled(const QString &id, const QDateTime &when) const
{
    return appendLine(line(id, when, symbols, "Scheduled restart"));
}

Result<> RestartLog::appendFailed(const QString &id, const QDateTime &when) const
{
    return appendLine(line(id, when, symbols, "Restart failed"));
}

Result<> RestartLog::appendOverMemory(const QString &id, const QDateTime &when) const
{
    return appendLine(line(id, when, symbols, "Memory limit restart"));
}

Result<> RestartLog::appendLine(const QString &text) const
{
    // Encoded as IDVAL.DAT is, so the ID is logged with the bytes it has there.
    const QByteArray record = catalogue::idToBytes(text) + QByteArrayLiteral("\r\n");
    // Cut back when the disk is full, so no torn line stays; a link there is refused.
    if (const Result<> appended = platform::appendToStateFile(filePath.toStdString(), record.toStdString());
        !appended.ok())
        return failureWith(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(filePath), messageText(appended)));
    return {};
}

}  // namespace wardix::supervision
