#include "megalink/folder_clearing.hpp"

#include <dirent.h>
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

namespace qv::megalink {
namespace {

constexpr std::string_view not_plain_folder_text = "Velg en vanlig utvekslingsmappe før du tømmer den.";
constexpr std::string_view not_clearable_text =
    "Denne mappen kan ikke tømmes. Velg en egen utvekslingsmappe for ML-Leder.";
constexpr std::string_view cannot_read_text = "Kunne ikke lese innholdet i utvekslingsmappen. ";
constexpr std::string_view cannot_list_text = "Kunne ikke liste innholdet i utvekslingsmappen. ";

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

struct DirCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

// The names in a folder, read through its own handle; answers the errno of a failure and
// whether it was the opening (true) or an entry (false).
struct Listing {
    std::vector<std::string> names;
    int failed_errno = 0;
    bool open_failed = false;
};

Listing list_names(int folder_fd) {
    Listing out;
    const int own = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        out.failed_errno = errno;
        out.open_failed = true;
        return out;
    }
    std::unique_ptr<DIR, DirCloser> listing(fdopendir(own));
    if (!listing) {
        out.failed_errno = errno;
        out.open_failed = true;
        close(own);
        return out;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (!entry) {
            out.failed_errno = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.names.emplace_back(name);
    }
    return out;
}

// True when the directory `name` in the folder is the root of a mount (bind mounts on the
// same file system included); unknown counts as not.
bool is_mount_root(int folder_fd, const char* name) {
    struct statx info {};
    if (statx(folder_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#else
    return false;
#endif
}

// Removes one entry of the folder without following links; answers the errno of the first
// failure (0 on success; ENOENT when the entry was gone).
int remove_entry(int folder_fd, const std::string& name, dev_t device);

int remove_tree(int folder_fd, const std::string& name, const struct stat& seen, dev_t device) {
    Fd sub(openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return errno;
    struct stat opened {};
    if (fstat(sub.get(), &opened) != 0) return errno;
    // Swapped since it was looked at: not the folder that was checked.
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || opened.st_dev != device) return EXDEV;
    Listing inside = list_names(sub.get());
    if (inside.open_failed || inside.failed_errno != 0) return inside.failed_errno;
    int first = 0;
    for (const auto& child : inside.names) {
        const int failed = remove_entry(sub.get(), child, device);
        if (failed != 0 && failed != ENOENT && first == 0) first = failed;
    }
    if (first != 0) return first;
    if (unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
    return 0;
}

int remove_entry(int folder_fd, const std::string& name, dev_t device) {
    struct stat info {};
    if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        // Another file system (or a mount of this one) is never entered: only its mount point
        // is asked to go, which the system refuses while it is mounted.
        if (info.st_dev != device || is_mount_root(folder_fd, name.c_str()))
            return unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        return remove_tree(folder_fd, name, info, device);
    }
    // Files, links (to files or folders alike: the link goes, never its target) and the rest.
    return unlinkat(folder_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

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
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

Result<std::filesystem::path> resolve_path(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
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
    if (!current->folder || !same_path(*current->folder, expected_folder))
        return error(std::string(folder_changed_text));
    return check_folder_clearable(expected_folder, data_folder);
}

Result<ClearableFolder> check_folder_clearable(const std::filesystem::path& folder,
                                               const std::filesystem::path& data_folder) {
    struct stat info {};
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
        if (stat(resolved->c_str(), &here) != 0 || stat(resolved->parent_path().c_str(), &parent) != 0)
            return os_error(errno, "Kunne ikke kontrollere utvekslingsmappen. ");
        root = here.st_dev != parent.st_dev || is_mount_root(AT_FDCWD, resolved->c_str());
    }
    const std::filesystem::path upper_folder = upper_case(*resolved);
    const std::filesystem::path upper_data = upper_case(*data);
    if (root || within(upper_folder, upper_data) || within(upper_data, upper_folder))
        return error(ErrorKind::denied, std::string(not_clearable_text));
    return ClearableFolder{*resolved, here.st_dev, here.st_ino};
}

Status clear_exchange_folder(const ClearableFolder& folder) {
    // Opened once, without following a link, and confirmed to be the folder that was checked.
    Fd handle(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) return os_error(errno, cannot_read_text);
    struct stat opened {};
    if (fstat(handle.get(), &opened) != 0)
        return os_error(errno, cannot_read_text);
    if (opened.st_dev != folder.device || opened.st_ino != folder.inode) return error(std::string(folder_changed_text));

    Listing entries = list_names(handle.get());
    if (entries.open_failed) return os_error(entries.failed_errno, cannot_read_text);
    if (entries.failed_errno != 0)
        return os_error(entries.failed_errno, cannot_list_text);

    std::optional<std::string> first_failure;
    for (const auto& name : entries.names) {
        const int failed = remove_entry(handle.get(), name, opened.st_dev);
        if (failed == 0 || failed == ENOENT || first_failure) continue;
        first_failure = "Kunne ikke slette «" + path_text(std::filesystem::path(name)) + "». " + os_error_text(failed);
    }
    if (first_failure) return error("Mappen ble ikke helt tømt. " + *first_failure);

    Listing after = list_names(handle.get());
    if (after.open_failed || after.failed_errno != 0)
        return os_error(after.failed_errno, cannot_read_text);
    if (!after.names.empty())
        return error(ErrorKind::busy, "Mappen inneholder fortsatt filer. Stopp eventuell eksport i ML-Leder og prøv igjen.");
    return {};
}

}  // namespace qv::megalink
