#pragma once

#include "catalogue/result_text.h"

#include "platform/state_files.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace wardix::catalogue {

// Keeps a second Wardix off a data folder one already uses: two copies would
// each rewrite IDVAL.DAT from their own memory and start every server twice.
class DataFolderLock {
public:
    static constexpr auto FileName = "wardix.lock";

    explicit DataFolderLock(const QString &folder);

    // Takes the folder for as long as this object lives. A lock left behind
    // by a copy that was killed is taken over. When another running copy holds
    // it, fails without writing anything.
    Result<> acquire();

private:
    Result<> refusal();

    QString folder;
    // What keeps the folder, whatever happens to the lock file; the file
    // tells who holds it.
    std::unique_ptr<platform::FolderClaim> claim;
    QLockFile lock;
};

}  // namespace wardix::catalogue
