#pragma once

#include "platform/clock.h"

namespace wardix::test {

// A wall clock the test sets and moves by hand, or that moves on by a step
// each time it is read, as a real clock does between two readings. Its steady
// time runs on with the real one and jumps with every step of the wall clock
// forward, so waits end either way; setting the wall clock back leaves it alone.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : current(start) {}

    TimePoint now() const override
    {
        const TimePoint read = current;
        step(stepPerRead);
        return read;
    }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now() + skipped; }
    void set(TimePoint t)
    {
        if (t > current)
            skipped += t - current;
        current = t;
    }
    void advance(std::chrono::seconds s) { set(current + s); }
    void advanceOnEveryRead(std::chrono::milliseconds step) { stepPerRead = step; }

private:
    void step(std::chrono::milliseconds by) const
    {
        current += by;
        skipped += by;
    }

    mutable TimePoint current;
    mutable std::chrono::steady_clock::duration skipped{};
    std::chrono::milliseconds stepPerRead{0};
};

}  // namespace wardix::test
