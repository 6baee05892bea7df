// Removing one of the program's own folders with all it holds, through directory handles: the
// folder is opened without following a link and must still be the one that was checked (same
// device and inode); inside it a link is removed as a link (its target is never touched), and
// nothing on another file system is descended into.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "common/result.hpp"

namespace qv {

// A folder as it was seen when checked.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Removes `folder` (an absolute path whose parent needs no link check of its own) and its
// content. Fails with the operating system's message alone; what was removed before a failure
// stays removed. A folder that is gone already is no failure.
Status remove_folder_tree(const std::filesystem::path& folder, FolderIdentity expected);

}  // namespace qv
