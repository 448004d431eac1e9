#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace wardix {

// Why something failed, in words a person can read (UTF-8), with the
// system's error code where there is one.
struct Failure {
    std::string message;
    std::error_code code;
};

// What a success answers when asked why it failed: an empty message, no code.
inline const Failure &noFailure()
{
    static const Failure none;
    return none;
}

// The outcome of everything that can fail: the value, or a Failure.
template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : state(std::move(value)) {}
    Result(Failure failure) : state(normalised(std::move(failure))) {}

    bool ok() const { return state.index() == 0; }
    const T &value() const { return std::get<0>(state); }
    T &value() { return std::get<0>(state); }
    const std::string &message() const { return failure().message; }
    std::error_code code() const { return failure().code; }
    const Failure &failure() const { return ok() ? noFailure() : std::get<1>(state); }

private:
    static Failure normalised(Failure f)
    {
        if (f.message.empty())
            f.message = "unknown error";
        return f;
    }
    std::variant<T, Failure> state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed(std::move(failure))
    {
        if (failed->message.empty())
            failed->message = "unknown error";
    }

    bool ok() const { return !failed; }
    const std::string &message() const { return failure().message; }
    std::error_code code() const { return failure().code; }
    const Failure &failure() const { return failed ? *failed : noFailure(); }

private:
    std::optional<Failure> failed;
};

}  // namespace wardix
