#include "supervision/run_records.h"

#include "catalogue/result_text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace wardix::supervision {

namespace {

// Any text, lone surrogates included, as printable ASCII without blanks.
QByteArray encoded(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && u != '%')
            out += char(u);
        else
            out += '%' + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out;
}

std::optional<QString> decoded(const QByteArray &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += QChar(char16_t(uchar(field[i])));
            continue;
        }
        bool ok = false;
        const uint u = field.mid(i + 1, 4).toUInt(&ok, 16);
        if (!ok || i + 4 >= field.size())
            return std::nullopt;
        out += QChar(char16_t(u));
        i += 4;
    }
    return out;
}

std::optional<RunRecord> parse(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 5)
        return std::nullopt;
    bool pidOk = false, ticksOk = false, startedOk = false;
    RunRecord record;
    record.process.pid = fields[0].toInt(&pidOk);
    record.process.startTicks = fields[1].toULongLong(&ticksOk);
    const qint64 startedMs = fields[2].toLongLong(&startedOk);
    const std::optional<QString> id = decoded(fields[3]);
    if (!pidOk || !ticksOk || !startedOk || !id || record.process.pid <= 0)
        return std::nullopt;
    record.id = *id;
    record.process.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(startedMs));
    return record;
}

}  // namespace

RunRecords::RunRecords(const QString &dataDirectory)
    : filePath(QDir(dataDirectory).filePath(QString::fromLatin1(FileName)))
{
}

QList<RunRecord> RunRecords::load() const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<RunRecord> records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (const std::optional<RunRecord> record = parse(line.trimmed()))
            records.append(*record);
    }
    return records;
}

Result<> RunRecords::save(const QList<RunRecord> &records) const
{
    QByteArray content;
    for (const RunRecord &r : records) {
        const qint64 startedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(r.process.started.time_since_epoch()).count();
        content += QByteArray::number(r.process.pid) + ' ' + QByteArray::number(qulonglong(r.process.startTicks)) + ' ' +
                   QByteArray::number(startedMs) + ' ' + encoded(r.id) + " -\n";
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return failureWith(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(filePath), file.errorString()));
    return {};
}

}  // namespace wardix::supervision
