#include "supervision/run_records.h"

#include "supervision/record_text.h"

#include <QDir>

#include <algorithm>
#include <optional>

namespace wardix::supervision {

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr auto VersionMarker = "v2";
constexpr auto RunningWord = "running";
constexpr auto StoppingWord = "stopping";
// The last millisecond the system clock can hold (in 2262 with nanoseconds):
// a later one would overflow it.
constexpr qint64 LastTimeMs = std::chrono::duration_cast<milliseconds>(system_clock::duration::max()).count();

QByteArray timeField(system_clock::time_point when)
{
    return QByteArray::number(qint64(std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count()));
}

std::optional<system_clock::time_point> timeOf(const QByteArray &field)
{
    bool ok = false;
    const qint64 ms = field.toLongLong(&ok);
    if (!ok || ms < 0 || ms > LastTimeMs)
        return std::nullopt;
    return system_clock::time_point(milliseconds(ms));
}

std::optional<int> pidOf(const QByteArray &field)
{
    bool ok = false;
    const int pid = field.toInt(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

std::optional<std::uint64_t> ticksOf(const QByteArray &field)
{
    bool ok = false;
    const qulonglong ticks = field.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ticks;
}

std::optional<RunRecord::State> stateOf(const QByteArray &field)
{
    if (field == RunningWord)
        return RunRecord::State::Running;
    if (field == StoppingWord)
        return RunRecord::State::Stopping;
    return std::nullopt;
}

// v2 <state> <pid> <ticks> <boot> <startedMs> <deadlineMs> <id>
std::optional<RunRecord> parseCurrent(const QList<QByteArray> &fields)
{
    if (fields.size() != 8)
        return std::nullopt;
    const auto state = stateOf(fields[1]);
    const auto pid = pidOf(fields[2]);
    const auto ticks = ticksOf(fields[3]);
    const auto boot = textOfRecord(fields[4]);
    const auto started = timeOf(fields[5]);
    const auto deadline = timeOf(fields[6]);
    const auto id = textOfRecord(fields[7]);
    if (!state || !pid || !ticks || !boot || !started || !deadline || !id)
        return std::nullopt;
    return RunRecord{*id, {*pid, *ticks, boot->toStdString(), *started}, *state, *deadline};
}

// <pid> <ticks> <startedMs> <id> <program>, as the first release wrote it.
std::optional<RunRecord> parseFirst(const QList<QByteArray> &fields)
{
    if (fields.size() != 5)
        return std::nullopt;
    const auto pid = pidOf(fields[0]);
    const auto ticks = ticksOf(fields[1]);
    const auto started = timeOf(fields[2]);
    const auto id = percentDecoded(fields[3]);
    if (!pid || !ticks || !started || !id)
        return std::nullopt;
    return RunRecord{*id, {*pid, *ticks, {}, *started}, RunRecord::State::Running, {}};
}

std::optional<RunRecord> parseLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    return fields.value(0) == VersionMarker ? parseCurrent(fields) : parseFirst(fields);
}

}  // namespace

RunRecords::RunRecords(const QString &dataDirectory)
    : filePath(QDir(dataDirectory).filePath(QString::fromLatin1(FileName)))
{
}

QList<RunRecord> RunRecords::load() const
{
    return parse(readStateFile(filePath));
}

Result<> RunRecords::save(const QList<RunRecord> &records) const
{
    return writeStateFile(filePath, serialized(records));
}

QList<RunRecord> RunRecords::parse(const QByteArray &content)
{
    QList<RunRecord> records;
    for (const QByteArray &line : content.split('\n')) {
        if (const std::optional<RunRecord> record = parseLine(line.trimmed()))
            records.append(*record);
    }
    return records;
}

QByteArray RunRecords::serialized(const QList<RunRecord> &records)
{
    QByteArray content;
    for (const RunRecord &r : records) {
        const QList<QByteArray> fields = {
            VersionMarker,
            r.state == RunRecord::State::Stopping ? StoppingWord : RunningWord,
            QByteArray::number(r.process.pid),
            QByteArray::number(qulonglong(r.process.startTicks)),
            recordText(QString::fromStdString(r.process.bootId)),
            timeField(r.process.started),
            timeField(r.stopDeadline),
            recordText(r.id),
        };
        content += fields.join(' ') + '\n';
    }
    return content;
}

}  // namespace wardix::supervision
