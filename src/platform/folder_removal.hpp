// Removing folders of the program's own, and the contents of a folder, through directory
// handles: a link inside is removed as a link (its target is never touched), and nothing on
// another file system, nor a mount of this one, is descended into. A folder is opened without
// following a link and must still be the one that was looked at (same device and inode).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qv {

// A folder as it was seen when checked.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The names in a folder (without "." and ".."), read through a handle of its own; the errno of
// a failure, and whether it was the opening (true) or reading an entry (false).
struct FolderListing {
    std::vector<std::string> names;
    int failed_errno = 0;
    bool open_failed = false;
};
FolderListing list_folder_names(int folder_fd);

// True when the directory `name` in the folder is the root of a mount (bind mounts on the
// same file system included); unknown counts as not.
bool is_mount_root(int folder_fd, const char* name);

// Removes the entry `name` of the folder with all it holds, on the file system `device`.
// Answers 0 or the errno of the first failure (ENOENT when the entry was gone).
int remove_folder_entry(int folder_fd, const std::string& name, dev_t device);

// Removes `folder` (an absolute path whose parent needs no link check of its own) and its
// content. Fails with the operating system's message alone; what was removed before a failure
// stays removed. A folder that is gone already is no failure.
Status remove_folder_tree(const std::filesystem::path& folder, FolderIdentity expected);

}  // namespace qv
