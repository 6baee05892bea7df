// A file written under a temporary name in the folder of its final name and moved there only
// once it is whole: until then no entry carries the final name, and a file that is never
// moved into place is removed again. The temporary file is created empty and 0600.
#pragma once

#include <filesystem>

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

private:
    PendingFile(std::filesystem::path temporary, std::filesystem::path final_path)
        : temporary_(std::move(temporary)), final_(std::move(final_path)) {}
    std::filesystem::path temporary_;
    std::filesystem::path final_;
    bool pending_ = true;
};

}  // namespace qv
