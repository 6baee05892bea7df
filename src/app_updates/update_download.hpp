// Downloading an offered installer: one GET over HTTPS (600 s in all, 15 s to connect, no
// redirect followed, "Accept-Encoding: identity", error statuses failing), the offered
// size checked against "content-length", the body streamed through UpdateFileWriter into
// the updates folder, and the verified file remembered in PendingAppUpdate. The pending update
// is forgotten when a download starts and set only when the file is in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_updates/update_file_writer.hpp"
#include "app_updates/update_offer.hpp"
#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv {

inline constexpr std::string_view update_progress_event = "app-update-download-progress";
inline constexpr std::string_view update_request_failed_text =
    "Kunne ikke hente installasjonsfilen. Kontroller nettforbindelsen og prøv igjen.";
inline constexpr std::string_view update_not_installer_text = "Nedlastingsserveren svarte ikke med en installasjonsfil.";
inline constexpr std::string_view update_size_changed_text =
    "Filstørrelsen på serveren er endret. Søk etter oppdateringer på nytt.";
inline constexpr std::string_view pending_update_poisoned_text = "poisoned lock: another task failed inside";

// Where and how the web service is reached. The program uses the defaults: the product
// host and the system's trusted certificates. Tests name their own host and certificate.
struct UpdateService {
    std::string host;                                      // the web service's host name
    std::optional<std::filesystem::path> trusted_ca_file;  // instead of the system's store
    long whole_timeout_ms = 600000;
    long connect_timeout_ms = 15000;
};
UpdateService product_update_service();

// `updates` in the local state folder, created with its parents.
Result<std::filesystem::path> prepare_updates_folder(const std::filesystem::path& local_state_folder);

// The download of an offer that validate_update_offer accepted; answers the installer's path
// in the folder. Progress goes to `progress`, the last event (100 %) after the file is in place.
Result<std::filesystem::path> download_app_update(PendingAppUpdate& pending, const UpdateOffer& offer,
                                                  const UpdateService& service,
                                                  const std::function<Result<std::filesystem::path>()>& updates_folder,
                                                  const ProgressSink& progress);

}  // namespace qv
