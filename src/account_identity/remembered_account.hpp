// The club account remembered between runs: `account-session.dpapi` in the data folder holds
// the protected compact JSON of the record (email, name, token or null, clubVerified, then
// clubId and clubName only when present), at most 4,096 bytes. It is replaced by writing
// `account-session.pending` and renaming that over it. The password is never part of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/data_protection.hpp"

namespace qv {

inline constexpr std::string_view remembered_account_file_name = "account-session.dpapi";
inline constexpr std::string_view remembered_account_pending_name = "account-session.pending";
inline constexpr std::size_t largest_remembered_account_json = 4096;
inline constexpr std::string_view remembered_account_too_large_text = "Innloggingsdataene er for store.";

struct RememberedAccount {
    std::string email;
    std::string name;
    std::optional<std::string> token;
    bool club_verified = false;
    std::optional<std::string> club_id;
    std::optional<std::string> club_name;
};

// From a JSON object: email and name required, the rest optional (null counts as missing),
// other members ignored; a wrong type or missing member is refused with a text naming it.
Result<RememberedAccount> decode_remembered_account(const Json& value);

// The record as the page receives it and as it is stored (members in the stored order).
Json remembered_account_json(const RememberedAccount& account);

// The account in the file; nothing when there is no file.
Result<std::optional<RememberedAccount>> load_remembered_account(const std::filesystem::path& data_folder,
                                                                 const DataProtector& protector);

// Stores the account, or deletes the file for nothing (a missing file is no failure).
Status save_remembered_account(const std::filesystem::path& data_folder, const DataProtector& protector,
                               const std::optional<RememberedAccount>& account);

}  // namespace qv
