#include "inrx_import/inrx_commands.hpp"

#include <cstdlib>
#include <system_error>

#include "app_api/dialogs.hpp"
#include "commands/command_table.hpp"
#include "inrx_import/inrx_reader.hpp"
#include "runtime/steps.hpp"

namespace qv {
namespace inrx {

std::optional<std::filesystem::path> dialog_start_folder() {
    std::error_code failed;
    if (const char* program_files = std::getenv("ProgramFiles(x86)"); program_files && *program_files) {
        const auto folder = std::filesystem::path(program_files) / "inrX";
        if (std::filesystem::is_directory(folder, failed)) return folder;
    }
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    return std::nullopt;
}

}  // namespace inrx

void register_inrx_commands(CommandTable& table) {
    table.set_body("read_inrx_people", [](Invocation& call) -> Outcome {
        return blocking(call.app, [&call]() -> Outcome {
            // Called off the main thread with the calling window as owner, the dialog service
            // starts the dialog on the main thread while this step waits for the answer.
            OpenFileRequest request{"Velg inrX-databasen storage.db3",
                                    {FileFilter{"inrX-database", {"db3"}}},
                                    inrx::dialog_start_folder(),
                                    call.window};
            const auto chosen = call.app.dialogs().open_file(request);
            if (!chosen) return Json(nullptr);
            auto people = inrx::read_inrx_database(*chosen);
            if (!people) return std::move(people).take_error();
            return std::move(*people);
        });
    });
}

}  // namespace qv
