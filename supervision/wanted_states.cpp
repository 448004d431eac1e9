#include "supervision/wanted_states.h"

#include "catalogue/result_text.h"
#include "supervision/record_text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

Result<> WantedStates::save(const QStringList &ids) const
{
    const QByteArray content = serialized(ids);
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return failureWith(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(filePath), file.errorString()));
    return {};
}

QStringList WantedStates::parse(const QByteArray &content)
{
    QStringList ids;
    for (const QByteArray &line : content.split('\n')) {
        const QByteArray field = line.trimmed();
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
