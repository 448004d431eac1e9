#include "catalogue/id_list_file.h"

#include "catalogue/id_bytes.h"
#include "catalogue/id_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace wardix::catalogue {

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

QString describe(const QFileDevice &file, const QString &action)
{
    return QStringLiteral("Cannot %1 %2: %3").arg(action, QDir::toNativeSeparators(file.fileName()), file.errorString());
}

// QSaveFile first creates a temporary file beside the list. When the folder
// refuses that, its error reads as if the list itself could not be opened,
// though the list may be perfectly writable.
QString describeOpenForRewrite(const QSaveFile &file)
{
    const QFileInfo list(file.fileName());
    if (list.exists() && !(list.isFile() && list.isWritable()))
        return describe(file, QStringLiteral("open"));
    return QStringLiteral("Cannot rewrite %1: the folder %2 does not allow creating the temporary file "
                          "the new list is written to first (%3)")
        .arg(QDir::toNativeSeparators(list.filePath()), QDir::toNativeSeparators(list.absolutePath()),
             file.errorString());
}

}  // namespace

IdListFile::IdListFile(const QString &directory) : filePath(QDir(directory).filePath(QString::fromLatin1(FileName))) {}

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
        if (c == '\r' && i + 1 < size && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(idFromBytes(QByteArrayView(content).sliced(start)));
    return lines;
}

Result<> IdListFile::readLines(QStringList &lines) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failureWith(describe(file, QStringLiteral("open")));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failureWith(describe(file, QStringLiteral("read")));
    lines = parse(content);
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
    QByteArray content;
    if (QFile existing(filePath); existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return failureWith(describe(existing, QStringLiteral("open")));
        content = existing.readAll();
        if (existing.error() != QFileDevice::NoError)
            return failureWith(describe(existing, QStringLiteral("read")));
    }
    // A hand-edited file may end without a line end; finish that line first.
    if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
        content += LineEnd;
    content += idToBytes(id) + LineEnd;
    // Replaced whole, not appended to: a kill can cut even one write() short
    // at a page boundary, which would leave a torn last line.
    return replaceWith(content);
}

Result<> IdListFile::rewriteWithout(const QStringList &listed, const QString &idToDrop) const
{
    QStringList kept;
    for (const QString &id : listed) {
        if (id != idToDrop)
            kept.append(id);
    }

    if (QFile::exists(filePath)) {
        QStringList current;
        const Result<> read = readLines(current);
        if (!read.ok())
            return read;
        for (qsizetype i = MaxServers; i < current.size(); ++i) {
            if (current[i] != idToDrop)
                kept.append(current[i]);
        }
    }

    QByteArray content;
    for (const QString &id : kept)
        content += idToBytes(id) + LineEnd;
    return replaceWith(content);
}

Result<> IdListFile::replaceWith(const QByteArray &content) const
{
    // Written beside the old file and renamed over it, so a crash or a full
    // disk leaves the old list or the new one, never a part.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return failureWith(describeOpenForRewrite(file));
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return failureWith(describe(file, QStringLiteral("write")));
    }
    if (!file.commit())
        return failureWith(describe(file, QStringLiteral("write")));
    return {};
}

}  // namespace wardix::catalogue
