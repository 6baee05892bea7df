/*
 * Takes the pending installer, checks that its file is still what was downloaded, backs up the
 * database and hands the file to the launcher. The entry is removed at the start, so one download
 * allows one attempt and a failure at a later step calls for a new download. Each step returns on
 * failure, so the launcher is reached after a successful backup and the end of the program is
 * requested after a successful start.
 */
#include "app_updates/update_install.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app_updates/update_download.hpp"
#include "app_updates/update_file_writer.hpp"
#include "backups/automatic_backup.hpp"
#include "common/digest.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

Error os_failure(int code) { return system_error(code, os_message(code)); }

// The SHA-256 of everything the descriptor reads, as 64 lower-case hex digits.
Result<std::string> sha256_of(int fd) {
    // The context is freed on each return path, including a failed read.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) return error("SHA-256 er ikke tilgjengelig");
    std::string buffer(update_piece_bytes, '\0');
    for (;;) {
        // Reads from the descriptor's current position, so a fresh descriptor is needed to hash
        // the whole file. Zero bytes mark the end, and a read broken off by a signal is repeated.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) break;
        EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

// For process 4321 the last argument becomes "/WAIT-APP-PID=4321".
std::vector<std::string> installer_arguments(int pid) {
    return {"/P", "/UPDATE", "/R", "/WAIT-APP-PID=" + std::to_string(pid)};
}

Status install_pending_update(PendingAppUpdate& pending, const std::filesystem::path& database_path,
                              InstallerLauncher& launcher, const std::function<void()>& after_start) {
    std::optional<PendingInstaller> taken;
    {
        auto held = pending.lock();
        if (held.poisoned()) return error(std::string(pending_update_poisoned_text));
        // A moved-from optional still counts as holding a value, so the reset is what empties the
        // slot. Both happen under one lock, so of two simultaneous calls one gets the installer
        // and the other finds nothing.
        taken = std::move(*held);
        held->reset();
    }
    if (!taken) return error(ErrorKind::not_found, std::string(nothing_to_install_text));

    OpenFile installer;
    installer.fd = ::open(taken->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (installer.fd < 0) {
        const int failure = errno;
        return system_error(failure, "Kunne ikke åpne den nedlastede oppdateringen: " + os_message(failure));
    }
    struct stat info {};
    // Size and digest are taken from the same open descriptor, so both describe one file even if
    // the path is replaced meanwhile. The size comes first because it can refuse a changed file
    // without reading it.
    if (::fstat(installer.fd, &info) != 0) return os_failure(errno);
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != taken->size_bytes)
        return error(ErrorKind::invalid, std::string(installer_changed_text));
    auto digest = sha256_of(installer.fd);
    if (!digest) return std::move(digest).take_error();
    if (!same_digest_text(*digest, taken->sha256_hex)) return error(ErrorKind::invalid, std::string(installer_changed_text));

    // Made after the file checks, so a changed installer causes no backup, and before the start,
    // so no installer runs without one.
    if (auto backup = create_automatic_backup(database_path); !backup) {
        const Error failure = std::move(backup).take_error();
        return failure.with_text("Kunne ikke ta sikkerhetskopi før oppdatering: " + failure.text);
    }

    const auto data_folder = database_path.parent_path();
    // A bare file name such as "data.db" has no parent folder and ends here, since the installer
    // needs a working folder.
    if (data_folder.empty()) return error("Kunne ikke finne programmets datamappe.");
    // The process id passed along is this program's own, not that of the installer.
    if (auto started = launcher.start({taken->path, installer_arguments(getpid()), data_folder}); !started) {
        const Error failure = std::move(started).take_error();
        return failure.with_text("Kunne ikke starte installasjonsprogrammet: " + failure.text);
    }
    // The installer file stays open until the program has been asked to end.
    if (after_start) after_start();
    return {};
}

}  // namespace qv
