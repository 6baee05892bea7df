#include "main/setup_app.hpp"

#include "backups/automatic_backup.hpp"
#include "backups/main_window_hook.hpp"
#include "big_screen/storskjerm_hook.hpp"
#include "config/app_config.hpp"
#include "local_store/prepared_load.hpp"
#include "local_store/schema.hpp"
#include "nsf_export/export_folder.hpp"
#include "platform/folders.hpp"
#include "app_api/app_handle.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

// Files of an earlier start that other users could read are closed to them, as far as the
// file system allows: one that cannot be changed does not stop the start.
void tighten_existing_files(const std::filesystem::path& database_path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) (void)tighten(database_path.string() + suffix);
    if (auto backups = backup_folder_for(database_path)) {
        (void)tighten(*backups);
        (void)tighten_files_in(*backups);
    }
}

// The pages' start-up load is read now, on the pool for blocking work, while the windows'
// web processes start and their pages load: both pages' first load requests are then
// answered from this one read, unless the database changed after it.
void prepare_start_up_load(AppHandle& app, const std::filesystem::path& database_path) {
    auto& prepared = app.states().manage<PreparedLocalLoad>(config::windows.size());
    prepared.begin();
    auto started = app.start_blocking([&app, &prepared, database_path] {
        prepared.make(database_path, [&app](std::function<void()> work) { return app.start_blocking(std::move(work)); });
    });
    if (!started) prepared.abandon();
}

}  // namespace

Status setup_app(AppHandle& app) {
    auto folder = data_folder();
    if (!folder) return std::move(folder).take_error();

    if (auto made = make_private_folder(*folder); !made) return made;

    const auto database_path = *folder / "quorvalinde.db";
    tighten_existing_files(database_path);
    // What an interrupted run left behind: copies of a killed backup, working folders of a
    // killed NSF export.
    remove_interrupted_backup_copies(database_path);
    if (auto notes = export_notes_folder()) (void)remove_abandoned_exports(*notes);
    if (auto ready = init_local_database(database_path); !ready) return ready;

    app.states().manage<DatabasePath>(DatabasePath{database_path});
    app.states().manage<LocalResetGate>();
    prepare_start_up_load(app, database_path);

    if (auto* main_window = app.window(config::main_label))
        main_window->set_event_hook(make_main_window_hook(app, database_path));
    if (auto* big_screen = app.window(config::storskjerm_label))
        big_screen->set_event_hook(make_storskjerm_window_hook(*big_screen));
    return {};
}

}  // namespace qv
