// ECDSA P-256 keys in the Windows key-blob layout the device identity is a digest of: an
// 8-byte header (magic number, then the key length 32, both little-endian u32) followed by
// X and Y (public blob, 72 bytes, "ECS1") or X, Y and the private scalar d (private blob,
// 104 bytes, "ECS2"), every number 32 bytes big-endian. OpenSSL does the arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

inline constexpr std::uint32_t ecc_public_p256_magic = 0x31534345;   // "ECS1"
inline constexpr std::uint32_t ecc_private_p256_magic = 0x32534345;  // "ECS2"
inline constexpr std::size_t ecc_public_blob_size = 72;
inline constexpr std::size_t ecc_private_blob_size = 104;

// A new key pair as a private blob. Fails with "Windows kunne ikke åpne nøkkelgeneratoren:
// {error}" when the generator cannot be had, the library's text alone when generating fails,
// and "Windows kunne ikke opprette enhetsnøkkelen: {error}" when the key cannot be exported.
Result<std::string> generate_private_key_blob();

// The public blob of a private blob. A blob that is not a P-256 private blob, or whose
// public point is not d·G, fails with the library's text alone.
Result<std::string> export_public_key_blob(std::string_view private_blob);

// The ECDSA signature of a 32-byte digest (signed as given, not hashed again), as r then s,
// 32 bytes each, in base64 (88 characters). Any other length than 64 bytes answers
// "Ugyldig signaturlengde fra Windows.".
Result<std::string> sign_hash_p256(std::string_view private_blob, std::string_view digest);

}  // namespace qv
