#pragma once

#include "catalogue/result_text.h"

#include <QString>

#include <functional>

namespace wardix::supervision {

// Lines to a running server's console, its standard input or its RCON, as
// set for it.
class ConsoleLines {
public:
    using Reply = std::function<void(const Result<QString> &answer)>;

    virtual ~ConsoleLines() = default;
    // Sends one line to id's console; reply gets, once, what the server
    // answered (RCON; empty for standard input) or why the line was not
    // sent, maybe before send returns. Never waits on a server that does not
    // read its console.
    virtual void send(const QString &id, const QString &line, Reply reply) = 0;
};

}  // namespace wardix::supervision
