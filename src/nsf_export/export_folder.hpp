// The NSF quick-pistol export folder: its names, and the two files written into a hidden
// working folder that becomes the final folder in one rename once both files are whole.
//   folder_number_part   the event number reduced to ASCII letters, digits and "-", at most
//                        50 characters, so the number can never steer the path;
//   export_timestamp     local time as "%Y%m%d-%H%M%S-" and the nine-digit fraction;
//   ExportFolder         the working folder ".quorvalinde-{timestamp}" beside the final
//                        "NSF Hurtigpistol {number part} {timestamp}"; whatever it wrote is
//                        removed again unless it was moved into place. While it is written a
//                        locked note in the local state folder names it, so that the next
//                        start removes the working folder of an export that was killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

inline constexpr std::string_view hurtig_results_file = "resultater.json";
inline constexpr std::string_view hurtig_list_file = "resultatliste.pdf";

std::string folder_number_part(std::string_view event_number);
std::string export_timestamp(std::chrono::system_clock::time_point when);

// The list as the export file holds it: indented by two spaces per level, members in the
// order received, and a final line feed.
Result<std::string> results_file_text(const Json& results);

// The folder of the notes of running exports: "nsf-exports" in the local state folder.
std::optional<std::filesystem::path> export_notes_folder();

// Removes the working folders whose export no longer runs (its note is not locked): only the
// two files an export writes, and the folder when that leaves it empty; then the note.
// Errors are skipped; answers how many notes were settled.
std::size_t remove_abandoned_exports(const std::filesystem::path& notes);

class ExportFolder {
public:
    // Creates the working folder in chosen (one level; an existing entry is an error) and
    // fails with the operating system's message. With notes, a note naming the working folder
    // is kept there for as long as the folder is pending.
    static Result<ExportFolder> create(const std::filesystem::path& chosen, std::string_view event_number,
                                       std::chrono::system_clock::time_point when,
                                       const std::optional<std::filesystem::path>& notes = std::nullopt);

    ExportFolder(ExportFolder&& other) noexcept;
    ExportFolder& operator=(ExportFolder&&) = delete;
    ExportFolder(const ExportFolder&) = delete;
    ~ExportFolder();  // removes the files and the working folder unless moved into place

    const std::filesystem::path& working() const { return working_; }
    const std::filesystem::path& target() const { return target_; }
    std::filesystem::path file(std::string_view name) const { return working_ / std::string(name); }

    // Writes a new file of this name into the working folder (the user's umask applies).
    Status write_file(std::string_view name, std::string_view content);

    // Renames the working folder to the target, never replacing an entry that has its name.
    Status move_into_place();

private:
    ExportFolder(std::filesystem::path working, std::filesystem::path target)
        : working_(std::move(working)), target_(std::move(target)) {}
    void remove_written();
    void settle_note();

    std::filesystem::path working_;
    std::filesystem::path target_;
    std::filesystem::path note_;
    int note_lock_ = -1;
    bool pending_ = true;
};

}  // namespace qv
