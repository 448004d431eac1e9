#pragma once

#include "platform/result.h"

#include <memory>
#include <string>

namespace wardix::platform {

// The files Wardix keeps its state in. None is read or written through a link
// (a symbolic link; on Windows any reparse point), and none is left
// half-written: a write that cannot be completed leaves the old content.
// Failures say in a few words what went wrong ("no space left on device");
// the caller names the file.

// The whole of a plain file. A missing one fails with the code
// std::errc::no_such_file_or_directory.
Result<std::string> readStateFile(const std::string &path);

// Replaces path by a file holding content: written whole to a new file in the
// same folder, flushed to the disk, then renamed over path. A link at path is
// replaced, not followed. The file keeps the permissions the old one had.
Result<void> replaceStateFile(const std::string &path, const std::string &content);

// Adds content at the end of path, creating it when missing. When it cannot
// all be written, the file is cut back to what it held, so no torn line stays.
Result<void> appendToStateFile(const std::string &path, const std::string &content);

// Removes path itself, never what a link there points to. A missing one is
// no failure.
Result<void> removeStateFile(const std::string &path);

// Refuses a folder that someone other than its owner could plant files in:
// on Linux one owned by neither this user nor root, or with the group's or
// others' write bit. Windows leaves this to the folder's access list.
Result<void> checkPrivateFolder(const std::string &folder);

// Holds a folder for one process while it lives: a second claim fails while
// the first is held, whatever is done to the files inside (the claim rests on
// the folder itself). Released when the object is destroyed or the process
// ends.
class FolderClaim {
public:
    virtual ~FolderClaim() = default;
};
// Fails with std::errc::resource_unavailable_try_again when another process
// holds the folder.
Result<std::unique_ptr<FolderClaim>> claimFolder(const std::string &folder);

}  // namespace wardix::platform
