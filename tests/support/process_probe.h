#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace wardix::test {

// The state letter of pid in /proc (R, S, Z, ...), or 0 when there is no such process.
inline char processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 ? line[close + 2] : 0;
}

// Field n (as proc(5) counts them, from 1) of pid's stat file as a number;
// 0 when there is no such process.
inline unsigned long long statField(int pid, int n)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int at = 3; at <= n && fields >> field; ++at) {
        if (at == n)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// True while pid runs: a zombie also answers kill(pid, 0), so read its state.
inline bool runningNotZombie(int pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z';
}

// True while pid is a zombie: ended, and nobody has collected it yet.
inline bool isZombie(int pid)
{
    return processState(pid) == 'Z';
}

}  // namespace wardix::test
