#pragma once

// The lines fake_server writes with --write-rate: fixed-size, each with its
// number, so that a reader can tell which ones were lost and whether any was
// cut.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wardix::test {

inline constexpr std::size_t NumberedLineBytes = 64;

// "0000000042 xxx...x\n", NumberedLineBytes long.
inline std::string numberedLine(std::uint64_t number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(number));
    std::string line = std::string(digits) + ' ';
    line.resize(NumberedLineBytes - 1, 'x');
    return line + '\n';
}

// The first bytes of the numbered lines from 0 on: the last one may be cut.
inline std::string numberedText(std::size_t bytes)
{
    std::string text;
    for (std::uint64_t number = 0; text.size() < bytes; ++number)
        text += numberedLine(number);
    text.resize(bytes);
    return text;
}

// The numbers of the lines of text in order, or nothing when any line is not
// whole (cut, or run together with another).
inline std::optional<std::vector<std::uint64_t>> lineNumbers(std::string_view text)
{
    std::vector<std::uint64_t> numbers;
    if (text.size() % NumberedLineBytes != 0)
        return std::nullopt;
    for (std::size_t at = 0; at < text.size(); at += NumberedLineBytes) {
        const std::string_view line = text.substr(at, NumberedLineBytes);
        std::uint64_t number = 0;
        const auto parsed = std::from_chars(line.data(), line.data() + 10, number);
        if (parsed.ptr != line.data() + 10 || line != numberedLine(number))
            return std::nullopt;
        numbers.push_back(number);
    }
    return numbers;
}

}  // namespace wardix::test
