#pragma once

#include "platform/result.h"

#include <string>
#include <vector>

namespace wardix::platform {

// Whether the user's desktop starts a program when the user logs in: on
// Linux an XDG autostart entry in ~/.config/autostart (or $XDG_CONFIG_HOME),
// on Windows a value under the Run key of HKEY_CURRENT_USER
// (Software\Microsoft\Windows\CurrentVersion\Run). appId names the entry (the desktop file's name without
// ".desktop", the value's name).
struct LoginStartEntry {
    std::string appId;
    std::string name;     // shown by the desktop's list of start-up programs
    std::string comment;
    std::string icon;     // Linux: the icon's name
};

// Makes the entry start program (its full path, UTF-8) with arguments at
// each log-in, or removes it; removing one that is not there is no failure.
Result<void> setLoginStart(const LoginStartEntry &entry, const std::string &program,
                           const std::vector<std::string> &arguments, bool on);

// Where the entry lives: the desktop file's path, or the registry value's
// key and name.
std::string loginStartLocation(const LoginStartEntry &entry);

}  // namespace wardix::platform
