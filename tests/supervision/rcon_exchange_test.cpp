// Source RCON from Wardix's side: its packets, and one exchange with a server
// that misbehaves in each of the ways a real one can.
#include "supervision/rcon_exchange.h"
#include "supervision/rcon_packets.h"

#include "support/event_wait.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <optional>

namespace {

using wardix::supervision::RconExchange;
using wardix::supervision::RconPacket;
using wardix::supervision::takeRconPacket;
using namespace std::chrono_literals;

// Copies the bytes as the machine holds them, which is the packet's order on a little-endian
// machine. The length is given, so zero bytes do not end the copy.
QByteArray littleEndian(qint32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

TEST(RconPacketsTest, APacketIsTakenOnceWholeAndBytesThatAreNoneAreRefused)
{
    const QByteArray packet = wardix::supervision::encodeRconPacket({7, RconPacket::Auth, "secret"});
    // The size does not count itself: 4 bytes of id, 4 of type, 6 of body and 2 NULs make 16. The
    // 8 keeps those NULs, which a plain string would lose.
    EXPECT_EQ(packet, littleEndian(16) + littleEndian(7) + littleEndian(3) + QByteArray("secret\0\0", 8));

    // One whole packet of 20 bytes and the first 5 of another, as a stream may deliver them.
    QByteArray received = packet + packet.left(5);
    auto taken = takeRconPacket(received);
    ASSERT_TRUE(taken.ok() && taken.value());
    EXPECT_EQ(taken.value()->id, 7);
    EXPECT_EQ(taken.value()->type, RconPacket::Auth);
    EXPECT_EQ(taken.value()->body, "secret");
    EXPECT_EQ(received, packet.left(5));
    // Too few bytes are no error: the result is ok but empty, and the caller is to come back with
    // more.
    taken = takeRconPacket(received);
    EXPECT_TRUE(taken.ok() && !taken.value()) << "half a packet was taken";

    // A body that ends with one NUL, as some servers send it.
    received = littleEndian(11) + littleEndian(1) + littleEndian(0) + QByteArray("ok\0", 3);
    // Size 11 is 4 for the id, 4 for the type, 2 for "ok" and a single NUL.
    taken = takeRconPacket(received);
    ASSERT_TRUE(taken.ok() && taken.value());
    EXPECT_EQ(taken.value()->body, "ok");

    // Each is to be refused for its size alone. 16 bytes follow, enough for the 9, so that one
    // does not fail for want of data; the last, one byte over a MiB, must not be taken for a
    // packet still on its way.
    for (const qint32 size : {-1, 9, 1024 * 1024 + 1}) {
        received = littleEndian(size) + QByteArray(16, '\0');
        EXPECT_FALSE(takeRconPacket(received).ok()) << size;
    }
}

class RconExchangeTest : public testing::Test {
protected:
    // An empty optional means that no answer came at all, which differs from an answer that is a
    // failure.
    std::optional<wardix::Result<QString>> exchange(quint16 port, const QByteArray &password, const QByteArray &command,
                                                    std::chrono::milliseconds limit = 5s)
    {
        std::optional<wardix::Result<QString>> answer;
        RconExchange::start({QStringLiteral("srv"), QStringLiteral("127.0.0.1"), port, password}, command, limit,
                            [&answer](const wardix::Result<QString> &got) { answer = got; }, nullptr);
        EXPECT_FALSE(answer) << "answered before start returned";
        // Waits 5 s longer than the exchange may take, so its own time limit strikes first and its
        // message is what the test sees.
        wardix::test::waitProcessingEvents([&answer] { return answer.has_value(); }, limit + 5s);
        return answer;
    }

    // The test RCON on a port of its own.
    quint16 startRcon(const QString &password)
    {
        rcon.start(QStringLiteral(RCON_SERVER_PATH), {QStringLiteral("0"), password});
        // The number starts at the sixth character of the first line the program prints. 0 stands
        // for a program that printed nothing within 10 s.
        return rcon.waitForReadyRead(10000) ? quint16(rcon.readLine().trimmed().mid(5).toUInt()) : 0;
    }
    void TearDown() override
    {
        // Does nothing in a test that never started the program.
        rcon.kill();
        rcon.waitForFinished();
    }

    QProcess rcon;
};

TEST_F(RconExchangeTest, EachWayAServerFailsIsSaidAsSuch)
{
    const quint16 port = startRcon(QStringLiteral("pw"));
    ASSERT_NE(port, 0);
    struct Case {
        QByteArray password;
        QByteArray command;
        QString answer;  // or the failure
        bool ok;
    };
    // One server answers them all in turn, each over an exchange of its own, so a refused password
    // or a closed connection must not spoil the next. The first has a letter outside ASCII, so the
    // encoding is checked both ways.
    const Case cases[] = {
        {"pw", "echo über", QStringLiteral("über"), true},
        {"pw", "", QStringLiteral("Unknown command: "), true},
        {"wrong", "echo x", QStringLiteral("The RCON password of server \"srv\" was refused."), false},
        {"pw", "close",
         QStringLiteral("The RCON of server \"srv\" at 127.0.0.1:%1 closed the connection before it answered.").arg(port),
         false},
        {"pw", "silent", QStringLiteral("The RCON of server \"srv\" at 127.0.0.1:%1 did not answer within a second.").arg(port),
         false},
    };
    for (const Case &c : cases) {
        // The limit of one second is also what the message for "silent" names.
        const auto got = exchange(port, c.password, c.command, 1s);
        ASSERT_TRUE(got) << c.command.toStdString();
        EXPECT_EQ(got->ok(), c.ok) << c.command.toStdString() << ": " << got->message();
        EXPECT_EQ(got->ok() ? got->value() : wardix::messageText(*got), c.answer) << c.command.toStdString();
    }
}

TEST_F(RconExchangeTest, NoServerOrOneThatSpeaksAnotherProtocolIsSaidAsSuch)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QObject::connect(&other, &QTcpServer::newConnection, [&other] {
        other.nextPendingConnection()->write("HTTP/1.1 400 Bad Request\r\n\r\n");
    });
    auto got = exchange(other.serverPort(), "pw", "echo x");
    ASSERT_TRUE(got);
    // The first four bytes, "HTTP", are read as a size: 0x48, 0x54, 0x54, 0x50 with the lowest
    // first make 0x50545448, which is 1347703880.
    EXPECT_EQ(wardix::messageText(*got),
              QStringLiteral("The RCON of server \"srv\" at 127.0.0.1:%1 sent something that is no RCON packet "
                             "(a packet of 1347703880 bytes).")
                  .arg(other.serverPort()));

    // Kept before closing, since a server that no longer listens reports port 0. The port was free
    // to listen on a moment ago, so now a connection to it is refused at once.
    const quint16 closed = other.serverPort();
    other.close();
    got = exchange(closed, "pw", "echo x");
    ASSERT_TRUE(got);
    EXPECT_EQ(wardix::messageText(*got),
              QStringLiteral("The RCON of server \"srv\" at 127.0.0.1:%1 refused the connection.").arg(closed));
}

}  // namespace
