/*
 * Emptying goes in two stages: the checks give a canonical path with its device and inode, and the
 * deletion opens that path again and compares both numbers before it removes anything. The checks
 * must come first, because clear_exchange_folder tests only that identity and repeats none of the
 * other rules. The folder lock is taken just to load the current choice, not for the checks or the
 * deletion. Success means that a second listing, made after the deletion, found the folder empty.
 */
#include "megalink/folder_clearing.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "megalink/exchange_files.hpp"
#include "megalink/folder_choice.hpp"
#include "platform/folder_removal.hpp"

namespace qv::megalink {
namespace {

constexpr std::string_view not_plain_folder_text = "Velg en vanlig utvekslingsmappe før du tømmer den.";
constexpr std::string_view not_clearable_text =
    "Denne mappen kan ikke tømmes. Velg en egen utvekslingsmappe for ML-Leder.";
constexpr std::string_view cannot_read_text = "Kunne ikke lese innholdet i utvekslingsmappen. ";
constexpr std::string_view cannot_list_text = "Kunne ikke liste innholdet i utvekslingsmappen. ";

// Owns one descriptor and closes it on every return path. A move leaves -1 behind, so the
// descriptor is closed once; -1 is also what a failed open gives, which the bool test relies on.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Used for comparison only. Ignoring case can make two separate folders look alike on a
// case-sensitive file system, which refuses more folders, not fewer. path_text comes first because
// g_utf8_strup needs valid UTF-8.
std::string upper_case(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = upper ? upper : text;
    g_free(upper);
    return out;
}

// True when `inner` is `outer` or lies inside it, by whole components.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (b->empty()) continue;  // a trailing separator
        // Comparing components keeps "/SRV/DATA2" from counting as inside "/SRV/DATA", which a
        // plain text prefix would claim. The end of `inner` is tested before it is dereferenced.
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

Result<std::filesystem::path> resolve_path(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    // Links and ".." are resolved, so that two spellings of one folder compare equal later. The
    // path must exist.
    if (!realpath(path.c_str(), resolved)) return os_error(errno);
    return std::filesystem::path(resolved);
}

}  // namespace

std::string clear_question(std::string_view expected_folder) {
    return "Vil du slette alle filer og undermapper i denne mappen?\n\n" + std::string(expected_folder) +
           "\n\nSlettingen kan ikke angres. Stopp eventuell eksport i ML-Leder og kontroller at resultatene er "
           "godkjent i Quorvalinde før du fortsetter.";
}

Result<ClearableFolder> check_expected_folder(MegalinkFolder& state, const std::filesystem::path& data_folder,
                                              const std::filesystem::path& expected_folder) {
    auto current = current_megalink_folder(state, data_folder);
    if (!current) return std::move(current).take_error();
    // No chosen folder and a different chosen folder give the same answer.
    if (!current->folder || !same_path(*current->folder, expected_folder))
        return error(std::string(folder_changed_text));
    return check_folder_clearable(expected_folder, data_folder);
}

Result<ClearableFolder> check_folder_clearable(const std::filesystem::path& folder,
                                               const std::filesystem::path& data_folder) {
    struct stat info {};
    // lstat does not follow a link in the last component, so a link to a folder fails the
    // directory test below. Links higher up are resolved by resolve_path.
    if (lstat(folder.c_str(), &info) != 0)
        return os_error(errno, "Kunne ikke åpne utvekslingsmappen. ");
    if (!folder.is_absolute() || !S_ISDIR(info.st_mode)) return error(ErrorKind::invalid, std::string(not_plain_folder_text));
    auto resolved = resolve_path(folder);
    if (!resolved) return resolved.failure().with_text("Kunne ikke kontrollere utvekslingsmappen. " + resolved.error());
    auto data = resolve_path(data_folder);
    if (!data) return data.failure().with_text("Kunne ikke kontrollere programmets datamappe. " + data.error());

    // A root: "/" itself, or a mount point (its device differs from its parent's, or the
    // system marks it as the root of a mount).
    struct stat here {}, parent {};
    bool root = resolved->parent_path() == *resolved || !resolved->has_relative_path();
    if (!root) {
        // `here` also supplies the identity returned at the end. It stays zero when the folder is
        // already known to be a root, but that case is refused before the return.
        if (stat(resolved->c_str(), &here) != 0 || stat(resolved->parent_path().c_str(), &parent) != 0)
            return os_error(errno, "Kunne ikke kontrollere utvekslingsmappen. ");
        // A bind mount from the same file system has its parent's device number, so comparing
        // devices alone would miss it.
        root = here.st_dev != parent.st_dev || is_mount_root(AT_FDCWD, resolved->c_str());
    }
    const std::filesystem::path upper_folder = upper_case(*resolved);
    const std::filesystem::path upper_data = upper_case(*data);
    // Both directions matter. With data in "/srv/app", clearing "/srv" would delete it all and
    // clearing "/srv/app/old" a part of it, while "/srv/app-ml" passes.
    if (root || within(upper_folder, upper_data) || within(upper_data, upper_folder))
        return error(ErrorKind::denied, std::string(not_clearable_text));
    return ClearableFolder{*resolved, here.st_dev, here.st_ino};
}

Status clear_exchange_folder(const ClearableFolder& folder) {
    // Opened once, without following a link, and confirmed to be the folder that was checked.
    Fd handle(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) return os_error(errno, cannot_read_text);
    struct stat opened {};
    // The identity is read from the open handle, so it belongs to the very folder whose entries
    // are removed below, even if the path is renamed meanwhile.
    if (fstat(handle.get(), &opened) != 0)
        return os_error(errno, cannot_read_text);
    if (opened.st_dev != folder.device || opened.st_ino != folder.inode) return error(std::string(folder_changed_text));

    // All names are collected before the first deletion, and a listing that breaks off partway
    // deletes nothing.
    FolderListing entries = list_folder_names(handle.get());
    if (entries.open_failed) return os_error(entries.failed_errno, cannot_read_text);
    if (entries.failed_errno != 0)
        return os_error(entries.failed_errno, cannot_list_text);

    std::optional<std::string> first_failure;
    for (const auto& name : entries.names) {
        const int failed = remove_folder_entry(handle.get(), name, opened.st_dev);
        // An entry that is already gone is as good as deleted. Other failures do not stop the
        // loop: if the second of three entries fails, the third is still tried and the message
        // names the second.
        if (failed == 0 || failed == ENOENT || first_failure) continue;
        first_failure = "Kunne ikke slette «" + path_text(std::filesystem::path(name)) + "». " + os_error_text(failed);
    }
    if (first_failure) return error("Mappen ble ikke helt tømt. " + *first_failure);

    // Files that arrived after the first listing are not in `entries`; this listing finds them,
    // and they are reported, not deleted.
    FolderListing after = list_folder_names(handle.get());
    if (after.open_failed || after.failed_errno != 0)
        return os_error(after.failed_errno, cannot_read_text);
    if (!after.names.empty())
        return error(ErrorKind::busy, "Mappen inneholder fortsatt filer. Stopp eventuell eksport i ML-Leder og prøv igjen.");
    return {};
}

}  // namespace qv::megalink
