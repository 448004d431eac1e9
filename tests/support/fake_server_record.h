#pragma once

// What tests/support/fake_server writes about how it was started, and how
// the tests read it.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wardix::test {

using Args = std::vector<std::string>;

// How long to wait for a child to appear or to end; only a broken build waits this long.
inline constexpr auto kPatience = std::chrono::seconds(10);

// A costly check (a walk over /proc) asks with a longer step.
template <class Predicate>
inline bool waitUntil(Predicate done, std::chrono::milliseconds patience = kPatience,
                      std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

struct Record {
    std::string cwd;
    std::string sid;
    std::string stdinTarget;
    std::string sigblk;
    std::string sigign;
    Args args;
    std::set<int> fds;
    std::vector<std::string> environment;  // "NAME=VALUE" each, as it was started
    // Windows only: the program file, the command line as received, the show
    // command, the error mode.
    std::string image;
    std::string commandLine;
    std::string show;
    std::string errorMode;
};

// A backslash is written as \\ and a newline as \n, so any value fits on one line.
inline std::string escape(const std::string &value)
{
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string unescape(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out += value[i + 1] == 'n' ? '\n' : value[i + 1];
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Waits for the fake server's record of how it was started.
// The record in file; nothing while it cannot be opened or holds no argv[0]
// yet (under Wine a file just renamed into place can be briefly unreadable).
inline std::optional<Record> parseRecordFile(const std::filesystem::path &file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    Record record;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = unescape(line.substr(eq + 1));
        if (key == "cwd")
            record.cwd = value;
        else if (key == "sid")
            record.sid = value;
        else if (key == "stdin")
            record.stdinTarget = value;
        else if (key == "sigblk")
            record.sigblk = value;
        else if (key == "sigign")
            record.sigign = value;
        else if (key == "arg")
            record.args.push_back(value);
        else if (key == "env")
            record.environment.push_back(value);
        else if (key == "fd")
            record.fds.insert(std::stoi(value));
        else if (key == "image")
            record.image = value;
        else if (key == "cmdline")
            record.commandLine = value;
        else if (key == "show")
            record.show = value;
        else if (key == "errormode")
            record.errorMode = value;
    }
    if (record.args.empty())
        return std::nullopt;
    return record;
}

// The value of name in a recorded environment, or nothing when it is not there.
inline std::optional<std::string> environmentValue(const Record &record, const std::string &name)
{
    for (const std::string &entry : record.environment) {
        if (entry.starts_with(name + '='))
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

inline std::optional<Record> readRecord(const std::filesystem::path &dir, int pid)
{
    const std::filesystem::path file = dir / (std::to_string(pid) + ".txt");
    std::optional<Record> record;
    waitUntil([&] { return (record = parseRecordFile(file)).has_value(); });
    return record;
}

// The pids of every fake server that has written its record into dir.
inline std::vector<int> recordedPids(const std::filesystem::path &dir)
{
    std::vector<int> pids;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".txt")
            pids.push_back(std::stoi(entry.path().stem().string()));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace wardix::test
