/*
 * Links a process to a keeper from either side: a command line is parsed and run as a client, or
 * the window's keeper is given a command server and its metrics. Failures are printed to standard
 * error as they come up.
 */
#include "control/front_ends.h"

#include "control/command_client.h"
#include "control/command_handler.h"
#include "control/command_server.h"
#include "supervision/keeper.h"

#include <QDir>

#include <cstdio>

namespace wardix::control {

void writeOut(std::FILE *stream, QByteArrayView bytes)
{
    std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printLine(std::FILE *stream, const QString &text)
{
    writeOut(stream, QByteArray::fromStdString(catalogue::toPlatformText(text) + '\n'));
}

int runCommandLine(const QString &name, const QStringList &arguments, const QString &dataFolder)
{
    const Result<ClientCommand> command = ClientCommand::parse(name, arguments, QDir::currentPath());
    if (!command.ok()) {
        printLine(stderr, QStringLiteral("wardix: ") + messageText(command));
        return int(Outcome::UsageError);
    }
    return runCommand(command.value(), dataFolder);
}

// Handler and server are children of the returned object, so deleting it ends both. A failure of
// one does not keep the other from starting, and the object is returned even when both fail.
std::unique_ptr<QObject> serveCommands(supervision::Keeper &keeper)
{
    auto channel = std::make_unique<QObject>();
    auto *handler = new CommandHandler(keeper, QStringLiteral("window"), channel.get());
    auto *server = new CommandServer(*handler, keeper.events(), channel.get());
    if (const Result<> listening = server->listen(keeper.dataFolder()); !listening.ok())
        printLine(stderr, messageText(listening));
    if (const Result<> serving = handler->serveMetrics(); !serving.ok())
        printLine(stderr, messageText(serving));
    return channel;
}

}  // namespace wardix::control
