// Plays a server in the tests.
//
// If FAKE_SERVER_RECORD_DIR is set, it first writes <dir>/<pid>.txt with how
// it was started, one "key=value" line each:
//   cwd=, sid=, stdin= (target of fd 0), sigblk=, sigign= (hex masks from
//   /proc/self/status), arg= per argv entry (argv[0] included), fd= per open
//   descriptor, env= per entry of its environment.
// Values are escaped as fake_server_record.h says, so any argument fits on one line.
//
// Then, in the order given: "--say TEXT" writes TEXT and a newline to standard
// output and to standard error, "--ignore-term" ignores SIGTERM, "--exit N"
// exits at once with code N, "--signal N" ends by signal N, "--sleep S"
// sleeps S seconds and exits 0, "--write-rate B" writes numbered lines
// (numbered_lines.h), one write each, to standard output at about B bytes a
// second (0: as fast as it can) until killed, "--session-child" leaves behind
// a child in a session of its own that sleeps until killed (as a program that
// goes into the background does), "--echo-input" writes "heard: LINE" to
// standard output for each line of its standard input until that ends, then
// "input ended", and exits 0, "--quit-on TEXT" does the same but exits 0
// once it has read the line TEXT, "--allocate MB" takes MB megabytes of
// memory and writes to each page of it, so that all of it is resident,
// "--spin" keeps one core busy until killed. Without an ending option it
// sleeps until killed. Other arguments are ignored.

#include "fake_server_record.h"
#include "numbered_lines.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using wardix::test::escape;

std::string currentDirectory()
{
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return "?";
    return buffer.c_str();
}

std::string linkTarget(const char *path)
{
    char buffer[4096];
    const ssize_t n = readlink(path, buffer, sizeof buffer);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

std::string statusField(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "?";
}

void record(const char *dir, int argc, char **argv)
{
    // Everything is gathered before the record file is opened, so that file's
    // own descriptor never shows up in the list.
    std::ostringstream text;
    text << "cwd=" << escape(currentDirectory()) << '\n';
    text << "sid=" << getsid(0) << '\n';
    text << "stdin=" << escape(linkTarget("/proc/self/fd/0")) << '\n';
    text << "sigblk=" << statusField("SigBlk") << '\n';
    text << "sigign=" << statusField("SigIgn") << '\n';
    for (int i = 0; i < argc; ++i)
        text << "arg=" << escape(argv[i]) << '\n';
    for (char **entry = environ; *entry; ++entry)
        text << "env=" << escape(*entry) << '\n';
    if (DIR *fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent *entry = readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            if (std::atoi(entry->d_name) != own)
                text << "fd=" << entry->d_name << '\n';
        }
        closedir(fds);
    }

    // Written aside and renamed, so a reader never sees half a file.
    const std::string base = std::string(dir) + "/" + std::to_string(getpid());
    const std::string temporary = base + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush()) {
            std::fprintf(stderr, "fake_server: cannot write %s\n", temporary.c_str());
            std::exit(120);
        }
    }
    if (std::rename(temporary.c_str(), (base + ".txt").c_str()) != 0) {
        std::fprintf(stderr, "fake_server: cannot rename %s: %s\n", temporary.c_str(),
                     std::strerror(errno));
        std::exit(121);
    }
}

[[noreturn]] void writeNumberedLines(double bytesPerSecond)
{
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    for (std::uint64_t number = 0;; ++number) {
        if (bytesPerSecond > 0) {
            const auto due = begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                         double(number * wardix::test::NumberedLineBytes) / bytesPerSecond));
            // Short lags are let pass: a sleep for each line would cost more than the write.
            if (due > Clock::now() + std::chrono::milliseconds(2))
                std::this_thread::sleep_until(due);
        }
        const std::string line = wardix::test::numberedLine(number);
        if (write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
            std::exit(122);
    }
}

// Writes "heard: LINE" for each line of standard input, until the line quit
// (when there is one) or the input's end; exits 0 either way.
int echoInput(const char *quit)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("heard: %s\n", line.c_str());
        std::fflush(stdout);
        if (quit && line == quit)
            return 0;
    }
    std::printf("input ended\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (const char *dir = std::getenv("FAKE_SERVER_RECORD_DIR"); dir && *dir)
        record(dir, argc, argv);

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
            continue;
        }
        if (option == "--echo-input")
            return echoInput(nullptr);
        if (option == "--spin") {
            for (volatile std::uint64_t turns = 0;;)
                turns = turns + 1;
        }
        if (option == "--session-child") {
            if (fork() == 0) {
                setsid();
                std::signal(SIGTERM, SIG_DFL);
                for (;;)
                    pause();
            }
            continue;
        }
        if (i + 1 == argc)
            break;
        if (option == "--say") {
            std::printf("%s\n", argv[i + 1]);
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", argv[i + 1]);
        }
        if (option == "--signal") {
            std::signal(std::atoi(argv[i + 1]), SIG_DFL);
            std::raise(std::atoi(argv[i + 1]));
        }
        if (option == "--exit")
            return std::atoi(argv[i + 1]);
        if (option == "--quit-on")
            return echoInput(argv[i + 1]);
        if (option == "--allocate") {
            const std::size_t bytes = std::size_t(std::atoi(argv[i + 1])) * 1024 * 1024;
            char *memory = static_cast<char *>(std::malloc(bytes));
            if (!memory)
                std::exit(123);
            for (std::size_t at = 0; at < bytes; at += 4096)
                memory[at] = 1;
        }
        if (option == "--write-rate")
            writeNumberedLines(std::atof(argv[i + 1]));
        if (option == "--sleep") {
            std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[i + 1])));
            return 0;
        }
    }
    for (;;)
        pause();
}
