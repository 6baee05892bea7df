/*
 * Checks a sync request, obtains the device key and returns the key's fingerprint together with a
 * signature over the request. Fingerprint and signature come from the same loaded key blob, so
 * they always match each other. A failure at any step ends the call, and no partial record is
 * returned.
 */
#include "account_identity/pc_sync_signature.hpp"

#include <algorithm>

#include "account_identity/device_key.hpp"
#include "account_identity/p256_key_blob.hpp"
#include "common/digest.hpp"

namespace qv {
namespace {

bool is_ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The payload comes last, so newlines inside it cannot be mistaken for separators. The nonce is
// not checked here; sign_pc_sync_request does that before calling.
std::string pc_sync_message(std::uint64_t timestamp, std::string_view nonce, std::string_view payload) {
    std::string message = "Quorvalinde-PC-sync-v1\n" + std::to_string(timestamp) + "\n";
    message.append(nonce);
    message.push_back('\n');
    message.append(payload);
    return message;
}

Result<Json> sign_pc_sync_request(const std::filesystem::path& data_folder, const DataProtector& protector,
                                  std::uint64_t timestamp, std::string_view nonce, std::string_view payload) {
    if (payload.size() > largest_pc_sync_payload || nonce.size() != 32 ||
        !std::all_of(nonce.begin(), nonce.end(), is_ascii_hex))
        return error(ErrorKind::invalid, std::string(invalid_pc_sync_request_text));
    auto key = load_or_create_device_key(data_folder, protector);
    if (!key) return std::move(key).take_error();
    auto public_blob = export_public_key_blob(*key);
    if (!public_blob) return std::move(public_blob).take_error();
    const std::string fingerprint = hex_lower(sha256(base64_encode(*public_blob)));
    // The message is hashed here because sign_hash_p256 takes a finished digest.
    auto signature = sign_hash_p256(*key, sha256(pc_sync_message(timestamp, nonce, payload)));
    if (!signature) return std::move(signature).take_error();
    Json record = Json::object();
    record["fingerprint"] = fingerprint;
    record["signature"] = std::move(signature).value();
    return record;
}

}  // namespace qv
