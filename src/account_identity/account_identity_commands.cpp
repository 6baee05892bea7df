/*
 * Binds the identity and remembered-account functions to command names in the table. Each body
 * looks up the data folder and the current user's protector anew on every call, so nothing is kept
 * here between calls. A failure at any step is returned as the command's error, and the steps
 * after it are not run.
 */
#include "account_identity/account_identity_commands.hpp"

#include "account_identity/device_key.hpp"
#include "account_identity/pc_sync_signature.hpp"
#include "account_identity/remembered_account.hpp"
#include "commands/command_table.hpp"
#include "platform/folders.hpp"

namespace qv {

void register_account_identity_commands(CommandTable& table) {
    table.set_record_decoder<RememberedAccount>("RememberedAccount", decode_remembered_account);

    table.set_body("get_device_identity", [](Invocation&) -> Outcome {
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        return device_identity(*folder, DataProtector::for_current_user());
    });

    table.set_body("sign_pc_sync_request", [](Invocation& call) -> Outcome {
        const auto timestamp = call.u64("timestamp");
        const auto& nonce = call.text("nonce");
        const auto& payload = call.text("payload");
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        return sign_pc_sync_request(*folder, DataProtector::for_current_user(), timestamp, nonce, payload);
    });

    table.set_body("load_remembered_account", [](Invocation&) -> Outcome {
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        auto account = load_remembered_account(*folder, DataProtector::for_current_user());
        if (!account) return std::move(account).take_error();
        // Two levels are unpacked: a failed load has already returned its error, while a load that
        // succeeded without an account answers JSON null, so the caller can tell the two apart.
        if (!*account) return Json(nullptr);
        return remembered_account_json(**account);
    });

    table.set_body("save_remembered_account", [](Invocation& call) -> Outcome {
        std::optional<RememberedAccount> account;
        // Without the argument the optional stays empty and is still passed to the save, so a
        // missing account is not refused here.
        if (call.has("account")) account = call.record<RememberedAccount>("account");
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        if (auto saved = save_remembered_account(*folder, DataProtector::for_current_user(), account); !saved)
            return std::move(saved).take_error();
        return Json(nullptr);
    });
}

}  // namespace qv
