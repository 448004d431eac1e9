/*
 * Takes the place of the command channel in a build without Qt's network module: both ways to run
 * without the window print one reason and return the usage error's exit code.
 */
#include "control/front_ends.h"
#include "control/outcome.h"

#include <cstdio>

namespace wardix::control {

namespace {

constexpr auto Unavailable = "This build of Wardix has no command channel: its Qt was built without "
                             "the network module. Only the window is there.";

}  // namespace

int runCommandLine(const QString &, const QStringList &, const QString &)
{
    std::fprintf(stderr, "wardix: %s\n", Unavailable);
    return int(Outcome::UsageError);
}

int runHeadlessKeeper(const QString &)
{
    std::fprintf(stderr, "wardix: %s\n", Unavailable);
    return int(Outcome::UsageError);
}

// With no channel to ask the folder's holder over, the lock's own failure is all there is to tell.
QString folderTakenMessage(const QString &, const Result<> &lockFailure)
{
    return messageText(lockFailure);
}

std::unique_ptr<QObject> serveCommands(supervision::Keeper &)
{
    return nullptr;
}

}  // namespace wardix::control
