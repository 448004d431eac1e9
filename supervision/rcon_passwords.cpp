/*
 * Turns a server's ID into a file name and leaves the storing, reading and removing to
 * SecretFolder, whose failures are passed on unchanged.
 */
#include "supervision/rcon_passwords.h"

#include "supervision/server_file_names.h"

namespace wardix::supervision {

namespace {

// Store, passwordOf and forget all take the name from here, so they reach the same file for an ID.
QString fileNameFor(const QString &id)
{
    return serverFileStem(id) + QStringLiteral(".rcon");
}

}  // namespace

RconPasswords::RconPasswords(const QString &dataDirectory) : secrets(dataDirectory) {}

Result<void> RconPasswords::store(const QString &id, const QString &password) const
{
    return secrets.store(fileNameFor(id), password);
}

Result<std::optional<QString>> RconPasswords::passwordOf(const QString &id) const
{
    return secrets.read(fileNameFor(id));
}

Result<void> RconPasswords::forget(const QString &id) const
{
    return secrets.forget(fileNameFor(id));
}

}  // namespace wardix::supervision
