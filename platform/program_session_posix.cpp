#include "platform/program_session.h"

#include "platform/xcb_library_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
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
    // Without libxcb, Qt reaches no X display either.
    if (const XcbLibrary *xcb = xcbLibrary()) {
        xcb_connection_t *connection = xcb->connect(nullptr, nullptr);
        const bool connected = xcb->connection_has_error(connection) == 0;
        xcb->disconnect(connection);
        if (connected)
            return true;
    }
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

Result<int> runInstead(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    const std::error_code error(errno, std::generic_category());
    return Failure{"cannot run " + program + ": " + error.message(), error};
}

void useParentConsole() {}

}  // namespace wardix::platform
