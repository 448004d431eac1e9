/*
 * Keeps each secret in a file of its own below the data folder and turns the platform layer's
 * failures into messages for the operator. Storing makes the folder first, then saves; reading
 * tells a missing file apart from one that cannot be read. Nothing is cached, so each call works
 * on the files as they are.
 */
#include "supervision/secret_folder.h"

#include "catalogue/result_text.h"
#include "platform/log_files.h"
#include "platform/secret_files.h"
#include "platform/state_files.h"

#include <QDir>

#include <system_error>

namespace wardix::supervision {

SecretFolder::SecretFolder(const QString &dataDirectory) : folder(QDir(dataDirectory).filePath(QStringLiteral("secrets")))
{
}

QString SecretFolder::pathFor(const QString &fileName) const
{
    return QDir(folder).filePath(fileName);
}

Result<void> SecretFolder::store(const QString &fileName, const QString &secret) const
{
    // An empty secret is never saved as such, so after a successful store of one, read has no
    // empty text to hand back.
    if (secret.isEmpty())
        return forget(fileName);
    const Result<void> folderMade = platform::makeOwnerOnlyFolder(catalogue::toPlatformText(folder));
    if (!folderMade.ok())
        return failureWith(QStringLiteral("cannot make the secrets folder: %1").arg(messageText(folderMade)));
    const Result<void> saved =
        platform::saveSecret(catalogue::toPlatformText(pathFor(fileName)), catalogue::toPlatformText(secret));
    if (!saved.ok())
        return failureWith(QStringLiteral("cannot write secrets/%1: %2").arg(fileName, messageText(saved)));
    return {};
}

Result<std::optional<QString>> SecretFolder::read(const QString &fileName) const
{
    const Result<std::string> loaded = platform::loadSecret(catalogue::toPlatformText(pathFor(fileName)));
    if (loaded.ok())
        return std::optional<QString>(catalogue::fromPlatformText(loaded.value()));
    // A missing file is a success with an empty optional, so callers must check both the Result
    // and the optional before they use the secret.
    if (loaded.code() == std::errc::no_such_file_or_directory)
        return std::optional<QString>();
    return failureWith(QStringLiteral("cannot read secrets/%1: %2").arg(fileName, messageText(loaded)));
}

Result<void> SecretFolder::forget(const QString &fileName) const
{
    const Result<void> removed = platform::removeStateFile(catalogue::toPlatformText(pathFor(fileName)));
    if (!removed.ok())
        return failureWith(QStringLiteral("cannot remove secrets/%1: %2").arg(fileName, messageText(removed)));
    return {};
}

}  // namespace wardix::supervision
