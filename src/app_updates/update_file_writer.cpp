/*
 * Receives an installer piece by piece into a temporary file and moves it onto the target once its
 * checks pass. The order is open, then write for each piece, then finish; size, hash and first
 * bytes are gathered during the writes, so the file is not read again. The state lies in fd_ and
 * done_: discard closes and deletes, and after that or after a successful finish, further calls
 * are refused. The destructor also calls discard, so dropping an unfinished writer removes its
 * file.
 */
#include "app_updates/update_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/digest.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Process id and clock time keep names of different downloads apart; the exclusive create in open
// turns a remaining clash into an error.
std::string temporary_name() {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return ".quorvalinde-update-" + std::to_string(getpid()) + "-" + std::to_string(nanos) + ".part";
}

// Whether the target exists and is the running program's own file.
Result<bool> is_running_program(const std::filesystem::path& target) {
    struct stat own {};
    if (stat("/proc/self/exe", &own) != 0) return system_error(errno, os_message(errno));
    struct stat found {};
    // A target that cannot be looked up counts as not being the program; for a new file this is
    // the normal case.
    if (stat(target.c_str(), &found) != 0) return false;
    // Device and inode identify the file itself, so another path, a symbolic link or a hard link
    // to the program is recognised too.
    return found.st_dev == own.st_dev && found.st_ino == own.st_ino;
}

}  // namespace

bool same_digest_text(std::string_view lower_hex, std::string_view expected) {
    return ascii_case_equal(lower_hex, expected);
}

Result<std::unique_ptr<UpdateFileWriter>> UpdateFileWriter::open(const std::filesystem::path& target,
                                                                 std::uint64_t expected_size,
                                                                 std::string expected_sha256, ProgressSink progress) {
    // The extension is compared without regard to case, so "setup.EXE" passes.
    if (!ascii_case_equal(target.extension().string(), ".exe"))
        return error(ErrorKind::invalid, "Lagre oppdateringen som en .exe-fil.");
    auto running = is_running_program(target);
    if (!running) return std::move(running).take_error();
    if (*running) return error(ErrorKind::invalid, "Velg en annen fil enn programmet som kjører.");
    if (!target.has_parent_path()) return error(ErrorKind::invalid, "Velg en lagringsmappe.");

    std::unique_ptr<UpdateFileWriter> writer(new UpdateFileWriter());
    writer->target_ = target;
    // The same folder normally means the same file system, which the rename in finish needs in
    // order to replace the target in one step.
    writer->temporary_ = target.parent_path() / temporary_name();
    writer->expected_size_ = expected_size;
    writer->expected_sha256_ = std::move(expected_sha256);
    writer->progress_ = std::move(progress);
    writer->hash_.reset(EVP_MD_CTX_new());
    if (!writer->hash_ || EVP_DigestInit_ex(writer->hash_.get(), EVP_sha256(), nullptr) != 1)
        return error("Kunne ikke opprette filen: SHA-256 er ikke tilgjengelig");
    // Executable for the user alone: the installer is started from this file.
    writer->fd_ = ::open(writer->temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    // From here on the writer owns the descriptor. If opening failed, the destructor still tries
    // to unlink the name, so errno is saved first.
    if (writer->fd_ < 0) {
        const int failure = errno;
        return system_error(failure, "Kunne ikke opprette filen: " + os_message(failure));
    }
    return writer;
}

UpdateFileWriter::~UpdateFileWriter() { discard(); }

// Can be called repeatedly: the descriptor is closed once, and done_ prevents a second deletion as
// well as the deletion of a file that was moved into place.
void UpdateFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!done_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());  // a failure to delete is ignored
        done_ = true;
    }
}

Error UpdateFileWriter::interrupted(std::string_view reason) {
    return error("Nedlastingen ble avbrutt: " + std::string(reason));
}

Status UpdateFileWriter::write(std::string_view piece) {
    if (done_ || fd_ < 0) return error(std::string(update_incomplete_text));
    // Counted before the piece is stored, so a body larger than offered is stopped without its
    // excess reaching the disk.
    received_ += piece.size();
    if (received_ > expected_size_) {
        discard();
        return error(ErrorKind::invalid, std::string(update_too_large_text));
    }
    // The first two bytes can be split over pieces: after "M", one more byte is taken from the
    // next piece.
    if (first_bytes_.size() < 2) first_bytes_.append(piece.substr(0, 2 - first_bytes_.size()));
    EVP_DigestUpdate(hash_.get(), piece.data(), piece.size());
    // The system may accept part of a piece, so the loop continues from the first unwritten byte;
    // an interrupted call is repeated.
    for (std::size_t written = 0; written < piece.size();) {
        const ssize_t n = ::write(fd_, piece.data() + written, piece.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before discard, whose close and unlink can overwrite errno.
            const int failure = errno;
            discard();
            return system_error(failure, "Kunne ikke lagre oppdateringen: " + os_message(failure));
        }
        written += static_cast<std::size_t>(n);
    }
    // With 200000 bytes expected, 65536 received gives 32 after integer division. The full size
    // gives 100, which is held at 99 because the file is not verified yet.
    unsigned percent = static_cast<unsigned>(received_ * 100 / expected_size_);
    if (percent > 99) percent = 99;
    // Pieces that do not raise the whole percent stay silent, and so does 0, the starting value.
    if (percent > last_percent_) {
        last_percent_ = percent;
        if (progress_) progress_({received_, expected_size_, percent});
    }
    return {};
}

Status UpdateFileWriter::finish() {
    if (done_ || fd_ < 0) return error(std::string(update_incomplete_text));
    // An early end of the body shows up here as a smaller count, and it is refused before the
    // digest is computed.
    if (received_ != expected_size_ || first_bytes_ != "MZ") {
        discard();
        return error(ErrorKind::invalid, std::string(update_incomplete_text));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash_.get(), digest, &length);
    const std::string rendered = hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
    if (!same_digest_text(rendered, expected_sha256_)) {
        discard();
        return error(ErrorKind::invalid, std::string(update_wrong_digest_text));
    }
    // Flushed before the rename, so the target name is not given to contents that may still be
    // missing on disk.
    if (::fsync(fd_) != 0) {
        const int failure = errno;
        discard();
        return system_error(failure, os_message(failure));
    }
    const int closing = ::close(fd_);
    // Cleared whatever close returned, so discard does not close the same number again.
    fd_ = -1;
    if (closing != 0) {
        const int failure = errno;
        discard();
        return system_error(failure, os_message(failure));
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int failure = errno;
        discard();
        return system_error(failure, "Kunne ikke lagre oppdateringen: " + os_message(failure));
    }
    // Set after the rename; the destructor then leaves the file system alone.
    done_ = true;
    return {};
}

}  // namespace qv
