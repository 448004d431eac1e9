#pragma once

#include <chrono>

namespace wardix::platform {

// The wall clock, for what the operator reads (up times, the restart log), and
// a steady one that never jumps, for waiting (restart delays, stop deadlines).
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual SteadyTime steadyNow() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace wardix::platform
