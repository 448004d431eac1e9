#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>

namespace wardix::platform {

// Server logs, for their owner's eyes only. A data folder may be shared, so
// a link found where a log or its folder is expected (a symbolic link; on
// Windows any reparse point) is refused, never followed. Failures say in a
// few words what is wrong with the path ("it is a symbolic link"); the caller
// names it.

// Makes folder (its parent must exist), or takes the one there, so that
// only its owner may enter it.
Result<void> makeOwnerOnlyFolder(const std::string &folder);

// Creates the log if it is missing, owner-only, and checks that it is a plain
// file of ours that can be appended to.
Result<void> makeOwnerOnlyLog(const std::string &log);

// Whether log holds more than limit bytes, by one cheap look that follows no
// link: fit for every poll, where rotateLog's careful checks are not.
bool logExceeds(const std::string &log, std::uint64_t limit);

// When log holds more than limit bytes: copies it to older (whatever had that
// name is removed first) and empties it in place, so that a server appending
// to it goes on writing at its new end. Output appended between the end of
// the copy and the emptying is lost. The log is emptied even when the copy
// fails: a log that stays bounded matters more than its older part. A
// missing log is no failure.
Result<void> rotateLog(const std::string &log, const std::string &older, std::uint64_t limit);

}  // namespace wardix::platform
