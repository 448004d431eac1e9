/*
 * Reads and rewrites the ID list, a text file with one ID per line. Both changes follow the same
 * path: read the current bytes, build the complete new content in memory, then replace the file. A
 * failed read ends a change before anything is written. Loading stops at MaxServers IDs, but lines
 * past that limit stay in the file when it is rewritten.
 */
#include "catalogue/id_list_file.h"

#include "catalogue/id_bytes.h"
#include "catalogue/id_rules.h"

#include "platform/state_files.h"

#include <QDir>

namespace wardix::catalogue {

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

QString describe(const QString &path, const QString &action, const Result<> &failure)
{
    return QStringLiteral("Cannot %1 %2: %3").arg(action, QDir::toNativeSeparators(path), messageText(failure));
}

// The list's bytes; none when there is no list yet.
Result<QByteArray> readExisting(const QString &path)
{
    const Result<std::string> read = platform::readStateFile(path.toStdString());
    if (read.ok())
        return QByteArray::fromStdString(read.value());
    // Only a missing file counts as an empty list. Were other read errors treated so, append would
    // replace a full list with a single ID.
    if (read.code() == std::errc::no_such_file_or_directory)
        return QByteArray();
    return failureWith(describe(path, QStringLiteral("read"), Result<>(read.failure())));
}

}  // namespace

IdListFile::IdListFile(const QString &directory) : filePath(QDir(directory).filePath(QString::fromLatin1(FileName))) {}

// Accepts CR, LF and CRLF, even mixed in one file. Empty lines are kept as empty IDs, so "a\n\nb"
// gives three entries, while a final line end adds none.
QStringList IdListFile::parse(const QByteArray &content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(idFromBytes(QByteArrayView(content).sliced(start, i - start)));
        // Skips the LF of a CRLF, which would otherwise end a second, empty line.
        if (c == '\r' && i + 1 < size && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(idFromBytes(QByteArrayView(content).sliced(start)));
    return lines;
}

// Unlike readExisting, this reports a missing file as a failure. lines is left untouched when the
// read fails.
Result<> IdListFile::readLines(QStringList &lines) const
{
    const Result<std::string> content = platform::readStateFile(filePath.toStdString());
    if (!content.ok())
        return failureWith(describe(filePath, QStringLiteral("read"), content.failure()));
    lines = parse(QByteArray::fromStdString(content.value()));
    return {};
}

Result<QStringList> IdListFile::loadIds() const
{
    QStringList lines;
    if (const Result<> read = readLines(lines); !read.ok())
        return read.failure();
    return lines.mid(0, MaxServers);
}

Result<> IdListFile::append(const QString &id) const
{
    const Result<QByteArray> existing = readExisting(filePath);
    if (!existing.ok())
        return existing.failure();
    QByteArray content = existing.value();
    // A hand-edited file may end without a line end; finish that line first.
    if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
        content += LineEnd;
    // Earlier lines are carried over as raw bytes, never decoded, so their content and line ends
    // stay as they were.
    content += idToBytes(id) + LineEnd;
    // Replaced whole, not appended to: a kill can cut even one write() short
    // at a page boundary, which would leave a torn last line.
    return replaceWith(content);
}

// The result is listed followed by the file's lines past MaxServers, which loadIds never returned
// and which would otherwise be lost. Every copy of idToDrop goes, from both parts, and all line
// ends become CRLF.
Result<> IdListFile::rewriteWithout(const QStringList &listed, const QString &idToDrop) const
{
    QStringList kept;
    for (const QString &id : listed) {
        if (id != idToDrop)
            kept.append(id);
    }

    const Result<QByteArray> existing = readExisting(filePath);
    if (!existing.ok())
        return existing.failure();
    const QStringList current = parse(existing.value());
    // Does nothing when the file holds no more than MaxServers lines.
    for (qsizetype i = MaxServers; i < current.size(); ++i) {
        if (current[i] != idToDrop)
            kept.append(current[i]);
    }

    QByteArray content;
    for (const QString &id : kept)
        content += idToBytes(id) + LineEnd;
    return replaceWith(content);
}

Result<> IdListFile::replaceWith(const QByteArray &content) const
{
    if (const Result<> written = platform::replaceStateFile(filePath.toStdString(), content.toStdString()); !written.ok())
        return failureWith(describe(filePath, QStringLiteral("write"), written));
    return {};
}

}  // namespace wardix::catalogue
