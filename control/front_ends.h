#pragma once

#include "catalogue/result_text.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace wardix::supervision {
class Keeper;
}

namespace wardix::control {

// The ways to a keeper besides its window.

// Writes bytes as they are, at once.
void writeOut(std::FILE *stream, QByteArrayView bytes);
// Writes text and a line end as the platform's text (catalogue/id_bytes.h),
// so that an ID or a path typed in an 8-bit encoding is shown as its bytes.
void printLine(std::FILE *stream, const QString &text);

// Runs the command name with its arguments against the keeper of dataFolder,
// writes what it says to standard output and error; returns the exit code.
int runCommandLine(const QString &name, const QStringList &arguments, const QString &dataFolder);

// Keeps the servers of dataFolder without a window until SIGTERM or SIGINT
// (Ctrl+C, Ctrl+Break on Windows), through a SIGHUP; the servers keep running
// after it. What
// the window would show in a box goes to standard error. Returns the exit code.
int runHeadlessKeeper(const QString &dataFolder);

// Why a keeper cannot take dataFolder: another one holds its lock. Says
// which (a window, or one without a window, and its process) when it answers.
QString folderTakenMessage(const QString &dataFolder, const Result<> &lockFailure);

// Takes commands for the keeper of the window, and serves its metrics, for as
// long as the returned object lives; without them the window works on, and the
// reason is written to standard error.
std::unique_ptr<QObject> serveCommands(supervision::Keeper &keeper);

}  // namespace wardix::control
