// Protecting secrets at rest for the current user on this machine (the program's stand-in
// for the Windows data protection API). Plain bytes are sealed with AES-256-GCM under a key
// derived from a random per-user master key, the machine's id and the user's id, so a
// protected file opens only for the same user on the same machine. The master key lives
// outside the data folder, in ${XDG_CONFIG_HOME:-$HOME/.config}/no.quorvalinde.test/, so a
// copied data folder or backup does not carry it. It is made on first need (exclusive
// temporary file, then a link, so two processes end with one key) and refused when another
// user owns it or group or others may read or change it. There is no clear-text fallback and
// nothing ever prompts.
//
// The protected bytes are the caller's whole file: "QVDP", version 1, an 8-byte key id, a
// 12-byte random nonce, the ciphertext and the 16-byte tag; the first 25 bytes are
// authenticated too. Failures read as the Windows ones: "Windows kunne ikke beskytte lokale
// data: {error}" and "Windows kunne ikke åpne beskyttede lokale data: {error}", where
// {error} is a message, a blank and the status code as "(0x" and eight upper-case hex digits ")".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

inline constexpr std::string_view protect_failure_prefix = "Windows kunne ikke beskytte lokale data: ";
inline constexpr std::string_view unprotect_failure_prefix = "Windows kunne ikke åpne beskyttede lokale data: ";
inline constexpr std::string_view master_key_file_name = "data-protection.key";

// What a protected blob is bound to besides the master key.
struct ProtectionBinding {
    std::string machine_id;
    uid_t uid;
};

// "{message} (0x{code as 8 upper-case hex digits})"
std::string windows_error_text(std::string_view message, std::uint32_t code);
// The operating system's message for an errno value with its code in the Windows form
// (0x8007 and the value in four hex digits).
std::string windows_error_text_of_errno(int errno_value);

class DataProtector {
public:
    // The current user's protector: the master key folder under XDG_CONFIG_HOME (or
    // $HOME/.config), bound to this machine's id and the effective user id. When neither
    // folder nor machine id can be found, every call fails with that reason.
    static DataProtector for_current_user();

    DataProtector(std::filesystem::path key_folder, ProtectionBinding binding)
        : key_folder_(std::move(key_folder)), binding_(std::move(binding)) {}

    const std::filesystem::path& key_folder() const { return key_folder_; }

    // Each call gives a different blob (random nonce). Creates the master key when there is
    // none yet. Fails with the protect prefix.
    Result<std::string> protect(std::string_view plain) const;
    // Fails with the unprotect prefix for a damaged or cut blob, one made under another
    // master key, user or machine, and when there is no usable master key.
    Result<std::string> unprotect(std::string_view blob) const;

private:
    explicit DataProtector(Error unusable) : unusable_(std::move(unusable)) {}
    std::filesystem::path key_folder_;
    ProtectionBinding binding_{};
    std::optional<Error> unusable_;
};

// This machine's id (/etc/machine-id, else /var/lib/dbus/machine-id).
Result<std::string> machine_id();

// The current user's protector, as the program uses it.
Result<std::string> dpapi_protect(std::string_view plain);
Result<std::string> dpapi_unprotect(std::string_view blob);

}  // namespace qv
