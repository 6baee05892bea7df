/*
 * Each accessor first checks that the command's spec declares the state, then fetches it from the
 * app, so a body gets no state its row leaves out.
 */
#include "app_api/app_handle.hpp"
#include "commands/command_definition.hpp"

namespace qv {

// Thrown inside a body, the logic_error becomes the command's error text in run_command.
void Invocation::require(Injected state, const char* what) const {
    if (!spec_.injects(state)) throw std::logic_error("command `" + command + "` is not handed the " + what);
}

const std::filesystem::path& Invocation::database_path() const {
    require(Injected::database_path, "database path");
    return app.states().get<DatabasePath>().path;
}

LocalResetGate& Invocation::reset_gate() const {
    require(Injected::gate, "reset gate");
    return app.states().get<LocalResetGate>();
}

SavedBackupUpload& Invocation::saved_backup() const {
    require(Injected::saved, "saved backup");
    return app.states().get<SavedBackupUpload>();
}

}  // namespace qv
