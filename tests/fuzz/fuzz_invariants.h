#pragma once

// What must hold for any input to the parsers. Shared by the libFuzzer
// targets and by fuzz_regression_test, so a saved input is judged by exactly
// the checks that found it. Each check returns an empty string when all holds,
// else what broke.

#include "catalogue/id_bytes.h"
#include "catalogue/id_list_file.h"
#include "control/request.h"
#include "platform/command_line_posix.h"
#include "supervision/run_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace wardix::fuzz {

// What a fuzz target does with a check's answer: a broken invariant is a crash
// for libFuzzer, which then keeps the input.
inline int stopIfBroken(const char *invariant, const std::string &broken)
{
    if (!broken.empty()) {
        std::fprintf(stderr, "%s invariant broken: %s\n", invariant, broken.c_str());
        std::abort();
    }
    return 0;
}

inline std::string quoteForShow(const QString &text)
{
    return '"' + text.toStdString() + '"';
}

inline std::string quoteForShow(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        static const char hex[] = "0123456789abcdef";
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += char(c);
    }
    return out + '"';
}

// Line splitting done another way (normalize every line end to LF, then split),
// so that a fault in IdListFile::parse does not hide in its own reflection.
// The lines stay bytes: what parse makes of them must write back as these.
inline QList<QByteArray> referenceIdLines(const QByteArray &content)
{
    QByteArray normalized = content;
    normalized.replace("\r\n", "\n");
    normalized.replace('\r', '\n');
    QList<QByteArray> pieces = normalized.split('\n');
    // A final line end closes the last line; it does not open an empty one.
    if (normalized.isEmpty() || normalized.endsWith('\n'))
        pieces.removeLast();
    return pieces;
}

inline std::string checkIdListParse(const QByteArray &content)
{
    using catalogue::IdListFile;
    const QStringList lines = IdListFile::parse(content);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QLatin1Char('\r')) || lines[i].contains(QLatin1Char('\n')))
            return "line " + std::to_string(i + 1) + " holds a line end: " + quoteForShow(lines[i]);
    }

    const QList<QByteArray> expected = referenceIdLines(content);
    if (lines.size() != expected.size()) {
        return "parse gave " + std::to_string(lines.size()) + " lines, the reference split " +
               std::to_string(expected.size());
    }
    // Bytes, not decoded text: two lines that differ only in bytes that are no
    // text must stay two IDs, and a rewrite must not change either.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray written = catalogue::idToBytes(lines[i]);
        if (written != expected[i])
            return "line " + std::to_string(i + 1) + " " + quoteForShow(expected[i].toStdString()) +
                   " is written back as " + quoteForShow(written.toStdString());
    }

    // What IdListFile::rewriteWithout writes for these lines must load back as the same lines.
    QByteArray rewritten;
    for (const QString &line : lines)
        rewritten += catalogue::idToBytes(line) + "\r\n";
    const QStringList reloaded = IdListFile::parse(rewritten);
    if (reloaded != lines) {
        for (qsizetype i = 0; i < qMin(lines.size(), reloaded.size()); ++i) {
            if (reloaded[i] != lines[i])
                return "line " + std::to_string(i + 1) + " changed on rewrite: " + quoteForShow(lines[i]) +
                       " came back as " + quoteForShow(reloaded[i]);
        }
        return std::to_string(lines.size()) + " lines came back as " + std::to_string(reloaded.size());
    }
    return {};
}

