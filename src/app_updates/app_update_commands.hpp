// The update commands of the page: download_app_update (the offer checked, then downloaded
// and verified on the blocking pool, with progress events to every page) and
// install_downloaded_app_update (the pending installer checked and started after a backup,
// then the program ends with code 0). The program registers them with the web service's
// host, the system's trusted certificates, the updates folder in the local state folder and
// the spawning launcher; tests register their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app_updates/installer_launcher.hpp"
#include "app_updates/update_download.hpp"
#include "common/result.hpp"

namespace qv {

class CommandTable;

struct AppUpdateSetup {
    UpdateService service;
    std::function<Result<std::filesystem::path>()> updates_folder;  // made when asked
    std::shared_ptr<InstallerLauncher> launcher;
};
AppUpdateSetup product_app_update_setup();

void register_app_update_commands(CommandTable& table, AppUpdateSetup setup = product_app_update_setup());

}  // namespace qv
