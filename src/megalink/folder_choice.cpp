/*
 * The folder choice is read from and written to one small JSON file, and a candidate folder can be
 * tried out. current_megalink_folder and save_megalink_folder take the `MegalinkFolder` lock
 * before they touch the file, so the file and the path in memory are seen and changed together.
 * The path in memory counts only while the file holds `null`; saving fills it in that case and
 * empties it otherwise. The probe uses neither the lock nor the stored choice, and storing the
 * folder it tried is a separate call.
 */
#include "megalink/folder_choice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.hpp"
#include "megalink/exchange_files.hpp"
#include "megalink/megalink_locks.hpp"

namespace qv::megalink {
namespace {

// Reads a whole file; answers the errno of a failure.
Result<std::string> read_whole(const std::filesystem::path& file, int& failed_errno) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Handed back beside the error so that load_megalink_folder can tell a missing file from
        // one that cannot be read.
        failed_errno = errno;
        return os_error(errno);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (errno == EINTR) continue;
            // Saved before close, which may set errno itself.
            failed_errno = errno;
            close(fd);
            return os_error(failed_errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

bool valid_utf8(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const std::size_t n = utf8_sequence_length(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// Taking the lock's access object instead of a path makes the caller show that it holds the lock.
Result<FolderChoice> load_locked(const std::filesystem::path& data_folder, MegalinkFolder::Access& held) {
    return load_megalink_folder(data_folder, *held);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p != end) {
        const std::size_t n = utf8_sequence_length(p, end);
        // One bad byte gives one U+FFFD and decoding resumes at the very next byte: "ab", 0xFF,
        // "c" becomes "ab", U+FFFD, "c".
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(p, n);
            p += n;
        }
    }
    return out;
}

Json folder_status_json(const FolderChoice& choice) {
    Json out = Json::object();
    out["folder"] = choice.folder ? Json(path_text(*choice.folder)) : Json(nullptr);
    out["remember"] = choice.remember;
    return out;
}

Result<std::filesystem::path> data_folder(const std::filesystem::path& database_path) {
    const auto parent = database_path.parent_path();
    // A bare file name has an empty parent, and "/" is its own parent; both are refused.
    if (parent.empty() || parent == database_path) return error(std::string(no_data_folder_text));
    return parent;
}

Result<FolderChoice> load_megalink_folder(const std::filesystem::path& data_folder,
                                          const std::optional<std::filesystem::path>& held) {
    int failed = 0;
    auto text = read_whole(data_folder / folder_file_name, failed);
    if (!text) {
        if (failed == ENOENT) return FolderChoice{std::nullopt, true};
        return std::move(text).take_error();
    }
    auto value = parse_json(*text);
    // Text that is not JSON is an error and does not count as a missing file. Saving loads first,
    // so it stops on the same error.
    if (!value) return std::move(value).take_error();
    if (value->is_null()) return FolderChoice{held, false};
    if (value->is_string()) return FolderChoice{std::filesystem::path(value->get<std::string>()), true};
    return error(ErrorKind::invalid, invalid_type(*value, "a path string or null"));
}

Result<FolderChoice> current_megalink_folder(MegalinkFolder& state, const std::filesystem::path& data_folder) {
    auto held = take_folder_lock(state);
    if (!held) return std::move(held).take_error();
    return load_locked(data_folder, *held);
}

Result<FolderChoice> save_megalink_folder(MegalinkFolder& state, const std::filesystem::path& data_folder,
                                          const std::optional<std::filesystem::path>& new_folder,
                                          std::optional<bool> remember) {
    auto held = take_folder_lock(state);
    if (!held) return std::move(held).take_error();
    auto loaded = load_locked(data_folder, *held);
    if (!loaded) return std::move(loaded).take_error();

    // Whatever the caller leaves out keeps its loaded value. With "/srv/ml" remembered and only
    // remember=false given, the folder stays "/srv/ml", the file becomes `null` and the path moves
    // to memory.
    const bool keep_remembering = remember.value_or(loaded->remember);
    const auto folder = new_folder ? new_folder : loaded->folder;
    // Remembering on without a folder is what a missing file means. Writing `null` here would load
    // as remembering off, so the file is removed instead.
    if (!new_folder && keep_remembering && !loaded->folder) {
        if (auto removed = remove_megalink_folder(data_folder); !removed) return std::move(removed).take_error();
        **held = std::nullopt;
        return FolderChoice{std::nullopt, true};
    }

    std::string content = "null";
    if (keep_remembering && folder) {
        // JSON text is UTF-8, so a path with other bytes cannot be remembered. With remembering
        // off the path is not written and passes.
        if (!valid_utf8(folder->native())) return error(ErrorKind::invalid, "path contains invalid UTF-8 characters");
        content = Json(folder->native()).dump();
    }
    // The new text is written under another name first. An error here or in the move returns
    // before the path in memory is changed.
    auto temporary = write_temp_file(data_folder, content, FileAccess::private_to_user);
    if (!temporary) return std::move(temporary).take_error();
    if (auto moved = move_replacing(*temporary, data_folder / folder_file_name); !moved)
        return std::move(moved).take_error();

    **held = !keep_remembering && folder ? folder : std::nullopt;
    return FolderChoice{folder, keep_remembering};
}

Status remove_megalink_folder(const std::filesystem::path& data_folder) {
    const auto file = data_folder / folder_file_name;
    // errno is looked at only after unlink has failed, since it means nothing after a success.
    if (unlink(file.c_str()) == 0 || errno == ENOENT) return {};
    return os_error(errno, "Kunne ikke fjerne Megalink-oppsettet. ");
}

Status probe_exchange_folder(const std::filesystem::path& folder) {
    // Listing comes first, so a folder that cannot be listed gets no probe file.
    if (auto listed = open_folder_listing(folder); !listed)
        return listed.failure().with_text("Kunne ikke åpne utvekslingsmappen. " + listed.error());
    auto temporary = write_temp_file(folder, probe_content, FileAccess::shared);
    if (!temporary) return temporary.failure().with_text("Kunne ikke skrive til utvekslingsmappen. " + temporary.error());

    // A failed read or wrong content is kept here and not returned at once, so that the probe file
    // is still deleted.
    Status checked;
    int failed = 0;
    auto back = read_whole(*temporary, failed);
    if (!back) checked = back.failure().with_text("Kunne ikke lese prøvefilen. " + back.error());
    else if (*back != probe_content) checked = error(ErrorKind::corrupt, "Prøvefilen hadde uventet innhold.");

    // A failed deletion is reported only when the check itself went well; otherwise the earlier
    // error stands. A probe file that has vanished counts as a failure too.
    if (unlink(temporary->c_str()) != 0 && checked)
        return os_error(errno, "Kunne ikke fjerne prøvefilen. ");
    return checked;
}

}  // namespace qv::megalink
