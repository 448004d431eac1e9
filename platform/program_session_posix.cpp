#include "platform/program_session.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace wardix::platform {

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
    errno = saved;
}

// The terminal as it was before a hidden line was read, put back by a signal
// that ends the program meanwhile.
termios shownTerminal{};
const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void showAgainAndEnd(int signalNumber)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shownTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// A line of fd without its line end; nothing when it ends first.
std::optional<std::string> readLine(int fd)
{
    std::string line;
    for (char c = 0;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool isPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char *argv[])
{
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::string joinCommandLine(const std::vector<std::string> &arguments)
{
    // Single quotes keep everything literally; a quote itself is closed,
    // escaped and reopened.
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        if (!argument.empty() && std::all_of(argument.begin(), argument.end(), isPlain)) {
            line += argument;
            continue;
        }
        line += '\'';
        for (const char c : argument)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

void watchQuitRequests(std::function<void()> requested)
{
    if (pipe2(quitPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The terminal it was started from may close: a keeper outlives it. A
    // handler, not SIG_IGN, so that no program started from here inherits it.
    action.sa_handler = [](int) {};
    sigaction(SIGHUP, &action, nullptr);
    std::thread([requested = std::move(requested)] {
        char byte = 0;
        ssize_t got = 0;
        do
            got = read(quitPipe[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        requested();
    }).detach();
}

bool displayAvailable()
{
    // A platform chosen by hand (offscreen, wayland) is taken at its word.
    if (const char *platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform
        && std::string_view(platform).substr(0, 3) != "xcb")
        return true;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (connected)
        return true;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

void useParentConsole() {}

std::optional<std::string> readHiddenLine(const std::string &prompt)
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &shownTerminal) != 0)
        return readLine(STDIN_FILENO);
    struct sigaction ending {};
    ending.sa_handler = showAgainAndEnd;
    sigemptyset(&ending.sa_mask);
    struct sigaction before[std::size(EndingSignals)] {};
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &ending, &before[i]);
    termios hidden = shownTerminal;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    hidden.c_lflag |= ECHONL;  // the line end still shows, so what follows starts on a line of its own
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    // Only now: what is typed after the prompt shows is never shown.
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::optional<std::string> line = readLine(STDIN_FILENO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shownTerminal);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &before[i], nullptr);
    return line;
}

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

}  // namespace wardix::platform
