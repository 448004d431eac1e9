#pragma once

#include "platform/clock.h"

namespace wardix::test {

// A wall clock the test sets and moves by hand. Its steady time runs on with
// the real one and jumps with every step of the wall clock forward, so waits
// end either way; setting the wall clock back leaves it alone.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : current(start) {}

    TimePoint now() const override { return current; }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now() + skipped; }
    void set(TimePoint t)
    {
        if (t > current)
            skipped += t - current;
        current = t;
    }
    void advance(std::chrono::seconds s) { set(current + s); }

private:
    TimePoint current;
    std::chrono::steady_clock::duration skipped{};
};

}  // namespace wardix::test
