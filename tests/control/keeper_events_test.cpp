// The keeper's events, followed as scripts and terminals follow them, and as
// clients that misbehave do.
#include "control/channel.h"
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace {

using wardix::test::CommandRun;
using wardix::test::HeadlessWardix;
using wardix::test::shown;
using namespace std::chrono_literals;

const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

// A wardix command that runs until it is ended, such as "events": what it has written so far.
class Follower {
public:
    Follower(const HeadlessWardix &wardix, const QStringList &arguments)
    {
        command.setProcessEnvironment(wardix.environment());
        command.start(QStringLiteral(WARDIX_PATH), QStringList{"--data-folder", wardix.dataFolder()} + arguments);
        command.waitForStarted();
    }
    ~Follower()
    {
        command.kill();
        command.waitForFinished();
    }

    // Every whole line it has written.
    QStringList lines()
    {
        command.waitForReadyRead(50);
        out += command.readAllStandardOutput();
        QStringList whole = QString::fromUtf8(out).split(u'\n');
        whole.removeLast();
        return whole;
    }
    bool waitForLine(const std::function<bool(const QString &)> &wanted, std::chrono::milliseconds patience = 10s)
    {
        return wardix::test::waitUntil([&] { return std::ranges::any_of(lines(), wanted); }, patience, 0ms);
    }
    QProcess &process() { return command; }

private:
    QProcess command;
    QByteArray out;
};

// "events --json": each line one JSON object.
class EventFollower : public Follower {
public:
    explicit EventFollower(const HeadlessWardix &wardix) : Follower(wardix, {"events", "--json"}) {}

    QList<QJsonObject> events()
    {
        QList<QJsonObject> all;
        for (const QString &line : lines())
            all << QJsonDocument::fromJson(line.toUtf8()).object();
        return all;
    }
    bool waitFor(const QString &id, const QString &event, std::chrono::milliseconds patience = 10s)
    {
        return wardix::test::waitUntil([&] { return find(id, event).has_value(); }, patience, 0ms);
    }
    std::optional<QJsonObject> find(const QString &id, const QString &event)
    {
        for (const QJsonObject &e : events()) {
            if (e["id"] == id && e["event"] == event)
                return e;
        }
        return std::nullopt;
    }
    std::string text() { return lines().join('\n').toStdString(); }

    // Waits until it follows the keeper: a server added and taken off again
    // shows in its events; another follower is given its own ID.
    bool waitUntilSubscribed(const HeadlessWardix &wardix, const QString &id = QStringLiteral("sync"))
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            wardix.run({"add", id, FakeServer});
            wardix.run({"remove", id});
            if (waitFor(id, "removed", 200ms))
                return true;
        }
        return false;
    }
};

// A port on which nothing listens, as far as this test knows.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A client of the channel that subscribes and reads only what it is told to.
std::unique_ptr<QLocalSocket> subscribe(const HeadlessWardix &wardix)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(wardix::control::Channel(wardix.dataFolder()).name().value());
    EXPECT_TRUE(socket->waitForConnected(2000));
    socket->write("{\"command\":\"events\"}\n");
    socket->waitForBytesWritten(2000);
    return socket;
}

QByteArray firstLine(QLocalSocket &socket)
{
    QByteArray received;
    wardix::test::waitUntil([&] {
        socket.waitForReadyRead(50);
        received += socket.read(4096 - received.size());
        return received.contains('\n') || received.size() >= 4096;
    });
    return received.left(received.indexOf('\n'));
}

