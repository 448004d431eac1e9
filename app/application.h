#pragma once

#include <QStringList>

namespace wardix::app {

// What wardix and its window program share about themselves.

// Names the program to Qt, which finds the per-user data folder and the
// settings by it.
void describeApplication();

// The program's arguments without its own name. As typed: a byte that is no
// UTF-8 is kept, so an ID or path in an 8-bit encoding is found.
QStringList programArguments(int argc, char *argv[]);

}  // namespace wardix::app
