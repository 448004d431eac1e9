#pragma once

#include "platform/result.h"
#include "supervision/secret_folder.h"

#include <QString>

#include <optional>

namespace wardix::supervision {

// Each server's RCON password, in secrets/<ID>.rcon in the data folder.
class RconPasswords {
public:
    explicit RconPasswords(const QString &dataDirectory);

    // Stores id's password; an empty one removes it.
    Result<void> store(const QString &id, const QString &password) const;
    // id's password; nothing when none is stored.
    Result<std::optional<QString>> passwordOf(const QString &id) const;
    // The server is gone: so is its password.
    Result<void> forget(const QString &id) const;

private:
    SecretFolder secrets;
};

}  // namespace wardix::supervision