// Each kind of change the keeper can make in a short run, as a script sees
// it through "wardix events --json", and a person through "wardix events".
TEST(KeeperEventsTest, EveryKindOfChangeIsSeenAsItHappens)
{
    HeadlessWardix wardix;
    ASSERT_TRUE(wardix.start());
    Follower plain(wardix, {"events"});
    EventFollower events(wardix);
    ASSERT_TRUE(events.waitUntilSubscribed(wardix));
    const auto run = [&](const QStringList &arguments) { return wardix.run(arguments); };
    ASSERT_EQ(run({"add", "srv", FakeServer}).exitCode, 0);
    ASSERT_TRUE(events.waitFor("srv", "added")) << events.text();
    EXPECT_TRUE(plain.waitForLine([](const QString &line) { return line.endsWith(" srv added"); }))
        << "the plain follower began later than the other";

    ASSERT_EQ(run({"add", "missing", "/nonexistent/server"}).exitCode, 0);
    EXPECT_EQ(run({"start", "missing"}).exitCode, 1);
    EXPECT_TRUE(events.waitFor("missing", "start-failed"));

    ASSERT_EQ(run({"set", "srv", "delay", "1"}).exitCode, 0);
    ASSERT_EQ(run({"start", "srv"}).exitCode, 0);
    const int pid = wardix.status()["srv"].toObject()["pid"].toInt();
    ASSERT_TRUE(events.waitFor("srv", "started"));
    EXPECT_EQ(events.find("srv", "started").value()["detail"].toString(), QStringLiteral("process %1").arg(pid));
    const QRegularExpression plainStart(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d srv started: process %1$").arg(pid));
    EXPECT_TRUE(plain.waitForLine([&](const QString &line) { return plainStart.match(line).hasMatch(); }))
        << plain.lines().join('\n').toStdString();

    // Its end is seen at the next poll (every 10 s), its restart one second later.
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(events.waitFor("srv", "restarted", 30s)) << events.text();
    EXPECT_EQ(events.find("srv", "ended").value()["detail"], "SIGKILL");
    EXPECT_EQ(events.find("srv", "restart-pending").value()["detail"], "in 1 s");

    // A probe of a port nobody listens on fails; once something listens there it answers again.
    const quint16 port = freePort();
    for (const auto &[setting, value] : {std::pair{"probe-grace", "0"}, {"probe-every", "1"}, {"probe-failures", "100"}})
        ASSERT_EQ(run({"set", "srv", setting, value}).exitCode, 0);
    ASSERT_EQ(run({"set", "srv", "probe", QStringLiteral("tcp 127.0.0.1:%1").arg(port)}).exitCode, 0);
    EXPECT_TRUE(events.waitFor("srv", "probe-failed"));
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, port));
    EXPECT_TRUE(events.waitFor("srv", "probe-answered"));

    ASSERT_EQ(run({"stop", "srv"}).exitCode, 0);
    EXPECT_TRUE(events.waitFor("srv", "stopped"));

    // A server whose program is gone when it is restarted fails each start a
    // second after the one before, until its fifth end in a row makes a crash loop.
    ASSERT_EQ(run({"add", "loop", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"set", "loop", "delay", "1"}).exitCode, 0);
    ASSERT_EQ(run({"start", "loop"}).exitCode, 0);
    ASSERT_EQ(run({"update", "loop", "/nonexistent/server"}).exitCode, 0);
    EXPECT_EQ(run({"restart", "loop"}).exitCode, 1);
    EXPECT_TRUE(events.waitFor("loop", "crash-loop", 20s)) << events.text();
    EXPECT_EQ(events.find("loop", "stopping").value()["detail"], "to start again");
    ASSERT_EQ(run({"stop", "loop"}).exitCode, 0);
    EXPECT_TRUE(wardix::test::waitUntil([&] {
        const QList<QJsonObject> all = events.events();
        return std::ranges::any_of(all, [](const QJsonObject &e) {
            return e["id"] == "loop" && e["event"] == "stopped" && e["detail"] == "its restart cancelled";
        });
    })) << events.text();

    // Taken off the list, a running server runs on; listed again, it is taken back.
    ASSERT_EQ(run({"start", "srv"}).exitCode, 0);
    ASSERT_EQ(run({"remove", "srv"}).exitCode, 0);
    ASSERT_EQ(run({"add", "srv", FakeServer}).exitCode, 0);
    EXPECT_TRUE(events.waitFor("srv", "adopted")) << events.text();
    ASSERT_EQ(run({"stop", "srv"}).exitCode, 0);

    std::set<QString> kinds;
    for (const QJsonObject &event : events.events()) {
        kinds.insert(event["event"].toString());
        EXPECT_TRUE(QDateTime::fromString(event["time"].toString(), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(event["detail"].isString());
    }
    // A planned restart is the one kind this run does not make.
    const std::set<QString> every{"added",       "removed",      "started",      "adopted",      "ended",
                                  "restart-pending", "restarted", "stopping",    "stopped",      "start-failed",
                                  "crash-loop",  "probe-failed", "probe-answered"};
    EXPECT_EQ(kinds, every) << events.text();
}

// A client of the channel that subscribes and reads nothing until told to:
// a socket of its own, which nothing reads behind the test's back.
class SilentSubscriber {
public:
    explicit SilentSubscriber(const HeadlessWardix &wardix) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(wardix::control::Channel(wardix.dataFolder()).name().value());
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const char request[] = "{\"command\":\"events\"}\n";
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                    && ::write(fd, request, sizeof request - 1) == ssize_t(sizeof request - 1);
    }
    ~SilentSubscriber() { ::close(fd); }

    bool connected = false;

    // All it is sent until the keeper closes it.
    QByteArray readToEnd() const
    {
        QByteArray received;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, got);
        return received;
    }

private:
    int fd;
};

