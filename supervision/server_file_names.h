#pragma once

#include <QString>

namespace wardix::supervision {

// A server's ID as the name of a file of its own (its log, its console), less
// any extension: letters, digits, '-', '_' and inner dots stay, everything
// else becomes %XXXX (its UTF-16 code), so no two IDs share a file and none
// can leave its folder.
QString serverFileStem(const QString &id);

}  // namespace wardix::supervision
