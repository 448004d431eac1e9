/*
 * Turns the list of server records into the text of the state file and back. Saving writes each
 * record as one line of nine fields in the newest format; loading cuts the content into lines and
 * picks a parser for each by its first field. A parser turns words, numbers, times and escaped
 * texts into values, and gives up the whole line if one of them does not fit.
 */
#include "supervision/run_records.h"

#include "supervision/record_text.h"

#include <QDir>

#include <algorithm>
#include <optional>

namespace wardix::supervision {

namespace {

constexpr auto VersionMarker = "v3";
constexpr auto Version2Marker = "v2";

// The value is a plain int so that one type serves the tables of three enums; valueOf casts it
// back to the enum its caller names.
struct Word {
    const char *text;
    int value;
};
constexpr Word StateWords[] = {{"running", int(RunRecord::State::Running)},
                               {"stopping", int(RunRecord::State::Stopping)},
                               {"pending", int(RunRecord::State::Pending)},
                               {"preparing", int(RunRecord::State::Preparing)}};
constexpr Word AfterWords[] = {{"stay", int(AfterStop::StayStopped)},
                               {"start", int(AfterStop::Start)},
                               {"crash", int(AfterStop::RestartAsCrash)},
                               {"memory", int(AfterStop::RestartOverMemory)}};
// Some words also stand in AfterWords with another meaning: "start" is AfterStop::Start there and
// AfterPrepare::Start here, so the state must be known before the word can be read.
constexpr Word ThenWords[] = {{"start", int(AfterPrepare::Start)},
                              {"restart", int(AfterPrepare::Restart)},
                              {"crash", int(AfterPrepare::RestartAsCrash)},
                              {"memory", int(AfterPrepare::RestartOverMemory)},
                              {"stay", int(AfterPrepare::StayStopped)},
                              {"anew", int(AfterPrepare::StartAnew)}};

template <typename T, std::size_t N>
std::optional<T> valueOf(const Word (&words)[N], const QByteArray &field)
{
    for (const Word &word : words) {
        if (field == word.text)
            return T(word.value);
    }
    return std::nullopt;
}

template <typename T, std::size_t N>
QByteArray wordOf(const Word (&words)[N], T value)
{
    for (const Word &word : words) {
        if (word.value == int(value))
            return word.text;
    }
    // A value that has no entry is written as the table's first word, so a new enum value needs
    // its entry or it loads as a different one.
    return words[0].text;
}

std::optional<int> pidOf(const QByteArray &field, bool zeroAllowed = false)
{
    bool ok = false;
    const int pid = field.toInt(&ok);
    if (!ok || pid < 0 || (pid == 0 && !zeroAllowed))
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

// v3 <state> <after> <pid> <ticks> <boot> <startedMs> <deadlineMs> <id>, or
// v2 without <after>.
std::optional<RunRecord> parseVersioned(QList<QByteArray> fields)
{
    if (fields.value(0) == Version2Marker) {
        if (fields.size() != 8)
            return std::nullopt;
        // With "stay" put in at index 2, the eight fields become nine and both versions share the
        // indexes below.
        fields.insert(2, "stay");
    }
    if (fields.size() != 9)
        return std::nullopt;
    const auto state = valueOf<RunRecord::State>(StateWords, fields[1]);
    const bool preparing = state == RunRecord::State::Preparing;
    // Field 2 is looked up in one table only; the other result gets its default, so that the check
    // below does not reject the line for it. "preparing" with "crash" gives then = RestartAsCrash
    // and leaves after at StayStopped.
    const auto after = preparing ? std::optional(AfterStop::StayStopped) : valueOf<AfterStop>(AfterWords, fields[2]);
    const auto then = preparing ? valueOf<AfterPrepare>(ThenWords, fields[2]) : std::optional(AfterPrepare::Start);
    const auto pid = pidOf(fields[3], state == RunRecord::State::Pending);
    const auto ticks = ticksOf(fields[4]);
    const auto boot = textOfRecord(fields[5]);
    const auto started = timeOfRecord(fields[6]);
    const auto deadline = timeOfRecord(fields[7]);
    const auto id = textOfRecord(fields[8]);
    // Everything is checked before anything is dereferenced, so one bad field costs the line and
    // no half-filled record comes out.
    if (!state || !after || !then || !pid || !ticks || !boot || !started || !deadline || !id)
        return std::nullopt;
    return RunRecord{*id, {*pid, *ticks, boot->toStdString(), *started}, *state, *deadline, *after, *then};
}

// <pid> <ticks> <startedMs> <id> <program>, as the first release wrote it.
std::optional<RunRecord> parseFirst(const QList<QByteArray> &fields)
{
    if (fields.size() != 5)
        return std::nullopt;
    const auto pid = pidOf(fields[0]);
    const auto ticks = ticksOf(fields[1]);
    const auto started = timeOfRecord(fields[2]);
    const auto id = percentDecoded(fields[3]);
    if (!pid || !ticks || !started || !id)
        return std::nullopt;
    return RunRecord{*id, {*pid, *ticks, {}, *started}, RunRecord::State::Running, {}};
}

std::optional<RunRecord> parseLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray &marker = fields.value(0);
    // The oldest format starts with a pid, so an unknown marker such as "v4" also goes to
    // parseFirst and is refused there, by the field count or by pidOf.
    return marker == VersionMarker || marker == Version2Marker ? parseVersioned(fields) : parseFirst(fields);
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
        // The empty piece after the last line end has one empty field, which parseFirst refuses.
        // Records with the same ID are all kept, in file order.
        if (const std::optional<RunRecord> record = parseLine(line.trimmed()))
            records.append(*record);
    }
    return records;
}

QByteArray RunRecords::serialized(const QList<RunRecord> &records)
{
    QByteArray content;
    for (const RunRecord &r : records) {
        // The order must match the indexes that parseVersioned reads. A negative pid is written as
        // 0, which loads again only for a pending record.
        const QList<QByteArray> fields = {
            VersionMarker,
            wordOf(StateWords, r.state),
            r.state == RunRecord::State::Preparing ? wordOf(ThenWords, r.then) : wordOf(AfterWords, r.after),
            QByteArray::number(std::max(r.process.pid, 0)),
            QByteArray::number(qulonglong(r.process.startTicks)),
            recordText(QString::fromStdString(r.process.bootId)),
            recordTime(r.process.started),
            recordTime(r.deadline),
            recordText(r.id),
        };
        content += fields.join(' ') + '\n';
    }
    return content;
}

}  // namespace wardix::supervision
