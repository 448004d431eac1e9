#pragma once

#include <QTemporaryDir>

#include <QtGlobal>

namespace wardix::test {

// Points HOME and XDG_CONFIG_HOME, which the settings store follows, at home,
// so the user's own settings stay out of reach. Call before Qt looks them up.
inline bool useTemporaryHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    return true;
}

}  // namespace wardix::test
