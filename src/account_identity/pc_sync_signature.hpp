// The proof a PC-sync request carries: an ECDSA P-256 signature with the device key over
// "Quorvalinde-PC-sync-v1\n{timestamp}\n{nonce}\n{payload}" (r then s, 64 bytes, base64) and
// the fingerprint of the device's public key (SHA-256 of its base64 text, lower-case hex).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/data_protection.hpp"

namespace qv {

inline constexpr std::string_view invalid_pc_sync_request_text = "Ugyldig forespørsel om PC-synkronisering.";
inline constexpr std::size_t largest_pc_sync_payload = 2'000'000;

// The signed message, exactly as signed.
std::string pc_sync_message(std::uint64_t timestamp, std::string_view nonce, std::string_view payload);

// The PcSyncSignature record {fingerprint, signature}. A payload over 2,000,000 bytes, or a
// nonce that is not 32 ASCII hex digits, is refused before the key is touched.
Result<Json> sign_pc_sync_request(const std::filesystem::path& data_folder, const DataProtector& protector,
                                  std::uint64_t timestamp, std::string_view nonce, std::string_view payload);

}  // namespace qv
