#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace wardix::test {

// Where Wardix keeps each server's settings on Windows, in the user's hive.
inline constexpr wchar_t kVariablesKey[] = L"Software\\VB and VBA Program Settings\\Wardix\\Variables";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::wstring text;
    bool operator==(const RegistryValue &) const = default;
};

inline RegistryValue stringValue(const std::wstring &text) { return {REG_SZ, text}; }

// A value under kVariablesKey as stored, with its type; nothing when absent.
inline std::optional<RegistryValue> variablesValue(const std::wstring &name)
{
    RegistryValue value;
    wchar_t text[1024]{};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kVariablesKey, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type, text,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.text = text;
    return value;
}

}  // namespace wardix::test
