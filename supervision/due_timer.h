#pragma once

#include "platform/clock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace wardix::supervision {

// Starts timer to fire at due by clock, at once when due has passed; stops it when nothing is due.
inline void armFor(QTimer &timer, const platform::Clock &clock, std::optional<platform::Clock::SteadyTime> due)
{
    if (!due) {
        timer.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - clock.steadyNow());
    timer.start(int(std::clamp<qint64>(wait.count(), 0, std::numeric_limits<int>::max())));
}

}  // namespace wardix::supervision
