#include "main/setup_app.hpp"

#include <system_error>

#include "backups/main_window_hook.hpp"
#include "big_screen/storskjerm_hook.hpp"
#include "config/app_config.hpp"
#include "local_store/schema.hpp"
#include "platform/folders.hpp"
#include "shell/app_handle.hpp"

namespace qv {

Status setup_app(AppHandle& app) {
    auto folder = data_folder();
    if (!folder) return std::move(folder).take_error();

    std::error_code failure;
    std::filesystem::create_directories(*folder, failure);
    if (failure) return error(failure.message());
    if (!std::filesystem::is_directory(*folder)) return error(std::make_error_code(std::errc::not_a_directory).message());

    const auto database_path = *folder / "quorvalinde.db";
    if (auto ready = init_local_database(database_path); !ready) return ready;

    app.states().manage<DatabasePath>(DatabasePath{database_path});
    app.states().manage<LocalResetGate>();

    if (auto* main_window = app.window(config::main_label))
        main_window->set_event_hook(make_main_window_hook(app, database_path));
    if (auto* big_screen = app.window(config::storskjerm_label))
        big_screen->set_event_hook(make_storskjerm_window_hook(*big_screen));
    return {};
}

}  // namespace qv
