// Writing a downloaded installer: the body arrives in pieces and goes into a temporary file
// `.quorvalinde-update-{pid}-{nanos}.part` beside the target while it is hashed, progress is
// reported at most once per whole percent (never above 99 before the end), and only a file of
// exactly the offered size that starts with "MZ" and has the offered SHA-256 is moved onto the
// target. Whatever fails after the temporary file exists removes it; the target is then left
// as it was.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

// The payload of the event app-update-download-progress.
struct UpdateDownloadProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    unsigned percent = 0;
};
using ProgressSink = std::function<void(const UpdateDownloadProgress&)>;

inline constexpr std::size_t update_piece_bytes = 65536;

inline constexpr std::string_view update_too_large_text = "Filen er større enn oppgitt. Nedlastingen stoppet.";
inline constexpr std::string_view update_incomplete_text = "Installasjonsfilen er ufullstendig eller ugyldig.";
inline constexpr std::string_view update_wrong_digest_text = "Kontrollsummen stemmer ikke. Filen er ikke lagret.";

class UpdateFileWriter {
public:
    // Checks the target (an .exe, not the running program, inside a folder) and creates the
    // temporary file; nothing is written yet.
    static Result<std::unique_ptr<UpdateFileWriter>> open(const std::filesystem::path& target,
                                                          std::uint64_t expected_size, std::string expected_sha256,
                                                          ProgressSink progress);
    ~UpdateFileWriter();
    UpdateFileWriter(const UpdateFileWriter&) = delete;
    UpdateFileWriter& operator=(const UpdateFileWriter&) = delete;

    // One piece of the body (at most update_piece_bytes).
    Status write(std::string_view piece);
    // The body ended: size, "MZ" and digest checked, flushed and moved onto the target.
    Status finish();
    // The body could not be read to its end ("Nedlastingen ble avbrutt: {error}").
    static Error interrupted(std::string_view reason);

    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    UpdateFileWriter() = default;
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t expected_size_ = 0;
    std::string expected_sha256_;
    ProgressSink progress_;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash_{nullptr, EVP_MD_CTX_free};
    std::uint64_t received_ = 0;
    std::string first_bytes_;
    unsigned last_percent_ = 0;
    bool done_ = false;
};

// True when the bytes' SHA-256, as 64 lower-case hex digits, equals `expected` without
// regard to letter case.
bool same_digest_text(std::string_view lower_hex, std::string_view expected);

}  // namespace qv
