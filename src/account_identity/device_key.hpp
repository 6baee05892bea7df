// The PC's own ECDSA P-256 signing key and the identity derived from it. The private blob is
// kept in `device-signing-key.dpapi` in the data folder, protected for the current user; it
// is read on every use (no cache) and made on first need: written under a temporary name and
// linked into place without replacing, so two first uses end with one key, and only a key
// file that is not there is ever made. Any other failure to read or open the file is
// answered and the file is left as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/data_protection.hpp"

namespace qv {

inline constexpr std::string_view device_key_file_name = "device-signing-key.dpapi";
inline constexpr std::string_view device_protection_text = "Windows DPAPI + ECDSA P-256";
inline constexpr std::string_view default_device_name = "Quorvalinde-PC";

// The plain private key blob (104 bytes), made first when there is no key file.
Result<std::string> load_or_create_device_key(const std::filesystem::path& data_folder, const DataProtector& protector);

// `COMPUTERNAME` as it stands (empty stays empty); "Quorvalinde-PC" when it is not set or
// not valid UTF-8.
std::string device_name();

// The DeviceIdentity record of a public blob: deviceId ("QV-" and the first 16 bytes of its
// SHA-256 digest in upper-case hex, four groups of eight), deviceBinding (the digest in
// base64), publicKey (the blob in base64), deviceName and protection, in that order.
Json device_identity_of(std::string_view public_blob);

// The identity of the PC's key (made first when there is none).
Result<Json> device_identity(const std::filesystem::path& data_folder, const DataProtector& protector);

}  // namespace qv
