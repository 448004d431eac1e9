// The keeper's metrics, scraped over HTTP as Prometheus scrapes them and
// checked by Prometheus' own tool.
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using wardix::test::CommandRun;
using wardix::test::HeadlessWardix;
using wardix::test::shown;
using namespace std::chrono_literals;

const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

// Listening with no port given lets the system pick a free one. The probe closes as it goes out of
// scope, after its port was read, so the keeper can then bind that port itself.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Sends request to the port and reads until the keeper closes: the whole answer.
QByteArray exchange(quint16 port, const QByteArray &request, bool *closed = nullptr)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // With no connection the answer is empty and closed keeps the caller's value, so a caller
    // should set it to false beforehand.
    if (!socket.waitForConnected(2000))
        return QByteArray();
    socket.write(request);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    // Reads in slices of 100 ms until the keeper closes the connection, or for 15 s at most, so a
    // keeper that holds it open cannot hang the test.
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < 15000) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    // Tells the two ends of the loop apart: true if the keeper closed, false if the 15 s ran out.
    if (closed)
        *closed = socket.state() != QAbstractSocket::ConnectedState;
    // The connection may be closed before the loop runs even once; what arrived by then is still
    // buffered and is read here.
    return answer + socket.readAll();
}

QByteArray bodyOf(const QByteArray &answer)
{
    // The body starts after the blank line, whose separator is 4 bytes long. The answer must hold
    // one, so check its status line first.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// What promtool says of the text, and its exit code.
std::pair<int, QByteArray> promtoolCheck(const QByteArray &text)
{
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    // A missing tool gives -1, which fails the caller's check of the exit code with this hint as
    // its message, rather than passing unnoticed.
    if (!promtool.waitForStarted())
        return {-1, "promtool is not installed: scripts/setup.sh --tests installs it (Debian's prometheus)"};
    promtool.write(text);
    // promtool reads its standard input to the end; without this it would go on waiting for more
    // text.
    promtool.closeWriteChannel();
    promtool.waitForFinished();
    // Both streams are joined, so a caller that expects no output also catches remarks made with
    // exit code 0.
    return {promtool.exitCode(), promtool.readAllStandardOutput() + promtool.readAllStandardError()};
}

class KeeperMetricsTest : public testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so each test can count on a started
    // keeper.
    void SetUp() override { ASSERT_TRUE(wardix.start()); }
    void TearDown() override { wardix.run({"stop", "--all"}); }

    // Serves the metrics at a port of their own.
    void serveMetrics()
    {
        port = freePort();
        const CommandRun set = wardix.run({"set", "--global", "metrics", QStringLiteral("127.0.0.1:%1").arg(port)});
        // ASSERT leaves only this helper, not the test that called it; the failure is recorded all
        // the same.
        ASSERT_EQ(set.exitCode, 0) << shown(set);
        EXPECT_EQ(set.out, QStringLiteral("Wardix serves its metrics at http://127.0.0.1:%1/metrics.\n").arg(port));
    }

    HeadlessWardix wardix;
    // 0 until serveMetrics() has chosen one; the tests scrape and compare against it afterwards.
    quint16 port = 0;
};

