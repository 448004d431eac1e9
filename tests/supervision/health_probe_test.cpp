/*
 * Checks the probes that ask a running server whether it still serves: how their texts are read,
 * how the Steam query is built and its answer parsed, and what the keeper does with the results.
 * HealthProbeTest starts real processes through startProbed() and lets the event loop run, so the
 * probes go out over loopback in real time. Servers are frozen with SIGSTOP, which leaves the
 * process alive but silent, and the tests then follow the row from its last answer to the
 * restarted process.
 */
#include "support/event_wait.h"
#include "support/game_server.h"
#include "support/supervision_fixture.h"

#include "catalogue/server_settings.h"
#include "control/status_report.h"
#include "supervision/health_probe.h"

#include <QJsonObject>
#include <QLineEdit>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::parseProbe;
using wardix::test::waitProcessingEvents;
using wardix::supervision::Probe;
using wardix::supervision::RunState;
using wardix::supervision::ServerModel;
using wardix::window::ServerList;

TEST(ProbeTextTest, ProbesAreReadInTheirOneFormOrRefused)
{
    const struct {
        const char *given;
        const char *read;  // null: refused
    } cases[] = {
        {"tcp 127.0.0.1:27015", "tcp 127.0.0.1:27015"},
        {"tcp :27015", "tcp 127.0.0.1:27015"},
        {"TCP 27015 0A0b", "tcp 127.0.0.1:27015 0a0b"},
        {"udp localhost:4000 ff", "udp 127.0.0.1:4000 ff"},
        {"udp [::1]:4000 ff", "udp [::1]:4000 ff"},
        {"a2s 10.0.0.2:27015", "a2s 10.0.0.2:27015"},
        {"none", ""},
        {"", ""},
        {"udp 127.0.0.1:4000", nullptr},  // a datagram needs bytes
        {"a2s 127.0.0.1:27015 ff", nullptr},
        {"tcp 127.0.0.1:0", nullptr},
        {"tcp 127.0.0.1:65536", nullptr},
        {"tcp example.org:80", nullptr},  // a name would be looked up, blocking
        {"tcp 127.0.0.1:80 abc", nullptr},
        {"http 127.0.0.1:80", nullptr},
        {"tcp", nullptr},
    };
    for (const auto &c : cases) {
        const auto parsed = parseProbe(QString::fromLatin1(c.given));
        if (!c.read) {
            EXPECT_FALSE(parsed.ok()) << c.given;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << c.given << ": " << parsed.message();
        // The value is empty for "none" and for an empty text, so it must be tested before text()
        // is called on it.
        EXPECT_EQ(parsed.value() ? parsed.value()->text() : QString(), QString::fromLatin1(c.read)) << c.given;
    }
}

TEST(ProbeTextTest, TheSteamQueryTakesTheChallengeAndReadsTheAnswer)
{
    using wardix::supervision::a2sInfoRequest;
    using wardix::supervision::parseA2sAnswer;
    // The length is given because the request ends in a zero byte that belongs to it: 4 bytes of
    // FF, 20 characters and the zero make 25.
    EXPECT_EQ(a2sInfoRequest(), QByteArray("\xFF\xFF\xFF\xFFTSource Engine Query", 25));
    // The challenge goes after that zero byte: 5 letters, the zero and 4 challenge bytes make the
    // 10 compared.
    EXPECT_TRUE(a2sInfoRequest("\x01\x02\x03\x04").endsWith(QByteArray("Query\0\x01\x02\x03\x04", 10)));
    // The literal is split before the A, as a hex escape would otherwise take that letter as one
    // more digit.
    EXPECT_EQ(parseA2sAnswer(QByteArray("\xFF\xFF\xFF\xFF" "A" "\x01\x02\x03\x04", 9)).challenge, "\x01\x02\x03\x04");
    static const char raw[] = "\xFF\xFF\xFF\xFFI\x11" "Arena\0map\0dir\0game\0\x0a\x00\x03\x10\x00";
    // The size comes from the array, since the text has zero bytes inside it; 1 is taken off for
    // the zero the compiler adds. The bytes 03 and 10 hex near the end give the 3/16 players
    // below.
    const QByteArray info(raw, sizeof raw - 1);
    EXPECT_EQ(parseA2sAnswer(info).info, QStringLiteral("Arena, 3/16 players"));
    // The first of these breaks off inside the name, with no zero byte to end it, and must be
    // refused without reading past its 11 bytes.
    for (const QByteArray &wrong : {QByteArray("\xFF\xFF\xFF\xFFI\x11" "Arena", 11), QByteArray("junk"), QByteArray()})
        EXPECT_FALSE(parseA2sAnswer(wrong).info.has_value()) << wrong.toHex().toStdString();
}

class HealthProbeTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        timing.msPerStopGraceSecond = 100;  // a stopped process only ends by force
    }

    // Registers a probe target with these arguments and its probe, and starts
    // it, alone in a new window; each under an ID of its own, so that no
    // window takes over the server of the one before.
    int startProbed(const QString &arguments, const QString &probe, int grace, int every, int failures,
                    const QString &program = PROBE_TARGET_PATH)
    {
        // The count gives probed1, probed2 and so on within one test; tests that name a server
        // themselves rely on the first being probed1.
        const QString id = QStringLiteral("probed%1").arg(++servers);
        registerServer(id, arguments, program);
        const ServerSettings settings;
        // Expectations are used here because gtest's ASSERT macros can't return from a function
        // with a result. The settings are stored before the window is opened below.
        EXPECT_TRUE(settings.saveValue(id, ServerSettings::ProbeSuffix, probe).ok());
        EXPECT_TRUE(settings.saveValue(id, ServerSettings::ProbeGraceSuffix, QString::number(grace)).ok());
        EXPECT_TRUE(settings.saveValue(id, ServerSettings::ProbeEverySuffix, QString::number(every)).ok());
        EXPECT_TRUE(settings.saveValue(id, ServerSettings::ProbeTimeoutSuffix, "1").ok());
        EXPECT_TRUE(settings.saveValue(id, ServerSettings::ProbeFailuresSuffix, QString::number(failures)).ok());
        storeRestartOptions(id, "1");
        openWith(id.toLatin1() + "\r\n");
        return launch(1);
    }

    // False before the first probe as well as after a missed one, so waiting for it means waiting
    // for a real answer.
    bool answered() const { return server(1).lastProbe && server(1).lastProbe->answered; }
    QString comment() const { return list().cellText(1, ServerList::CommentsColumn); }

    int servers = 0;
};