inline std::string singleQuoted(const std::string &argument)
{
    std::string out = "'";
    for (const char c : argument)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string doubleQuoted(const std::string &argument)
{
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Blanks as splitCommandLine knows them; a line without quotes or backslashes
// must split exactly like this.
inline std::vector<std::string> splitAtBlanks(const std::string &line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

inline std::string describeArguments(const std::vector<std::string> &arguments)
{
    std::string out = "[";
    for (const std::string &argument : arguments)
        out += (out.size() > 1 ? ", " : "") + quoteForShow(argument);
    return out + "]";
}

inline std::string checkCommandLineSplit(const std::string &line)
{
    using platform::splitCommandLine;
    const auto result = splitCommandLine(line);
    const bool hasNul = line.find('\0') != std::string::npos;

    if (!result.ok()) {
        // Only a NUL or an open quote can make a line fail.
        if (!hasNul && line.find_first_of("'\"") == std::string::npos)
            return "a line without NUL or quotes failed: " + result.message();
        return {};
    }
    const std::vector<std::string> &arguments = result.value();
    if (hasNul)
        return "a line with a NUL byte was accepted";
    for (const std::string &argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return "an argument holds a NUL byte";
    }

    if (line.find_first_of("'\"\\") == std::string::npos && arguments != splitAtBlanks(line))
        return "a line without quotes or backslashes split as " + describeArguments(arguments);

    // Quoting every argument either way and splitting again must give them back.
    struct Quoting {
        const char *name;
        std::string (*quote)(const std::string &);
    };
    const Quoting quotings[] = {{"single", singleQuoted}, {"double", doubleQuoted}};
    for (const Quoting &quoting : quotings) {
        std::string requoted;
        for (const std::string &argument : arguments)
            requoted += (requoted.empty() ? "" : " ") + quoting.quote(argument);
        const auto again = splitCommandLine(requoted);
        if (!again.ok())
            return std::string(quoting.name) + "-quoted arguments failed to split: " + again.message();
        if (again.value() != arguments) {
            return std::string(quoting.name) + "-quoted " + describeArguments(arguments) + " split as " +
                   describeArguments(again.value());
        }
    }
    return {};
}

inline std::string describeRunRecord(const supervision::RunRecord &r)
{
    const auto ms = [](std::chrono::system_clock::time_point when) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    };
    return quoteForShow(r.id) + " state " + std::to_string(int(r.state)) + " pid " + std::to_string(r.process.pid) +
           " ticks " + std::to_string(r.process.startTicks) + " boot " + quoteForShow(r.process.bootId) +
           " started " + ms(r.process.started) + " deadline " + ms(r.deadline);
}

inline bool sameRunRecord(const supervision::RunRecord &a, const supervision::RunRecord &b)
{
    return a.id == b.id && a.state == b.state && a.after == b.after && a.deadline == b.deadline && a.process.pid == b.process.pid &&
           a.process.startTicks == b.process.startTicks && a.process.bootId == b.process.bootId &&
           a.process.started == b.process.started;
}

// Never a crash; what is saved is one printable ASCII line a record, and
// loads back as the same records.
inline std::string checkRunRecords(const QByteArray &content)
{
    using supervision::RunRecords;
    const QList<supervision::RunRecord> records = RunRecords::parse(content);
    if (records.size() > content.count('\n') + 1)
        return std::to_string(records.size()) + " records from " + std::to_string(content.count('\n') + 1) + " lines";
    for (const supervision::RunRecord &r : records) {
        if (r.process.pid <= 0)
            return "a record with pid " + std::to_string(r.process.pid);
    }

    const QByteArray saved = RunRecords::serialized(records);
    if (saved.count('\n') != records.size() || (!saved.isEmpty() && !saved.endsWith('\n')))
        return std::to_string(records.size()) + " records saved as " + std::to_string(saved.count('\n')) + " lines";
    for (const char c : saved) {
        if (c != '\n' && (c < ' ' || c > '~'))
            return "saved as a byte that is not printable ASCII: " + quoteForShow(saved.toStdString());
    }

    const QList<supervision::RunRecord> reloaded = RunRecords::parse(saved);
    if (reloaded.size() != records.size())
        return std::to_string(records.size()) + " records came back as " + std::to_string(reloaded.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!sameRunRecord(records[i], reloaded[i]))
            return "record " + std::to_string(i + 1) + " " + describeRunRecord(records[i]) + " came back as " +
                   describeRunRecord(reloaded[i]);
    }
    return {};
}

// A request line as the keeper reads it: never a crash; one that is taken is
// written again as one line that reads back as the same request.
inline std::string checkRequestDecode(const QByteArray &line)
{
    using control::Request;
    const Result<Request> request = Request::decode(line);
    if (!request.ok())
        return request.message().empty() ? "refused without a reason" : std::string();
    const QByteArray again = request.value().encode();
    if (again.count('\n') != 1 || !again.endsWith('\n'))
        return "written again as " + quoteForShow(again.toStdString());
    const Result<Request> reread = Request::decode(again.chopped(1));
    if (!reread.ok())
        return "its own encoding is refused: " + reread.message();
    const Request &a = request.value();
    const Request &b = reread.value();
    if (a.command != b.command || a.ids != b.ids || a.all != b.all || a.wait != b.wait || a.id != b.id
        || a.program != b.program || a.commandLine != b.commandLine || a.setting != b.setting || a.value != b.value
        || a.line != b.line)
        return "came back changed: " + quoteForShow(again.toStdString());
    return {};
}

}  // namespace wardix::fuzz