TEST_F(KeeperMetricsTest, EveryServerIsScrapedInThePrometheusFormat)
{
    // The typed lines below name the fake server as "$FAKE", which spares them quoting its path.
    wardix.setEnvironmentValue("FAKE", FakeServer);
    ASSERT_EQ(wardix.run({"add", "srv1", FakeServer}).exitCode, 0);
    // IDs with bytes that are no UTF-8, a quote and a backslash: labels keep them apart, in UTF-8.
    ASSERT_EQ(wardix.type(R"(add caf$'\xe9' "$FAKE")").exitCode, 0);
    ASSERT_EQ(wardix.type(R"(add 'q"\' "$FAKE")").exitCode, 0);
    ASSERT_EQ(wardix.run({"add", "idle", FakeServer}).exitCode, 0);
    // The server "idle" is left out on purpose: it gives the lines with 0 for up and wanted.
    ASSERT_EQ(wardix.type(R"(start srv1 'q"\' caf$'\xe9')").exitCode, 0);

    // Never accepts anything: the system completes a TCP connection to a listening socket by
    // itself, which is enough for a tcp probe.
    QTcpServer answering;
    ASSERT_TRUE(answering.listen(QHostAddress::LocalHost));
    for (const auto &[setting, value] : {std::pair{"probe-grace", "0"}, {"probe-every", "1"}})
        ASSERT_EQ(wardix.run({"set", "srv1", setting, value}).exitCode, 0);
    ASSERT_EQ(wardix.run({"set", "srv1", "probe", QStringLiteral("tcp 127.0.0.1:%1").arg(answering.serverPort())}).exitCode, 0);
    // The probe's metrics exist only once a probe has a result, so a scrape before this could miss
    // them.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return wardix.status()["srv1"].toObject()["probe"].isObject(); }, 10s, 100ms));

    serveMetrics();
    const QByteArray answer = exchange(port, "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
    const QByteArray body = bodyOf(answer);
    // The length is counted in bytes, so it is compared with the raw body, before any decoding to
    // QString.
    EXPECT_TRUE(answer.contains(QStringLiteral("\r\nContent-Length: %1\r\n").arg(body.size()).toUtf8()));

    const auto [exitCode, said] = promtoolCheck(body);
    EXPECT_EQ(exitCode, 0) << said.toStdString() << "\n" << body.toStdString();
    EXPECT_EQ(said, "") << body.toStdString();

    const QString text = QString::fromUtf8(body);
    for (const char *line : {
             "wardix_server_up{id=\"srv1\"} 1",
             "wardix_server_up{id=\"caf\\\\xe9\"} 1",
             "wardix_server_up{id=\"q\\\"\\\\\\\\\"} 1",
             "wardix_server_up{id=\"idle\"} 0",
             "wardix_server_wanted{id=\"idle\"} 0",
             "wardix_server_wanted{id=\"srv1\"} 1",
             "wardix_server_restarts_total{id=\"srv1\"} 0",
             "wardix_server_crash_loop{id=\"srv1\"} 0",
             "wardix_server_probe_answered{id=\"srv1\"} 1",
             "# TYPE wardix_server_restarts_total counter",
         }) {
        // Whole lines are compared, so a value of 10 would not pass for 1.
        EXPECT_TRUE(text.split(u'\n').contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    }
    for (const char *pattern : {R"(^wardix_build_info\{version="\d+\.\d+\.\d+"\} 1$)",
                                R"(^wardix_keeper_uptime_seconds \d+\.\d{3}$)",
                                R"(^wardix_server_probe_round_trip_seconds\{id="srv1"\} [0-9.e-]+$)"}) {
        // MultilineOption lets ^ and $ match at each line; without it they would match only at the
        // ends of the whole text.
        EXPECT_TRUE(QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(text).hasMatch())
            << pattern << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains("probe_answered{id=\"idle\"}")) << "a server never probed has a probe's metric";
}

// Only GET and HEAD of /metrics are answered with them; other requests are
// answered as HTTP says, and a client that never ends its request is closed.
TEST_F(KeeperMetricsTest, OtherRequestsAreAnsweredAsHttpSaysAndSlowClientsClosed)
{
    // The slow client connects first and leaves out the blank line that ends a request. It stays
    // open during the cases below, which shows that one unfinished request does not hold up the
    // others.
    serveMetrics();
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(2000));
    slow.write("GET /metrics HTTP/1.1\r\n");
    slow.waitForBytesWritten(2000);

    struct Case {
        const char *name;
        QByteArray request;
        QByteArray status;
        // Looked for in the whole answer, so it can be a header, as with Allow, or a part of the
        // body.
        QByteArray says;
    };
    const Case cases[] = {
        {"another method", "POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", "405 Method Not Allowed",
         "\r\nAllow: GET, HEAD\r\n"},
        {"another path", "GET /metric HTTP/1.1\r\n\r\n", "404 Not Found", "Wardix serves its metrics at /metrics only."},
        {"the root", "GET / HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"no HTTP", "hello\r\n\r\n", "400 Bad Request", ""},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "400 Bad Request", ""},
        {"too large", "GET /metrics HTTP/1.1\r\nX-Padding: " + QByteArray(9000, 'a') + "\r\n\r\n",
         "431 Request Header Fields Too Large", ""},
        {"a query, HTTP/1.0, bare line ends", "GET /metrics?debug=1 HTTP/1.0\n\n", "200 OK", "wardix_build_info"},
    };
    for (const Case &c : cases) {
        bool closed = false;
        const QByteArray answer = exchange(port, c.request, &closed);
        EXPECT_TRUE(answer.startsWith(QByteArray("HTTP/1.1 " + c.status + "\r\n"))) << c.name << ": " << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains(c.says)) << c.name << ": " << answer.left(400).toStdString();
        EXPECT_TRUE(closed) << c.name;
    }
    const QByteArray head = exchange(port, "HEAD /metrics HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n")) << head.toStdString();
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "HEAD was answered with a body";
    // A length of 0 would describe an empty page, where HEAD stands for what GET would send.
    EXPECT_FALSE(head.contains("Content-Length: 0\r\n"));
    // After all these requests the keeper still takes commands.
    EXPECT_EQ(wardix.run({"status"}).exitCode, 0);

    // The slow client has its answer once its time is up, and is closed.
    QByteArray answer;
    // The wait for data inside paces the loop, hence the interval of 0 ms. The outcome is judged
    // by the two checks after it, not by the return value.
    wardix::test::waitUntil([&] {
        slow.waitForReadyRead(100);
        answer += slow.readAll();
        return slow.state() != QAbstractSocket::ConnectedState;
    }, 15s, 0ms);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << answer.toStdString();
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
}

// The address is checked before anything is stored; one that cannot be
// served at is refused and leaves the metrics where they were; the option
// holds for the next run of the keeper, until it is "off".
TEST_F(KeeperMetricsTest, TheAddressIsCheckedAndTheOptionKept)
{
    // Among them are ports just outside the range (0 and 65536), a sign that a lenient number
    // parser would take, a host name in place of an IP address, and an IPv6 address without
    // brackets, where the port cannot be told from the address.
    for (const char *wrong : {"9464", "on", "localhost:0", "127.0.0.1:65536", "127.0.0.1:+80", "host.example:9464",
                              "::1:9464", "[127.0.0.1]:9464", "127.0.0.1:", ""}) {
        const CommandRun got = wardix.run({"set", "--global", "metrics", wrong});
        EXPECT_EQ(got.exitCode, 2) << wrong << ": " << shown(got);
        EXPECT_TRUE(got.err.startsWith("The metrics are served at HOST:PORT, an IP address of this machine and a port "
                                       "from 1 to 65535"))
            << wrong << ": " << shown(got);
    }
    // Made anew for each look, so that it sees what the keeper, a process of its own, has written
    // since.
    const auto stored = [&] { return QSettings(wardix.settingsFile(), QSettings::IniFormat).value("Options/Metrics"); };
    EXPECT_FALSE(stored().isValid()) << "a refused address was stored";

    serveMetrics();
    // Holds its port for the rest of the test, so the address is well formed but cannot be bound:
    // that is exit code 1, where a malformed one gives 2.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const CommandRun refused =
        wardix.run({"set", "--global", "metrics", QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())});
    EXPECT_EQ(refused.exitCode, 1) << shown(refused);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Wardix cannot serve its metrics at 127.0.0.1:%1: ").arg(taken.serverPort())))
        << shown(refused);
    // Both the stored option and the served port must still be the earlier ones.
    EXPECT_EQ(stored().toString(), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_TRUE(exchange(port, "GET /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK")) << "not served where it was";

    // The address is not set again after the restart, so the new keeper can know it only from what
    // was stored.
    ASSERT_TRUE(wardix.terminate());
    ASSERT_TRUE(wardix.start());
    EXPECT_TRUE(exchange(port, "GET /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK")) << "forgotten by the next run";

    const CommandRun off = wardix.run({"set", "--global", "metrics", "off"});
    EXPECT_EQ(off.exitCode, 0) << shown(off);
    EXPECT_EQ(off.out, "");
    // "off" removes the key instead of storing the word.
    EXPECT_FALSE(stored().isValid());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(2000)) << "still served";
}

}  // namespace
