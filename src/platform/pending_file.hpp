// A file written under a temporary name in the folder of its final name and moved there only
// once it is whole: until then no entry carries the final name, and a file that is never
// moved into place is removed again. The temporary file is created empty and 0600, and its
// writer holds an exclusive lock on it for as long as it is pending, so that the leftover of
// a writer that was killed can be told from one still being written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

class PendingFile {
public:
    // Creates ".{final file name}.XXXXXX" beside the final path. Fails with the operating
    // system's message.
    static Result<PendingFile> create(const std::filesystem::path& final_path);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();  // removes the temporary file unless it was moved into place

    const std::filesystem::path& temporary_path() const { return temporary_; }
    const std::filesystem::path& final_path() const { return final_; }

    // Gives the file its final name, never replacing an entry that has it ("File exists",
    // with EEXIST as its code).
    Status move_into_place();
    // Gives the file its final name in one rename, replacing an entry that has it.
    Status replace_into_place();

private:
    PendingFile(std::filesystem::path temporary, std::filesystem::path final_path, int lock)
        : temporary_(std::move(temporary)), final_(std::move(final_path)), lock_(lock) {}
    void release_lock();
    std::filesystem::path temporary_;
    std::filesystem::path final_;
    int lock_ = -1;  // the open temporary file, locked
    bool pending_ = true;
};

// The final name a temporary file of PendingFile would be written for (".{final}.XXXXXX"),
// or nothing when the entry's name does not have that form.
std::optional<std::string> pending_final_name(std::string_view entry_name);

// Removes the temporary files in folder that PendingFile made for a final name that
// `is_own_final_name` accepts, and that no writer holds any longer: regular files of this
// user only, never through a link. Errors are skipped; answers how many were removed.
std::size_t remove_abandoned_pending_files(const std::filesystem::path& folder,
                                           const std::function<bool(std::string_view)>& is_own_final_name);

}  // namespace qv
