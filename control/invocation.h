#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace wardix::control {

// What the program was asked to be from its arguments: the window, a keeper
// without one, or a command to the keeper that runs.
struct Invocation {
    enum class Kind : std::uint8_t { Window, Headless, Command, Help, Version, UsageError };

    Kind kind = Kind::Window;
    QString dataFolder;  // --data-folder, as given; empty for the usual choice
    QString command;     // Command: its name
    QStringList arguments;  // Command: what follows its name
    QString problem;     // UsageError: what is wrong, as a sentence

    // The program's arguments without its own name. Options of Qt's own
    // (-platform, --qmljsdebugger) are unknown options here like any other.
    static Invocation parse(const QStringList &arguments);
    static QString helpText();
};

}  // namespace wardix::control
