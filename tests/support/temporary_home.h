#pragma once

#include <QTemporaryDir>

#include <cstdlib>

namespace wardix::test {

// Points HOME and XDG_CONFIG_HOME, which the settings store follows, at home,
// so the user's own settings stay out of reach. Call before Qt looks them up.
inline bool useTemporaryHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit().constData(), 1);
    return true;
}

}  // namespace wardix::test
