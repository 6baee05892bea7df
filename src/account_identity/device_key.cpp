/*
 * Loads the PC's signing key, or makes it, and derives the public identity record from it. An
 * identity request first gets the private blob, exports the public blob from that, and then hashes
 * and encodes only the public part. The key file is the only state shared between processes, and
 * creation is arranged so that a process losing the race takes up the winner's key.
 */
#include "account_identity/device_key.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "account_identity/p256_key_blob.hpp"
#include "account_identity/secret_file.hpp"
#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "platform/pending_file.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

Error os_failure(int value) { return system_error(value, os_message(value)); }

// Makes a key, protects it and links it into place. Answers nothing when another process
// put a key file there first: that one is the PC's key.
Result<std::optional<std::string>> create_key_file(const std::filesystem::path& path, const DataProtector& protector) {
    auto blob = generate_private_key_blob();
    if (!blob) return std::move(blob).take_error();
    auto sealed = protector.protect(*blob);
    if (!sealed) return std::move(sealed).take_error();
    auto pending = PendingFile::create(path);
    if (!pending) return std::move(pending).take_error();
    // The protected bytes are written in full under the temporary name before the move, so the
    // final path does not show a half-written key.
    if (auto written = write_secret_file(pending->temporary_path(), *sealed); !written) return std::move(written).take_error();
    if (auto placed = pending->move_into_place(); !placed) {
        if (placed.failure().code == ErrorCode{CodeSource::system, EEXIST}) return std::optional<std::string>();
        return std::move(placed).take_error();
    }
    flush_folder(path.parent_path());
    // The plain blob is returned, not the sealed one, so the caller can use it without
    // unprotecting the file just written.
    return std::optional<std::string>(std::move(blob).value());
}

bool is_utf8(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const std::size_t length = utf8_sequence_length(p, end);
        // Zero marks an invalid sequence; returning here also keeps the loop from standing still
        // on it.
        if (length == 0) return false;
        p += length;
    }
    return true;
}

}  // namespace

Result<std::string> load_or_create_device_key(const std::filesystem::path& data_folder, const DataProtector& protector) {
    if (auto made = make_private_folder(data_folder); !made) return std::move(made).take_error();
    const auto path = data_folder / std::string(device_key_file_name);
    // The second pass serves the lost race: the first finds no file, creation meets one made
    // meanwhile, and the second reads it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto stored = read_secret_file(path);
        if (!stored) return std::move(stored).take_error();
        if (*stored) return protector.unprotect(**stored);
        auto created = create_key_file(path, protector);
        if (!created) return std::move(created).take_error();
        if (*created) return std::move(**created);
        // Another process made the key meanwhile: read the one on disk.
    }
    // Reached only when both passes found no file to read and yet met an existing one on creation.
    return os_failure(EEXIST);
}

std::string device_name() {
    const char* value = std::getenv("COMPUTERNAME");
    if (!value || !is_utf8(value)) return std::string(default_device_name);
    return value;
}

Json device_identity_of(std::string_view public_blob) {
    const std::string digest = sha256(public_blob);
    const std::string digits = hex_upper(std::string_view(digest).substr(0, 16));
    std::string id = "QV-";
    for (std::size_t group = 0; group < 4; ++group) {
        if (group > 0) id.push_back('-');
        // Sixteen bytes give 32 hex digits; group 1, for example, takes digits 8 to 15, and the
        // finished id has 38 characters.
        id.append(digits, group * 8, 8);
    }
    Json identity = Json::object();
    identity["deviceId"] = id;
    identity["deviceBinding"] = base64_encode(digest);
    identity["publicKey"] = base64_encode(public_blob);
    identity["deviceName"] = device_name();
    identity["protection"] = std::string(device_protection_text);
    return identity;
}

Result<Json> device_identity(const std::filesystem::path& data_folder, const DataProtector& protector) {
    auto key = load_or_create_device_key(data_folder, protector);
    if (!key) return std::move(key).take_error();
    auto public_blob = export_public_key_blob(*key);
    if (!public_blob) return std::move(public_blob).take_error();
    return device_identity_of(*public_blob);
}

}  // namespace qv
