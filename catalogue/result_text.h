#pragma once

#include "catalogue/id_bytes.h"
#include "platform/result.h"

#include <QString>

namespace wardix {

// Results carry the platform's text (catalogue/id_bytes.h), so a path that is
// no UTF-8 keeps its bytes; the window and the catalogue speak QString.
inline Failure failureWith(const QString &message)
{
    return Failure{catalogue::toPlatformText(message), {}};
}

template <typename T>
QString messageText(const Result<T> &result)
{
    return catalogue::fromPlatformText(result.message());
}

}  // namespace wardix
