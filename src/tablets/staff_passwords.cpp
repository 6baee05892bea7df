/*
 * Keeps one protected password file per account and reads it back for a given login version. Both
 * directions first go through tablet_password_file, so a malformed account id or version is
 * refused before the disk is touched. Saving builds the JSON, protects it, writes it under a
 * temporary name and renames it into place; loading undoes these steps and treats a missing file
 * or another login version as "nothing stored", while a file that can't be decoded is an error.
 */
#include "tablets/staff_passwords.hpp"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "account_identity/secret_file.hpp"
#include "common/json.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

Error os_failure(int value) { return system_error(value, os_message(value)); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An id of digits alone can add no separator or dot to the path built from it.
bool valid_account_id(std::string_view id) {
    return !id.empty() && id.size() <= 20 && std::all_of(id.begin(), id.end(), is_ascii_digit);
}

bool valid_login_version(std::string_view version) {
    return version.size() == 32 && std::all_of(version.begin(), version.end(), is_hex_digit);
}

// The process id and clock reading make a clash between two saves unlikely; the exclusive creation
// in save_staff_password catches one that still happens.
std::string pending_name() {
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return "." + std::to_string(getpid()) + "-" + std::to_string(nanos) + ".pending";
}

// A missing key and a value of the wrong type both count as corruption, each with its own text.
Result<std::string> required_text(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end()) return error(ErrorKind::corrupt, std::string("missing field `") + key + "`");
    if (!found->is_string())
        return error(ErrorKind::corrupt, std::string("field `") + key + "`: " + invalid_type(*found, "a string"));
    return found->get<std::string>();
}

}  // namespace

// The version is checked but does not enter the path: account 17 maps to 17.dpapi under every
// login version, so a save for a new version replaces the old password.
Result<std::filesystem::path> tablet_password_file(const std::filesystem::path& data_folder,
                                                   std::string_view account_id, std::string_view login_version) {
    if (!valid_account_id(account_id) || !valid_login_version(login_version))
        return error(ErrorKind::invalid, std::string(bad_staff_account_text));
    return data_folder / std::string(staff_password_folder_name) / (std::string(account_id) + ".dpapi");
}

Result<std::optional<StoredStaffPassword>> load_staff_password(const std::filesystem::path& data_folder,
                                                               const DataProtector& protector,
                                                               std::string_view account_id,
                                                               std::string_view login_version) {
    auto file = tablet_password_file(data_folder, account_id, login_version);
    if (!file) return std::move(file).take_error();
    auto stored = read_secret_file(*file);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return std::optional<StoredStaffPassword>();
    auto plain = protector.unprotect(**stored);
    if (!plain) return std::move(plain).take_error();
    auto json = parse_json(*plain);
    if (!json) return error(ErrorKind::corrupt, json.error());
    if (!json->is_object()) return error(ErrorKind::corrupt, invalid_type(*json, "struct SavedPassword"));
    auto version = required_text(*json, "login_version");
    if (!version) return std::move(version).take_error();
    auto password = required_text(*json, "password");
    if (!password) return std::move(password).take_error();
    // The version is compared after both fields were read, so a damaged record is reported as
    // corrupt even when its version would not have matched.
    if (*version != login_version) return std::optional<StoredStaffPassword>();
    return std::optional<StoredStaffPassword>(StoredStaffPassword{std::move(password).value()});
}

Status save_staff_password(const std::filesystem::path& data_folder, const DataProtector& protector,
                           std::string_view account_id, std::string_view login_version, std::string_view password) {
    auto file = tablet_password_file(data_folder, account_id, login_version);
    if (!file) return std::move(file).take_error();
    // The limit counts bytes, not letters: in UTF-8 "å" takes two, so 36 of them fill the 72.
    if (password.empty() || password.size() > longest_staff_password || password.find('\0') != std::string_view::npos)
        return error(ErrorKind::invalid, std::string(bad_staff_password_text));
    Json record = Json::object();
    record["login_version"] = std::string(login_version);
    record["password"] = std::string(password);
    auto text = write_json(record);
    if (!text) return std::move(text).take_error();
    auto sealed = protector.protect(*text);
    if (!sealed) return std::move(sealed).take_error();
    const auto folder = file->parent_path();
    if (auto made = make_private_folder(folder); !made) return std::move(made).take_error();
    // The temporary file sits in the target's own folder because rename cannot move a file across
    // file systems.
    const auto pending = folder / pending_name();
    if (auto written = write_new_secret_file(pending, *sealed); !written) {
        // EEXIST means the name belongs to a file this call did not create, so it is left alone;
        // after other failures a partly written file may remain and is removed.
        if (!written.failure().code || written.failure().code->value != EEXIST) unlink(pending.c_str());
        return written;
    }
    if (rename(pending.c_str(), file->c_str()) != 0) {
        // errno is copied first, since unlink may overwrite it.
        const int failure = errno;
        unlink(pending.c_str());
        return os_failure(failure);
    }
    // The rename is a change to the folder, so the folder is flushed after it.
    flush_folder(folder);
    return {};
}

}  // namespace qv