// A client that subscribes and does not read is dropped once its unread
// events pass the bound, and finds a last line that says so when it reads at
// last; meanwhile the keeper answers on, and a client that reads keeps every event.
TEST(KeeperEventsTest, ASubscriberThatDoesNotReadIsDroppedAndHoldsNothingUp)
{
    HeadlessWardix wardix;
    QTemporaryDir folder;
    const QString journal = folder.filePath("journal.txt");
    wardix.setErrorFile(journal);
    // Each failed start of these tells why in about 1.7 KB, the program's path included.
    QString program = QStringLiteral("/nonexistent");
    for (int i = 0; i < 8; ++i)
        program += u'/' + QString(200, QLatin1Char('a' + i));
    constexpr int Servers = 20;
    {
        QByteArray ids;
        QSettings settings(wardix.settingsFile(), QSettings::IniFormat);
        for (int i = 1; i <= Servers; ++i) {
            ids += "s" + QByteArray::number(i) + "\r\n";
            settings.setValue(QStringLiteral("Variables/s%1_Program").arg(i), program);
        }
        QDir().mkpath(wardix.dataFolder());
        QFile list(wardix.dataFolder() + "/IDVAL.DAT");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly) && list.write(ids) == ids.size());
    }
    ASSERT_TRUE(wardix.start());
    EventFollower reader(wardix);
    ASSERT_TRUE(reader.waitUntilSubscribed(wardix));
    const SilentSubscriber silent(wardix);
    ASSERT_TRUE(silent.connected);
    ASSERT_EQ(wardix.run({"status"}).exitCode, 0);  // the subscription is taken before the next command

    const auto dropped = [&] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Wardix dropped a client of its events");
    };
    int rounds = 0;
    for (; rounds < 100 && !dropped(); ++rounds) {
        const CommandRun started = wardix.run({"start", "--all"});
        ASSERT_EQ(started.exitCode, 1) << shown(started);
        // Answered at once, whatever the silent one leaves unread.
        ASSERT_EQ(wardix.run({"status", "s1"}).exitCode, 0);
        reader.lines();  // as a script reads them
    }
    ASSERT_TRUE(dropped()) << rounds << " rounds";
    const QList<QByteArray> lines = silent.readToEnd().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), R"({"exit":0,"message":""})");
    EXPECT_EQ(lines.last(), "") << "a line was cut";
    EXPECT_EQ(lines[lines.size() - 2],
              R"({"exit":1,"message":"Wardix dropped these events: more than 64 KiB of them waited unread."})");

    ASSERT_EQ(wardix.run({"remove", "s1"}).exitCode, 0);
    ASSERT_TRUE(reader.waitFor("s1", "removed"));
    const auto failures =
        std::ranges::count_if(reader.events(), [](const QJsonObject &e) { return e["event"] == "start-failed"; });
    EXPECT_EQ(failures, Servers * rounds) << "a reading subscriber lost events";
    EXPECT_TRUE(reader.find("s2", "start-failed").value()["detail"].toString().contains(program));
    EXPECT_LT(lines.size() - 3, failures) << "the silent one got every event";
    EXPECT_EQ(reader.process().state(), QProcess::Running) << "the reading subscriber was dropped";
}

TEST(KeeperEventsTest, TheFiftyFirstSubscriberIsRefused)
{
    HeadlessWardix wardix;
    ASSERT_TRUE(wardix.start());
    std::vector<std::unique_ptr<QLocalSocket>> subscribers;
    for (int i = 0; i < 50; ++i) {
        subscribers.push_back(subscribe(wardix));
        ASSERT_EQ(firstLine(*subscribers.back()), R"({"exit":0,"message":""})") << "subscriber " << i + 1;
    }
    CommandRun refused = wardix.run({"events"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Wardix sends its events to 50 clients already, as many as it serves at once; end one of "
                           "them first.\n");
    // Other commands are answered all the same.
    EXPECT_EQ(wardix.run({"status"}).exitCode, 0);

    subscribers.back()->disconnectFromServer();
    subscribers.pop_back();
    auto again = subscribe(wardix);
    EXPECT_EQ(firstLine(*again), R"({"exit":0,"message":""})");
}

// Not in a terminal, "status --watch" writes one table after another, each
// with the change that made it; it ends when the keeper does.
TEST(KeeperEventsTest, StatusWatchShowsTheTableAgainOnEveryChange)
{
    HeadlessWardix wardix;
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv", FakeServer}).exitCode, 0);
    Follower watch(wardix, {"status", "--watch"});
    ASSERT_TRUE(watch.waitForLine([](const QString &line) { return line.startsWith("srv ") && line.contains(" idle "); }));
    ASSERT_EQ(wardix.run({"start", "srv"}).exitCode, 0);
    const int pid = wardix.status()["srv"].toObject()["pid"].toInt();
    EXPECT_TRUE(watch.waitForLine([&](const QString &line) {
        return line.startsWith("srv ") && line.contains(QStringLiteral(" running  running  %1 ").arg(pid));
    })) << watch.lines().join('\n').toStdString();
    EXPECT_TRUE(watch.waitForLine([&](const QString &line) {
        return line.startsWith("Last change: ") && line.endsWith(QStringLiteral(" srv started: process %1").arg(pid));
    }));

    const CommandRun wrong = wardix.run({"status", "--watch", "--json"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains("\"wardix events --json\" gives each change as JSON")) << shown(wrong);

    ASSERT_EQ(wardix.run({"stop", "srv"}).exitCode, 0);
    wardix.kill();
    ASSERT_TRUE(watch.process().waitForFinished(5000));
    EXPECT_EQ(watch.process().exitCode(), 3);
    EXPECT_EQ(watch.process().readAllStandardError(),
              QStringLiteral("The Wardix of the data folder %1 has ended.\n").arg(wardix.dataFolder()).toUtf8());
}

}  // namespace