// Alive but not serving: a frozen server is stopped by force, counted, logged
// once and started again, and its Comments cell says why.
TEST_F(HealthProbeTest, AFrozenServerIsRestartedOnce)
{
    const int tcp = wardix::test::freeLoopbackPort(SOCK_STREAM);
    const int udp = wardix::test::freeUdpPort();
    // The TCP probe sends bytes and wants a reply: the kernel can still accept connections for a
    // stopped process, so connecting alone would not show the hang.
    const struct {
        const char *kind;
        QString arguments;
        QString probe;
    } cases[] = {
        {"tcp with bytes", QStringLiteral("--tcp %1").arg(tcp), QStringLiteral("tcp 127.0.0.1:%1 70696e67").arg(tcp)},
        {"udp", QStringLiteral("--udp %1").arg(udp), QStringLiteral("udp 127.0.0.1:%1 70696e67").arg(udp)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const int pid = startProbed(c.arguments, c.probe, 1, 1, 2);
        ASSERT_GT(pid, 0);
        // The server must have answered once before it is frozen, so that what follows is a hang
        // and not a slow start.
        ASSERT_TRUE(waitProcessingEvents([&] { return answered(); }, 10s)) << "the server never answered";

        kill(pid, SIGSTOP);
        // This text has to be caught before the restart, which puts another in the same cell.
        ASSERT_TRUE(waitProcessingEvents([&] { return comment().startsWith("not answering since "); }, 10s)) << comment().toStdString();
        // The state alone would not do, as the row still says Running with the old process just
        // after the freeze; the new pid shows that the restart has happened.
        ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Running && server(1).process.pid != pid; }, 20s))
            << "not restarted";
        rememberStarted(1);
        EXPECT_TRUE(comment().startsWith("hung, restarted at ")) << comment().toStdString();
        EXPECT_EQ(server(1).restarts, 1);
        const QStringList restarts = logLines().filter(QStringLiteral("Restarting: Program with ID probed%1 (").arg(servers));
        EXPECT_EQ(restarts.size(), 1) << logLines().join("|").toStdString();
        // A stopped process doesn't act on a polite request to end, so this shows that the old one
        // was really ended by force and not left behind.
        EXPECT_EQ(processes->query(pid).status, wardix::platform::ProcessStatus::Ended);
        // The new run serves, and is probed in its turn.
        EXPECT_TRUE(waitProcessingEvents([&] { return answered(); }, 10s));
        progMon.reset();
    }
}

