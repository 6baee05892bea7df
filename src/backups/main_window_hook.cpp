/*
 * On a close request, holds the reset gate's lock while it makes the backup, then asks the
 * application to exit.
 */
#include "backups/main_window_hook.hpp"

#include "backups/automatic_backup.hpp"
#include "app_api/app_handle.hpp"

namespace qv {

WindowEventHook make_main_window_hook(AppHandle& app, std::filesystem::path database_path, std::ostream& failures) {
    // app and failures are held by reference, so both must outlive the hook.
    return [&app, &failures, database_path = std::move(database_path)](WindowEvent event) {
        if (event != WindowEvent::close_requested) return CloseDecision::allow;
        auto& gate = app.states().get<LocalResetGate>();
        {
            auto held = gate.lock.lock();
            // A reset under way or a poisoned lock skips the backup, but not the exit.
            if (!held.poisoned() && !gate.reset_started.load()) {
                auto backup = create_automatic_backup(database_path);
                if (!backup) failures << "Automatisk sikkerhetskopi ved lukking feilet: " << backup.error() << std::endl;
            }
        }
        app.request_exit(0);
        return CloseDecision::allow;
    };
}

}  // namespace qv
