#pragma once

#include <cstdint>

namespace wardix::control {

// How a command ends, as its exit code.
enum class Outcome : std::uint8_t {
    Done = 0,
    Refused = 1,    // with the sentence the window would show
    UsageError = 2,
    NoKeeper = 3,   // no Wardix runs on the data folder
};

}  // namespace wardix::control
