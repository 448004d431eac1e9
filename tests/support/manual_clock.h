#pragma once

#include "platform/clock.h"

namespace wardix::test {

// A clock the test sets and moves by hand, or that moves on by a step each
// time it is read, as a real clock does between two readings.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : current(start) {}

    TimePoint now() const override
    {
        const TimePoint read = current;
        current += stepPerRead;
        return read;
    }
    void set(TimePoint t) { current = t; }
    void advance(std::chrono::seconds s) { current += s; }
    void advanceOnEveryRead(std::chrono::milliseconds step) { stepPerRead = step; }

private:
    mutable TimePoint current;
    std::chrono::milliseconds stepPerRead{0};
};

}  // namespace wardix::test
