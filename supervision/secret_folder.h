#pragma once

#include "platform/result.h"

#include <QString>

#include <optional>

namespace wardix::supervision {

// The folder secrets/ in the data folder, where only the user can read what
// is kept (platform/secret_files.h): secrets by file name, never in the
// settings file, never in a message.
class SecretFolder {
public:
    explicit SecretFolder(const QString &dataDirectory);

    // Stores the secret under fileName; an empty one removes it.
    Result<void> store(const QString &fileName, const QString &secret) const;
    // The secret under fileName; nothing when none is stored.
    Result<std::optional<QString>> read(const QString &fileName) const;
    Result<void> forget(const QString &fileName) const;

private:
    QString pathFor(const QString &fileName) const;

    QString folder;
};

}  // namespace wardix::supervision
