// Installing the verified update: the pending installer is taken (so it cannot be installed
// twice), opened, its size and SHA-256 checked again, an automatic backup of the local
// database taken, and the installer started with "/P", "/UPDATE", "/R", "/WAIT-APP-PID={pid}"
// in the data folder; the caller then ends the program. Every failure stops before anything
// is started.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_updates/installer_launcher.hpp"
#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv {

inline constexpr std::string_view nothing_to_install_text = "Ingen kontrollert oppdatering er klar til installasjon.";
inline constexpr std::string_view installer_changed_text = "Installasjonsfilen er endret etter nedlasting.";

// The arguments that make the installer update this installation and wait for this process.
std::vector<std::string> installer_arguments(int pid);

// Runs the checks, the backup and the start; once the installer runs, `after_start` is called
// (the program is asked to end there) while the installer file is still held open.
Status install_pending_update(PendingAppUpdate& pending, const std::filesystem::path& database_path,
                              InstallerLauncher& launcher, const std::function<void()>& after_start);

}  // namespace qv
