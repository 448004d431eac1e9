#pragma once

#include "catalogue/result_text.h"

#include <QString>

namespace wardix::catalogue {

// Where Wardix keeps IDVAL.DAT, restart.log and any later state files. The
// settings store is not part of it.
class DataFolder {
public:
    static constexpr auto PortableMarker = "portable";

    // The executable's own folder when it already holds IDVAL.DAT or a file
    // named "portable" (the portable layout), otherwise perUserFolder. Looks
    // only; nothing is created or moved.
    static QString choose(const QString &executableFolder, const QString &perUserFolder);

    // Creates folder, and its parents, when it is missing, and checks it as
    // checkPrivate does.
    static Result<> create(const QString &folder);
    // Refuses a folder that another user could plant files in: the state
    // files there decide which processes Wardix starts and stops.
    static Result<> checkPrivate(const QString &folder);
};

}  // namespace wardix::catalogue
