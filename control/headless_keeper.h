#pragma once

#include "catalogue/result_text.h"

#include <QString>

namespace wardix::control {

// Why a keeper cannot take dataFolder: another one holds its lock. Says
// which (a window, or one without a window, and its process) when it answers.
QString folderTakenMessage(const QString &dataFolder, const Result<> &lockFailure);

// Keeps the servers of dataFolder without a window until SIGTERM or SIGINT
// (Ctrl+C, Ctrl+Break on Windows); the servers keep running after it. What
// the window would show in a box goes to standard error. Returns the exit code.
int runHeadlessKeeper(const QString &dataFolder);

}  // namespace wardix::control
