/*
 * Connects two page commands to the download and install functions and builds the setup the
 * program uses for them. Both bodies share one read-only setup and meet through the
 * PendingAppUpdate state: a completed download fills it, an install empties it. The slow work of
 * each goes through blocking, and a failure becomes the command's outcome.
 */
#include "app_updates/app_update_commands.hpp"

#include "app_updates/update_install.hpp"
#include "app_updates/update_offer.hpp"
#include "commands/command_table.hpp"
#include "platform/folders.hpp"
#include "runtime/steps.hpp"

namespace qv {
namespace {

Json progress_payload(const UpdateDownloadProgress& progress) {
    Json payload = Json::object();
    payload["received"] = progress.received;
    payload["total"] = progress.total;
    payload["percent"] = progress.percent;
    return payload;
}

}  // namespace

AppUpdateSetup product_app_update_setup() {
    AppUpdateSetup setup;
    setup.service = product_update_service();
    // Called when a download starts, so a folder that cannot be made fails that download and not
    // the registration.
    setup.updates_folder = []() -> Result<std::filesystem::path> {
        auto local = local_state_folder();
        if (!local) return local;
        return prepare_updates_folder(*local);
    };
    setup.launcher = std::make_shared<SpawnInstallerLauncher>();
    return setup;
}

void register_app_update_commands(CommandTable& table, AppUpdateSetup setup) {
    // The bodies run after this function has returned, so they own the setup jointly.
    auto shared = std::make_shared<const AppUpdateSetup>(std::move(setup));

    table.set_body("download_app_update", [shared](Invocation& call) -> Outcome {
        // Checked ahead of the blocking work, so a refused offer leaves an earlier pending
        // installer in place.
        auto offer = validate_update_offer(call.text("downloadUrl"), call.text("sha256"), call.u64("sizeBytes"),
                                           shared->service.host);
        if (!offer) return std::move(offer).take_error();
        AppHandle& app = call.app;
        // The captures are references, so app, shared and offer must stay alive until this work
        // has ended.
        return blocking(app, [&app, &shared, &offer]() -> Outcome {
            const ProgressSink progress = [&app](const UpdateDownloadProgress& step) {
                app.emit(update_progress_event, progress_payload(step));
            };
            auto path = download_app_update(app.states().get<PendingAppUpdate>(), *offer, shared->service,
                                            shared->updates_folder, progress);
            if (!path) return std::move(path).take_error();
            return Json(path->string());
        });
    });

    table.set_body("install_downloaded_app_update", [shared](Invocation& call) -> Outcome {
        AppHandle& app = call.app;
        return blocking(app, [&app, &shared]() -> Outcome {
            const auto& database = app.states().get<DatabasePath>().path;
            // The exit request is passed as a callback and runs once the installer has started; a
            // failed install leaves the program running.
            auto installed = install_pending_update(app.states().get<PendingAppUpdate>(), database, *shared->launcher,
                                                    [&app] { app.request_exit(0); });
            if (!installed) return std::move(installed).take_error();
            return Json(nullptr);
        });
    });
}

}  // namespace qv
