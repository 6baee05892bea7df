// The commands of the PC's identity and the remembered club account: get_device_identity,
// sign_pc_sync_request, load_remembered_account and save_remembered_account, all over the
// data folder and the current user's data protection; and the decoder of RememberedAccount.
#pragma once

namespace qv {

class CommandTable;

void register_account_identity_commands(CommandTable& table);

}  // namespace qv
