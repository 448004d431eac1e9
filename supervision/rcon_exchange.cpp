/*
 * Drives one RCON conversation by the signals of a socket and a timer. start opens the connection,
 * the connected handler sends the password, and read moves through the stages as packets come,
 * sending the command once the password is accepted. Bytes gather in received until they make
 * whole packets, and the bodies that belong to the command gather in answer. An answer, an error
 * and the deadline all end in finish, which reports one result.
 */
#include "supervision/rcon_exchange.h"

#include "supervision/rcon_packets.h"

namespace wardix::supervision {

namespace {

// The ids of the packets we send; a server answers each with its id, the
// authentication with -1 when the password is wrong.
constexpr qint32 AuthId = 1;
constexpr qint32 CommandId = 2;
constexpr qint32 EndMarkId = 3;
constexpr qint32 WrongPasswordId = -1;

}  // namespace

void RconExchange::start(const Target &target, const QByteArray &command, std::chrono::milliseconds timeLimit,
                         Done done, QObject *parent)
{
    auto *exchange = new RconExchange(target, command, std::move(done), parent);
    // Started before the connection is tried, so that one limit covers connecting, authenticating
    // and answering together.
    exchange->deadline.start(timeLimit);
    exchange->socket.connectToHost(target.host, target.port);
}

RconExchange::RconExchange(const Target &target, const QByteArray &command, Done done, QObject *parent)
    : QObject(parent), target(target), command(command), done(std::move(done))
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &RconExchange::timedOut);
    connect(&socket, &QTcpSocket::connected, this, [this] {
        stage = Stage::Authenticating;
        // Needs this->, as the bare name is the constructor's parameter, which the lambda does not
        // capture.
        send(AuthId, RconPacket::Auth, this->target.password);
    });
    connect(&socket, &QTcpSocket::readyRead, this, &RconExchange::read);
    connect(&socket, &QTcpSocket::errorOccurred, this, &RconExchange::failed);
}

void RconExchange::send(qint32 id, qint32 type, const QByteArray &body)
{
    socket.write(encodeRconPacket({id, type, body}));
}

void RconExchange::read()
{
    received += socket.readAll();
    // One read may bring several packets or only part of one; an unfinished one stays in received
    // until more bytes come.
    while (!finished) {
        Result<std::optional<RconPacket>> taken = takeRconPacket(received);
        if (!taken.ok())
            return finish(problem(QStringLiteral("sent something that is no RCON packet (%1).")
                                      .arg(QString::fromStdString(taken.message()))));
        if (!taken.value())
            return;
        const RconPacket &packet = *taken.value();
        if (stage == Stage::Authenticating) {
            // Source servers send an empty response before the authentication's.
            if (packet.type != RconPacket::AuthResponse)
                continue;
            if (packet.id == WrongPasswordId)
                return finish(failureWith(QStringLiteral("The RCON password of server \"%1\" was refused.").arg(target.id)));
            stage = Stage::Answering;
            send(CommandId, RconPacket::ExecCommand, command);
            // Answered only after the command's own answer, however many packets that takes.
            send(EndMarkId, RconPacket::ResponseValue, QByteArray());
        } else if (packet.id == EndMarkId) {
            // Decoded only here, in one piece, since a UTF-8 character of several bytes may be
            // split between two packets.
            return finish(QString::fromUtf8(answer));
        } else if (packet.id == CommandId) {
            // Set even for an empty body, so that a command that prints nothing still counts as
            // answered if the server then closes or falls silent.
            answered = true;
            answer += packet.body;
            if (answer.size() > rcon::LongestAnswerBytes)
                return finish(problem(QStringLiteral("answered with more than %1 MiB.")
                                          .arg(rcon::LongestAnswerBytes / (1024 * 1024))));
        }
    }
}

// Only a close by the server can still yield what has been collected; another socket error fails
// the exchange even when part of the answer is there.
void RconExchange::failed(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return finish(problem(QStringLiteral("refused the connection.")));
    case QAbstractSocket::RemoteHostClosedError:
        if (answered)  // a server that closes instead of giving the empty packet back
            return finish(QString::fromUtf8(answer));
        return finish(problem(QStringLiteral("closed the connection before it answered.")));
    default:
        return finish(problem(QStringLiteral("cannot be reached: %1.").arg(socket.errorString())));
    }
}

void RconExchange::timedOut()
{
    // A server that never gives the empty packet back: what it answered is the answer.
    if (answered)
        return finish(QString::fromUtf8(answer));
    // The cast cuts off the fraction: a limit of 1500 ms is told as "a second", one of 2500 ms as
    // "2 seconds".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline.intervalAsDuration()).count();
    finish(problem(seconds <= 1 ? QStringLiteral("did not answer within a second.")
                                : QStringLiteral("did not answer within %1 seconds.").arg(seconds)));
}

Failure RconExchange::problem(const QString &what) const
{
    // An IPv6 address holds colons itself, so ::1 is written [::1] to keep the port apart from it.
    const QString host = target.host.contains(u':') ? u'[' + target.host + u']' : target.host;
    return failureWith(QStringLiteral("The RCON of server \"%1\" at %2:%3 %4").arg(target.id, host).arg(target.port).arg(what));
}

void RconExchange::finish(const Result<QString> &result)
{
    if (finished)
        return;
    // Set before the socket is aborted and done is called, so that a signal either of them sets
    // off finds the exchange over.
    finished = true;
    deadline.stop();
    socket.abort();
    // Deferred, as finish runs inside slots called by the exchange's own socket and timer, and
    // done is still to be called.
    deleteLater();
    done(result);
}

}  // namespace wardix::supervision
