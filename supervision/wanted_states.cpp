/*
 * Turns the list of wanted server IDs into text lines and back: load reads the file and gives its
 * bytes to parse, save gives the bytes of serialized to writeStateFile, and neither parse nor
 * serialized touches the disk.
 */
#include "supervision/wanted_states.h"

#include "supervision/record_text.h"

#include <QDir>

namespace wardix::supervision {

namespace {

constexpr auto VersionMarker = "v1 ";

}  // namespace

WantedStates::WantedStates(const QString &dataDirectory)
    : filePath(QDir(dataDirectory).filePath(QString::fromLatin1(FileName)))
{
}

QStringList WantedStates::load() const
{
    return parse(readStateFile(filePath));
}

Result<> WantedStates::save(const QStringList &ids) const
{
    return writeStateFile(filePath, serialized(ids));
}

QStringList WantedStates::parse(const QByteArray &content)
{
    QStringList ids;
    for (const QByteArray &line : content.split('\n')) {
        const QByteArray field = line.trimmed();
        // The empty piece after the last newline has no marker either, so it is skipped here as a
        // damaged line is.
        if (!field.startsWith(VersionMarker))
            continue;
        if (const std::optional<QString> id = textOfRecord(field.mid(qsizetype(qstrlen(VersionMarker)))))
            ids << *id;
    }
    return ids;
}

QByteArray WantedStates::serialized(const QStringList &ids)
{
    QByteArray content;
    for (const QString &id : ids)
        content += VersionMarker + recordText(id) + '\n';
    return content;
}

}  // namespace wardix::supervision
