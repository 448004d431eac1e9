#pragma once

#include <QString>

namespace wardix::supervision {

// What one health probe of a server found.
struct ProbeResult {
    bool answered = false;
    qint64 roundTripMs = 0;
    // answered: what the answer told (a2s: "Name, 3/16 players"); else why it failed.
    QString detail;
};

}  // namespace wardix::supervision
