// Plays a server that a health probe asks, on loopback:
//   --tcp PORT   accepts connections and echoes what they send
//   --udp PORT   echoes each datagram
//   --a2s PORT NAME PLAYERS MOST
//                answers the Steam query A2S_INFO, first with a challenge
//   --after S    only starts to listen S seconds after its start
//   --drop N     (udp) leaves the Nth datagram unanswered, and only that one
//   --backlog N  (tcp) the listen backlog (default 16)
//   --no-accept  (tcp) never accepts: connections wait in the backlog
// It runs until killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int boundSocket(int type, int port, int backlog)
{
    const int fd = socket(AF_INET, type, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        std::exit(3);
    if (type == SOCK_STREAM && listen(fd, backlog) != 0)
        std::exit(3);
    return fd;
}

[[noreturn]] void serveTcp(int fd, bool accepting)
{
    std::vector<pollfd> polled{{fd, POLLIN, 0}};
    for (;;) {
        if (!accepting) {
            pause();
            continue;
        }
        poll(polled.data(), polled.size(), -1);
        for (std::size_t i = polled.size(); i-- > 0;) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (i == 0) {
                polled.push_back({accept(fd, nullptr, nullptr), POLLIN, 0});
                continue;
            }
            char buffer[512];
            const ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
            if (got <= 0 || write(polled[i].fd, buffer, std::size_t(got)) != got) {
                close(polled[i].fd);
                polled.erase(polled.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

std::string a2sInfo(const std::string &name, int players, int most)
{
    std::string answer("\xFF\xFF\xFF\xFFI\x11", 6);
    for (const std::string &text : {name, std::string("de_dust"), std::string("cstrike"), std::string("Game")})
        answer += text + '\0';
    answer += std::string("\x0a\x00", 2);
    answer += char(players);
    answer += char(most);
    answer += std::string("\x00" "d" "l" "\x00\x00", 5);
    return answer;
}

[[noreturn]] void serveUdp(int fd, int drop, const char *a2sName, int players, int most)
{
    const std::string challenge("\xFF\xFF\xFF\xFF" "A" "\x12\x34\x56\x78", 9);
    for (int count = 1;; ++count) {
        char buffer[1500];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (got < 0 || count == drop)
            continue;
        std::string answer(buffer, std::size_t(got));
        if (a2sName) {
            // The request ends with the challenge once the client has it.
            const bool challenged = got >= 4 && std::memcmp(buffer + got - 4, challenge.data() + 5, 4) == 0;
            answer = challenged ? a2sInfo(a2sName, players, most) : challenge;
        }
        sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr *>(&from), fromSize);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int tcp = 0, udp = 0, a2s = 0, after = 0, drop = 0, backlog = 16, players = 0, most = 0;
    bool accepting = true;
    const char *name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (option == "--tcp")
            tcp = next();
        else if (option == "--udp")
            udp = next();
        else if (option == "--a2s" && i + 4 < argc) {
            a2s = next();
            name = argv[++i];
            players = next();
            most = next();
        } else if (option == "--after")
            after = next();
        else if (option == "--drop")
            drop = next();
        else if (option == "--backlog")
            backlog = next();
        else if (option == "--no-accept")
            accepting = false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(after));
    if (tcp)
        serveTcp(boundSocket(SOCK_STREAM, tcp, backlog), accepting);
    if (udp || a2s)
        serveUdp(boundSocket(SOCK_DGRAM, udp ? udp : a2s, 0), drop, a2s ? name : nullptr, players, most);
    for (;;)
        pause();
}
