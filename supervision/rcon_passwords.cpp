#include "supervision/rcon_passwords.h"

#include "catalogue/result_text.h"
#include "platform/log_files.h"
#include "platform/secret_files.h"
#include "platform/state_files.h"
#include "supervision/server_file_names.h"

#include <QDir>

#include <system_error>

namespace wardix::supervision {

RconPasswords::RconPasswords(const QString &dataDirectory)
    : folder(QDir(dataDirectory).filePath(QStringLiteral("secrets")))
{
}

namespace {

QString fileNameFor(const QString &id)
{
    return serverFileStem(id) + QStringLiteral(".rcon");
}

}  // namespace

QString RconPasswords::pathFor(const QString &id) const
{
    return QDir(folder).filePath(fileNameFor(id));
}

Result<void> RconPasswords::store(const QString &id, const QString &password) const
{
    if (password.isEmpty())
        return forget(id);
    const Result<void> folderMade = platform::makeOwnerOnlyFolder(catalogue::toPlatformText(folder));
    if (!folderMade.ok())
        return failureWith(QStringLiteral("cannot make the secrets folder: %1").arg(messageText(folderMade)));
    const Result<void> saved = platform::saveSecret(catalogue::toPlatformText(pathFor(id)), catalogue::toPlatformText(password));
    if (!saved.ok())
        return failureWith(QStringLiteral("cannot write secrets/%1: %2")
                               .arg(fileNameFor(id), messageText(saved)));
    return {};
}

Result<std::optional<QString>> RconPasswords::passwordOf(const QString &id) const
{
    const Result<std::string> loaded = platform::loadSecret(catalogue::toPlatformText(pathFor(id)));
    if (loaded.ok())
        return std::optional<QString>(catalogue::fromPlatformText(loaded.value()));
    if (loaded.code() == std::errc::no_such_file_or_directory)
        return std::optional<QString>();
    return failureWith(QStringLiteral("cannot read secrets/%1: %2")
                           .arg(fileNameFor(id), messageText(loaded)));
}

Result<void> RconPasswords::forget(const QString &id) const
{
    const Result<void> removed = platform::removeStateFile(catalogue::toPlatformText(pathFor(id)));
    if (!removed.ok())
        return failureWith(QStringLiteral("cannot remove secrets/%1: %2")
                               .arg(fileNameFor(id), messageText(removed)));
    return {};
}

}  // namespace wardix::supervision
