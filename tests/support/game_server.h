#pragma once

// Debian's minetest-server as a real game server on loopback, for the tests
// that keep one.

#include "support/fake_server_record.h"
#include "support/process_probe.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wardix::test {

using namespace std::chrono_literals;

// Debian's minetest-server, installed by scripts/setup.sh --tests.
inline constexpr const char *kGameServer = "/usr/lib/minetest/minetestserver";

// A loopback port of type (SOCK_DGRAM, SOCK_STREAM) that nothing holds right now.
inline int freeLoopbackPort(int type)
{
    const int fd = socket(AF_INET, type, 0);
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

inline int freeUdpPort()
{
    return freeLoopbackPort(SOCK_DGRAM);
}

// The game servers running on world, found by their command lines.
inline std::vector<int> serversOn(const std::string &world)
{
    std::vector<int> pids;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        Args args;
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            args.push_back(arg);
        if (!args.empty() && args.front() == kGameServer
            && std::find(args.begin(), args.end(), world) != args.end()
            && runningNotZombie(std::stoi(name)))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// The one game server on world, or 0 when there is none or more than one.
inline int onlyServerOn(const std::string &world)
{
    const std::vector<int> pids = serversOn(world);
    return pids.size() == 1 ? pids.front() : 0;
}

// Every game server seen on world during the window. A second start that fails
// on the taken port still lives for the second it loads the game, long enough
// to be seen.
inline std::set<int> serversSeenDuring(const std::string &world, std::chrono::milliseconds window)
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
inline bool boundBy(int pid, int port)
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
inline bool answersOn(int port)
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

// A world of its own in a temporary folder, served on a free loopback port.
struct GameWorld {
    GameWorld()
    {
        QFile file(QString::fromStdString(config));
        if (file.open(QIODevice::WriteOnly))
            file.write("bind_address = 127.0.0.1\n");
    }
    // The game server's command line for this world.
    std::string commandLine() const
    {
        return "--port " + std::to_string(port) + " --world " + world + " --config " + config + " --gameid minetest";
    }

    QTemporaryDir folder;
    std::string world = folder.filePath("world").toStdString();
    std::string config = folder.filePath("minetest.conf").toStdString();
    int port = freeUdpPort();
};

// A crash must not leave a core file of the size of a game server.
inline void noCoreFiles()
{
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
}

}  // namespace wardix::test
