#pragma once

#include "platform/clock.h"

namespace wardix::test {

// A clock the test sets and moves by hand.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : current(start) {}

    TimePoint now() const override { return current; }
    void set(TimePoint t) { current = t; }
    void advance(std::chrono::seconds s) { current += s; }

private:
    TimePoint current;
};

}  // namespace wardix::test