// A server still loading is left alone for its grace, and a single missed
// answer among good ones restarts nothing.
TEST_F(HealthProbeTest, SlowStartsAndSingleMissesAreNoHang)
{
    const struct {
        const char *kind;
        const char *arguments;
        int grace;
        int failures;
    } cases[] = {
        {"answers after 2 s, grace 3 s, one failure is enough", "--after 2", 3, 1},
        {"the second datagram unanswered, two failures needed", "--drop 2", 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const int port = wardix::test::freeUdpPort();
        QList<bool> results;
        std::chrono::system_clock::time_point lastSeen{};
        clock.advanceOnEveryRead(1ms);  // each probe's time its own
        const int pid = startProbed(QStringLiteral("--udp %1 %2").arg(port).arg(QLatin1String(c.arguments)),
                                    QStringLiteral("udp 127.0.0.1:%1 70696e67").arg(port), c.grace, 1, c.failures);
        // Connected before the grace is over, so the first probe isn't missed. The row changes for
        // other reasons too, so a result is added only when the probe's time has moved on.
        QObject::connect(&progMon->servers(), &QAbstractItemModel::dataChanged, progMon.get(), [&] {
            if (server(1).lastProbe && (results.isEmpty() || server(1).lastProbeAt != lastSeen))
                results << server(1).lastProbe->answered;
            lastSeen = server(1).lastProbeAt;
        });
        waitProcessingEvents([&] { return results.size() >= 5; }, 10s);
        EXPECT_GE(results.size(), 5);
        EXPECT_EQ(server(1).process.pid, pid) << "restarted";
        EXPECT_EQ(server(1).restarts, 0);
        EXPECT_TRUE(logLines().filter("Restarting: ").isEmpty());
        // With the second datagram dropped the results begin answered, missed, answered: one miss,
        // below the two needed. In the other case a single probe during the first 2 s would have
        // failed and restarted the server.
        if (c.failures == 2)
            EXPECT_EQ(results.count(false), 1) << "the missed answer was not seen";
        else
            EXPECT_EQ(results.count(false), 0) << "probed during its grace";
        // The window goes while the results and the last time seen still exist, as the connected
        // function writes to both.
        progMon.reset();
    }
}

// The Steam query: the challenge answered, the server's name and players in the
// row's tooltip and in the status.
TEST_F(HealthProbeTest, TheSteamQueryShowsNameAndPlayers)
{
    const int port = wardix::test::freeUdpPort();
    startProbed(QStringLiteral("--a2s %1 Arena 3 16").arg(port), QStringLiteral("a2s 127.0.0.1:%1").arg(port), 0, 1, 3);
    ASSERT_TRUE(waitProcessingEvents([&] { return answered(); }, 10s));
    EXPECT_EQ(server(1).lastProbe->detail, "Arena, 3/16 players");
    const QString tip = list().cellToolTip(1, ServerList::IdColumn);
    // The time and the round trip differ from run to run, so only their form is checked; name and
    // players must match exactly.
    EXPECT_TRUE(tip.contains(QRegularExpression("Probe at [0-9:]{8}: answered in [0-9]+ ms \\(Arena, 3/16 players\\)")))
        << tip.toStdString();
    const QJsonObject probe = wardix::control::statusFields(server(1))["probe"].toObject();
    EXPECT_TRUE(probe["answered"].toBool());
    EXPECT_EQ(probe["detail"].toString(), "Arena, 3/16 players");
    // The default of -1 makes a missing field fail, where 0 would pass as a very fast answer.
    EXPECT_GE(probe["roundTripMs"].toInt(-1), 0);
}

// A probe given to a server that runs long since asks at once, and one taken
// away asks no more.
TEST_F(HealthProbeTest, AProbeSetOrRemovedWhileTheServerRunsTakesEffect)
{
    const int port = wardix::test::freeUdpPort();
    startProbed(QStringLiteral("--udp %1").arg(port), "none", 0, 1, 1);
    // The condition is never true, so this just runs the event loop for 1.5 s, longer than the
    // probe interval of 1 s.
    waitProcessingEvents([] { return false; }, 1500ms);
    EXPECT_FALSE(server(1).lastProbe.has_value()) << "probed without a probe";

    wardix::supervision::CatalogueEditor &editor = progMon->keeper().editor();
    ASSERT_TRUE(editor.setProbe("probed1", QStringLiteral("udp :%1 70696e67").arg(port)).done);
    EXPECT_TRUE(waitProcessingEvents([&] { return answered(); }, 5s)) << "the new probe did not ask";

    ASSERT_TRUE(editor.setProbe("probed1", "none").done);
    const auto lastAt = server(1).lastProbeAt;
    // From here the clock moves at each reading, so one more probe would carry a time other than
    // the one kept above. The 2.5 s below leave room for two.
    clock.advanceOnEveryRead(1ms);
    waitProcessingEvents([] { return false; }, 2500ms);
    EXPECT_EQ(server(1).lastProbeAt, lastAt) << "still probed after the probe was removed";
}

// The real game server, asked with its own protocol's first packet: kept
// while it serves, restarted once frozen, and serving again.
TEST_F(HealthProbeTest, AFrozenGameServerComesBackServing)
{
    if (!QFile::exists(wardix::test::kGameServer))
        GTEST_SKIP() << "needs minetest-server";
    wardix::test::noCoreFiles();
    const wardix::test::GameWorld world;
    // Declared after the world and so destroyed before it, while the world it refers to still
    // exists.
    const wardix::test::LeftoverServers leftovers{world.world};
    const int pid = startProbed(QString::fromStdString(world.commandLine()),
                                QStringLiteral("udp 127.0.0.1:%1 4f45740300000003ffdc01").arg(world.port), 5, 1, 3,
                                wardix::test::kGameServer);
    ASSERT_TRUE(waitProcessingEvents([&] { return answered(); }, 30s)) << "the game server never answered";
    // Four seconds at one probe a second is enough for three failures in a row, so a probe that
    // the server doesn't really answer would show as a restart.
    waitProcessingEvents([] { return false; }, 4s);
    EXPECT_EQ(server(1).process.pid, pid) << "restarted while it served";

    kill(pid, SIGSTOP);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Running && server(1).process.pid != pid; }, 30s))
        << "not restarted";
    rememberStarted(1);
    // Asks the game's port directly, so the new server is checked without relying on the keeper's
    // own probe.
    EXPECT_TRUE(wardix::test::waitUntil([&] { return wardix::test::answersOn(world.port); }, 30s, 200ms))
        << "the new game server does not serve";
    EXPECT_EQ(logLines().filter("Restarting: ").size(), 1);
}

}  // namespace
