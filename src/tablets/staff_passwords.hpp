// The staff passwords of the tablet accounts, kept so the organiser can be shown them again:
// `tablet-staff-passwords/{accountId}.dpapi` in the data folder holds the protected compact
// JSON {"login_version":…,"password":…}. A save writes `.{pid}-{nanos}.pending` (created new,
// flushed) in that folder and renames it over the file, so no half-written file is seen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/data_protection.hpp"

namespace qv {

inline constexpr std::string_view staff_password_folder_name = "tablet-staff-passwords";
inline constexpr std::string_view bad_staff_account_text = "Ugyldig funksjonærkonto.";
inline constexpr std::string_view bad_staff_password_text = "Ugyldig funksjonærpassord.";
inline constexpr std::size_t longest_staff_password = 72;

// What load finds for an account and login version.
struct StoredStaffPassword {
    std::string password;
};

// `{data folder}/tablet-staff-passwords/{accountId}.dpapi`, once the account id is 1–20 ASCII
// digits and the login version exactly 32 hex digits; else "Ugyldig funksjonærkonto.".
Result<std::filesystem::path> tablet_password_file(const std::filesystem::path& data_folder,
                                                   std::string_view account_id, std::string_view login_version);

// The stored password when the file exists and was saved for exactly this login version.
Result<std::optional<StoredStaffPassword>> load_staff_password(const std::filesystem::path& data_folder,
                                                               const DataProtector& protector,
                                                               std::string_view account_id,
                                                               std::string_view login_version);

// Replaces the account's stored password (1–72 bytes, no NUL).
Status save_staff_password(const std::filesystem::path& data_folder, const DataProtector& protector,
                           std::string_view account_id, std::string_view login_version, std::string_view password);

}  // namespace qv
