/*
 * Converts the remembered account between its struct and JSON, and keeps the JSON encrypted in one
 * file. Loading reads, unprotects, parses and decodes, in that order; saving runs the reverse and
 * puts the new file in place with a rename. The member names in the decoder and the writer must
 * stay in step, or stored accounts will no longer load as they were saved.
 */
#include "account_identity/remembered_account.hpp"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "account_identity/secret_file.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

Error os_failure(int value) { return system_error(value, os_message(value)); }

// Has three outcomes: a failure, an empty optional for an optional member that is missing or null,
// or the text. An empty string counts as present, even for a required member.
Result<std::optional<std::string>> text_member(const Json& record, const char* key, bool required) {
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) {
        if (required) return error(ErrorKind::invalid, std::string("missing field `") + key + "`");
        return std::optional<std::string>();
    }
    if (!found->is_string())
        return error(ErrorKind::invalid, std::string("field `") + key + "`: " + invalid_type(*found, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

Result<RememberedAccount> decode_remembered_account(const Json& value) {
    if (!value.is_object()) return error(ErrorKind::invalid, invalid_type(value, "struct RememberedAccount"));
    RememberedAccount account;
    auto email = text_member(value, "email", true);
    if (!email) return std::move(email).take_error();
    auto name = text_member(value, "name", true);
    if (!name) return std::move(name).take_error();
    auto token = text_member(value, "token", false);
    if (!token) return std::move(token).take_error();
    auto club_id = text_member(value, "clubId", false);
    if (!club_id) return std::move(club_id).take_error();
    auto club_name = text_member(value, "clubName", false);
    if (!club_name) return std::move(club_name).take_error();
    if (const auto verified = value.find("clubVerified"); verified != value.end() && !verified->is_null()) {
        if (!verified->is_boolean())
            return error(ErrorKind::invalid, "field `clubVerified`: " + invalid_type(*verified, "a boolean"));
        account.club_verified = verified->get<bool>();
    }
    // The first star opens the Result and the second the optional. The optional cannot be empty
    // here, because text_member was called with required set to true.
    account.email = std::move(**email);
    account.name = std::move(**name);
    account.token = std::move(*token);
    account.club_id = std::move(*club_id);
    account.club_name = std::move(*club_name);
    return account;
}

Json remembered_account_json(const RememberedAccount& account) {
    Json record = Json::object();
    record["email"] = account.email;
    record["name"] = account.name;
    // An absent token is written as null, while absent club members are left out. The decoder
    // reads both forms as nothing, so a round trip keeps the value.
    record["token"] = account.token ? Json(*account.token) : Json(nullptr);
    record["clubVerified"] = account.club_verified;
    if (account.club_id) record["clubId"] = *account.club_id;
    if (account.club_name) record["clubName"] = *account.club_name;
    return record;
}

Result<std::optional<RememberedAccount>> load_remembered_account(const std::filesystem::path& data_folder,
                                                                 const DataProtector& protector) {
    auto stored = read_secret_file(data_folder / std::string(remembered_account_file_name));
    if (!stored) return std::move(stored).take_error();
    // No file is a normal answer, not an error, and ends the call before anything is unprotected.
    if (!*stored) return std::optional<RememberedAccount>();
    auto plain = protector.unprotect(**stored);
    if (!plain) return std::move(plain).take_error();
    auto json = parse_json(*plain, /*reject_duplicates=*/true);
    // Parse and decode failures are reported as corrupt, not invalid, because the bad data comes
    // from the stored file and not from the caller.
    if (!json) return error(ErrorKind::corrupt, json.error());
    auto account = decode_remembered_account(*json);
    if (!account) return error(ErrorKind::corrupt, account.error());
    return std::optional<RememberedAccount>(std::move(account).value());
}

Status save_remembered_account(const std::filesystem::path& data_folder, const DataProtector& protector,
                               const std::optional<RememberedAccount>& account) {
    const auto file = data_folder / std::string(remembered_account_file_name);
    if (!account) {
        // ENOENT counts as success, so forgetting an account twice works.
        if (unlink(file.c_str()) != 0 && errno != ENOENT) return os_failure(errno);
        return {};
    }
    auto text = write_json(remembered_account_json(*account));
    if (!text) return std::move(text).take_error();
    // The limit applies to the plain JSON, before protection changes its size: 4,096 bytes pass
    // and 4,097 are refused.
    if (text->size() > largest_remembered_account_json)
        return error(ErrorKind::invalid, std::string(remembered_account_too_large_text));
    auto sealed = protector.protect(*text);
    if (!sealed) return std::move(sealed).take_error();
    if (auto made = make_private_folder(data_folder); !made) return std::move(made).take_error();
    const auto pending = data_folder / std::string(remembered_account_pending_name);
    // The pending file is complete and flushed before the rename. A failure up to this point
    // leaves the old account file as it was.
    if (auto written = write_secret_file(pending, *sealed); !written) return written;
    // Both names are in the same folder, so the rename replaces the old file in one step and a
    // reader finds either the old or the new content.
    if (rename(pending.c_str(), file.c_str()) != 0) return os_failure(errno);
    // Flushing the file does not cover its new name, which is an entry of the folder. The account
    // already counts as saved, so the outcome is not reported.
    flush_folder(data_folder);
    return {};
}

}  // namespace qv
