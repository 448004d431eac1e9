/*
 * Sends one line to a server's console and reports the outcome through the caller's reply. The
 * line, the console setting and the server's process are checked in that order, then the line goes
 * to the process's standard input or to its RCON. Input is written directly and answered before
 * send returns, while RCON hands the reply on to an exchange with a time limit. Refusals call the
 * reply at once, so a caller must be ready for it during send.
 */
#include "supervision/server_consoles.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_options.h"
#include "platform/server_console.h"
#include "supervision/console_pipes.h"
#include "supervision/rcon_exchange.h"
#include "supervision/rcon_packets.h"
#include "supervision/rcon_passwords.h"
#include "supervision/server_model.h"

#include <system_error>

namespace wardix::supervision {

using catalogue::ConsoleSetting;

ServerConsoles::ServerConsoles(const ServerModel &servers, const catalogue::ServerSettings &settings,
                               const ConsolePipes &pipes, const RconPasswords &passwords, QObject *parent)
    : QObject(parent), servers(servers), settings(settings), pipes(pipes), passwords(passwords)
{
}

void ServerConsoles::send(const QString &id, const QString &line, Reply reply)
{
    if (!catalogue::isOneLine(line))
        return reply(failureWith(QStringLiteral("A console line cannot hold line breaks or control characters.")));
    const ConsoleSetting console = catalogue::storedConsole(settings, id);
    if (console.kind == ConsoleSetting::Kind::None)
        return reply(failureWith(QStringLiteral("Server \"%1\" has no console: its console is set to \"none\".").arg(id)));
    const int slot = servers.slotOf(id);
    // Slot 0 means that the model has no such server, so it is tested before the slot is used to
    // look one up.
    if (slot == 0 || !servers.server(slot).hasProcess())
        return reply(failureWith(QStringLiteral("Server \"%1\" is not running, so its console takes no line.").arg(id)));
    if (console.kind == ConsoleSetting::Kind::Stdin)
        return reply(sendToInput(id, servers.server(slot).process.pid, line));
    sendToRcon(id, console, line, reply);
}

void ServerConsoles::sendToRcon(const QString &id, const ConsoleSetting &console, const QString &line,
                                const Reply &reply)
{
    // The limit counts UTF-8 bytes, not characters: an "é" takes two of them.
    const QByteArray command = line.toUtf8();
    if (command.size() > rcon::LongestCommandBytes)
        return reply(failureWith(QStringLiteral("An RCON command is at most %1 bytes; this one has %2.")
                                     .arg(rcon::LongestCommandBytes)
                                     .arg(command.size())));
    // Two levels must hold: the Result says whether the password could be read, the optional
    // inside whether there is one. They get different messages because only the second is solved
    // by storing a password.
    const Result<std::optional<QString>> password = passwords.passwordOf(id);
    if (!password.ok())
        return reply(failureWith(QStringLiteral("The RCON password of server \"%1\" cannot be read: %2")
                                     .arg(id, messageText(password))));
    if (!password.value())
        return reply(failureWith(QStringLiteral("Server \"%1\" has no RCON password: store one with "
                                                "\"wardix set %1 rcon-password\".")
                                     .arg(id)));
    // The password is read anew for each line, so a changed one counts from the next line on
    // without a restart of the server.
    const QByteArray secret = QByteArray::fromStdString(catalogue::toPlatformText(*password.value()));
    RconExchange::start({id, console.host, console.port, secret}, command, RconTimeLimit, reply, this);
}

Result<QString> ServerConsoles::sendToInput(const QString &id, int pid, const QString &line) const
{
    const std::size_t bytes = catalogue::toPlatformText(line).size();
    if (bytes > platform::LongestConsoleLine)
        return failureWith(QStringLiteral("A console line is at most %1 bytes; this one has %2.")
                               .arg(platform::LongestConsoleLine)
                               .arg(bytes));
    const Result<void> written = pipes.write(id, pid, line);
    // Standard input gives no answer to a line, so success is an empty text.
    if (written.ok())
        return QString();
    // The pipe's error code picks the advice: this one means that the process has no console pipe
    // to write to, the next that the pipe takes nothing at the moment. Other codes show the
    // platform's own text.
    if (written.code() == std::errc::no_such_device_or_address)
        return failureWith(QStringLiteral("Server \"%1\" was started before its console was \"stdin\": the console "
                                          "takes effect at its next start.")
                               .arg(id));
    if (written.code() == std::errc::resource_unavailable_try_again)
        return failureWith(QStringLiteral("Server \"%1\" is not reading its console, so the line was not sent.").arg(id));
    return failureWith(QStringLiteral("Cannot write to the console of server \"%1\": %2").arg(id, messageText(written)));
}

}  // namespace wardix::supervision
