// A game server's RCON in the tests: speaks Source RCON on loopback as
// Source servers do, written apart from Wardix's own side of the protocol.
//
//   rcon_server PORT PASSWORD
//
// Listens on 127.0.0.1:PORT (0: any free port) and writes "port N" to
// standard output once it does, then "command TEXT" for each command it is
// given. Commands: "echo TEXT" answers TEXT; "long N" answers N bytes of
// numbered lines (numbered_lines.h) in packets of at most 4096 bytes;
// "silent" answers nothing, not even the packet that marks an answer's end;
// "close" closes the connection; anything else answers "Unknown command:
// TEXT". A wrong password is answered with the id -1.

#include "numbered_lines.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr qint32 ResponseValue = 0;
constexpr qint32 ExecCommand = 2;
constexpr qint32 AuthResponse = 2;
constexpr qint32 Auth = 3;

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray number(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

void send(QTcpSocket *socket, qint32 id, qint32 type, const QByteArray &body)
{
    socket->write(number(qint32(body.size()) + 10) + number(id) + number(type) + body + QByteArray(2, '\0'));
}

class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, const QByteArray &password) : QObject(socket), socket(socket), password(password)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void read()
    {
        buffer += socket->readAll();
        while (buffer.size() >= 4 && socket->state() == QAbstractSocket::ConnectedState) {
            const qint32 size = qFromLittleEndian<qint32>(buffer.constData());
            if (size < 10 || size > 4096) {
                socket->abort();
                return;
            }
            if (buffer.size() < 4 + size)
                return;
            const qint32 id = qFromLittleEndian<qint32>(buffer.constData() + 4);
            const qint32 type = qFromLittleEndian<qint32>(buffer.constData() + 8);
            const QByteArray body = buffer.mid(12, size - 10);
            buffer.remove(0, 4 + size);
            take(id, type, body);
        }
    }

    void take(qint32 id, qint32 type, const QByteArray &body)
    {
        if (type == Auth) {
            authenticated = body == password;
            send(socket, id, ResponseValue, {});
            send(socket, authenticated ? id : -1, AuthResponse, {});
        } else if (!authenticated) {
            socket->abort();
        } else if (type == ExecCommand) {
            say("command " + body);
            answer(id, body);
        } else if (type == ResponseValue && !silent) {
            // The end of an answer: given back empty, then the odd packet Source servers add.
            send(socket, id, ResponseValue, {});
            send(socket, id, ResponseValue, QByteArray("\x00\x01\x00\x00", 4));
        }
    }

    void answer(qint32 id, const QByteArray &command)
    {
        if (command.startsWith("echo ")) {
            send(socket, id, ResponseValue, command.mid(5));
        } else if (command.startsWith("long ")) {
            const QByteArray text = QByteArray::fromStdString(wardix::test::numberedText(command.mid(5).toUInt()));
            for (qsizetype at = 0; at < text.size(); at += 4096)
                send(socket, id, ResponseValue, text.mid(at, 4096));
        } else if (command == "silent") {
            silent = true;
        } else if (command == "close") {
            socket->abort();
        } else {
            send(socket, id, ResponseValue, "Unknown command: " + command);
        }
    }

    QTcpSocket *socket;
    QByteArray password;
    QByteArray buffer;
    bool authenticated = false;
    bool silent = false;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: rcon_server PORT PASSWORD\n", stderr);
        return 2;
    }
    const QByteArray password(argv[2]);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(QByteArray(argv[1]).toUInt()))) {
        std::fprintf(stderr, "rcon_server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            new Connection(socket, password);
    });
    say("port " + QByteArray::number(server.serverPort()));
    return app.exec();
}
