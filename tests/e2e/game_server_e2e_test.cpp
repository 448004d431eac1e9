// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include "support/window_twin.h"

#include "support/fake_server_record.h"
#include "support/process_probe.h"
#include "support/running_wardix.h"
#include "x_driver.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Debian's minetest-server, installed by scripts/setup.sh --tests.
constexpr const char *kGameServer = "/usr/lib/minetest/minetestserver";

// A loopback UDP port that nothing holds right now.
int freeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The game servers running on world, found by their command lines.
std::vector<int> serversOn(const std::string &world)
{
    std::vector<int> pids;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        wardix::test::Args args;
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            args.push_back(arg);
        if (!args.empty() && args.front() == kGameServer
            && std::find(args.begin(), args.end(), world) != args.end()
            && wardix::test::runningNotZombie(std::stoi(name)))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// The one game server on world, or 0 when there is none or more than one.
int onlyServerOn(const std::string &world)
{
    const std::vector<int> pids = serversOn(world);
    return pids.size() == 1 ? pids.front() : 0;
}

// Every game server seen on world during the window. A second start that fails
// on the taken port still lives for the second it loads the game, long enough
// to be seen.
std::set<int> serversSeenDuring(const std::string &world, std::chrono::milliseconds window)
{
    std::set<int> seen;
    const auto end = std::chrono::steady_clock::now() + window;
    do {
        for (int pid : serversOn(world))
            seen.insert(pid);
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return seen;
}

// True when pid holds the UDP socket bound to 127.0.0.1:port.
bool boundBy(int pid, int port)
{
    // /proc/net/udp prints the address in network byte order read as a host number.
    char local[16];
    std::snprintf(local, sizeof local, "%08X:%04X", htonl(INADDR_LOOPBACK), unsigned(port));
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::string wanted;
    while (wanted.empty() && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, skipped, inode;
        fields >> slot >> address;
        for (int field = 0; field < 7; ++field)
            fields >> skipped;
        if (address == local && fields >> inode)
            wanted = "socket:[" + inode + "]";
    }
    std::error_code error;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (!wanted.empty() && std::filesystem::read_symlink(fd.path(), error) == wanted)
            return true;
    }
    return false;
}

// Sends what a game client sends first, a reliable packet from a peer without
// an id yet; a serving server acknowledges it and hands out a peer id, each
// answer starting with the protocol id.
bool answersOn(int port)
{
    const unsigned char hello[] = {
        0x4f, 0x45, 0x74, 0x03,  // protocol id
        0x00, 0x00,              // sender: no peer id yet
        0x00,                    // channel 0
        0x03, 0xff, 0xdc,        // reliable, first sequence number (65500)
        0x01,                    // original packet, empty
    };
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    const timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(std::uint16_t(port));
    unsigned char answer[1500];
    ssize_t received = -1;
    if (sendto(fd, hello, sizeof hello, 0, reinterpret_cast<const sockaddr *>(&server), sizeof server) == sizeof hello)
        received = recv(fd, answer, sizeof answer, 0);
    close(fd);
    return received >= 4 && std::memcmp(answer, hello, 4) == 0;
}

// Ends what still runs on the world when the test ends early: the servers
// live in their own sessions and outlive both Wardix and the test.
struct LeftoverServers {
    std::string world;
    ~LeftoverServers()
    {
        for (int pid : serversOn(world))
            kill(pid, SIGKILL);
    }
};

// A real game server on loopback: started once however often Start All is
// pressed, found again by a new run of Wardix, restarted after a crash, and
// stopped for good by Stop All.
TEST(GameServerE2eTest, RealGameServerRunsOnceSurvivesACrashAndStopsForGood)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(access(kGameServer, X_OK), 0) << kGameServer << " is missing: scripts/setup.sh --tests installs it";
    // The crash below must not leave a core file of the size of a game server.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);

    QTemporaryDir game;
    const std::string world = game.filePath("world").toStdString();
    QFile config(game.filePath("minetest.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("bind_address = 127.0.0.1\n");
    config.close();
    const int port = freeUdpPort();
    ASSERT_GT(port, 0);
    const LeftoverServers leftovers{world};

    wardix::test::RunningWardix wardix;
    ASSERT_TRUE(wardix.registerServers({{"mt1", kGameServer,
                                         "--port " + std::to_string(port) + " --world " + world + " --config "
                                             + config.fileName().toStdString() + " --gameid minetest"}}));
    const wardix::test::WindowTwin twin("mt1\r\n");
    const auto click = [&](const char *control) {
        const QPoint at = twin.centreOf(control);
        wardix::test::XDriver driver;
        driver.click(wardix.window(), at.x(), at.y());
    };
    const auto startAll = [&] { click("StartAllBTN"); };
    const auto stopAll = [&] { click("StopAllBTN"); };

    ASSERT_TRUE(wardix.startShown());
    startAll();
    int first = 0;
    ASSERT_TRUE(wardix::test::waitUntil([&] { return (first = onlyServerOn(world)) && boundBy(first, port); },
                                        30s, 100ms))
        << "no game server listens on 127.0.0.1:" << port;
    EXPECT_TRUE(answersOn(port));
    startAll();
    EXPECT_EQ(serversSeenDuring(world, 2s), std::set<int>{first}) << "Start All started the running server again";

    wardix.stop();  // SIGKILL: no chance to tidy up
    ASSERT_TRUE(wardix.startShown());
    startAll();
    EXPECT_EQ(serversSeenDuring(world, 2s), std::set<int>{first}) << "the new run did not find its server";
    EXPECT_TRUE(boundBy(first, port));

    // Found ended by a poll within 10 s, restarted its Delay of 30 s after that.
    kill(first, SIGSEGV);
    int second = 0;
    ASSERT_TRUE(wardix::test::waitUntil(
        [&] { return (second = onlyServerOn(world)) && second != first && boundBy(second, port); }, 60s, 100ms))
        << "not running again on 127.0.0.1:" << port << " within 60 s";
    EXPECT_TRUE(answersOn(port));
    const QByteArray restartLog = wardix.readFile("restart.log");
    EXPECT_TRUE(restartLog.startsWith("Restarting: Program with ID mt1 (")) << restartLog.toStdString();
    EXPECT_EQ(restartLog.count("\r\n"), 1);
    // The output of both runs, each announcing its port once.
    const QByteArray listening = "listening on 127.0.0.1:" + QByteArray::number(port);
    EXPECT_TRUE(wardix::test::waitUntil([&] { return wardix.readFile("logs/mt1.log").count(listening) == 2; }))
        << wardix.readFile("logs/mt1.log").toStdString();

    stopAll();
    EXPECT_TRUE(wardix::test::waitUntil([&] { return !wardix::test::runningNotZombie(second); }, 12s, 50ms))
        << "still running 12 s after Stop All";
    EXPECT_TRUE(wardix.readFile("logs/mt1.log").contains("got SIGTERM")) << "not asked to end before it was killed";
    // Past a poll and a restart pass: nothing comes back.
    EXPECT_EQ(serversSeenDuring(world, 32s), std::set<int>{}) << "a stopped server was started again";
    EXPECT_EQ(wardix.readFile("restart.log"), restartLog);
    EXPECT_FALSE(wardix.waitForExit(100ms).has_value()) << "wardix must keep running";
}

}  // namespace
