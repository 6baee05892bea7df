/*
 * Binds three command names to their bodies, which turn call arguments into calls of the password
 * store and the tablet test check. Failures of those calls are passed on as the command's error,
 * and success without data is answered as JSON null.
 */
#include "tablets/tablet_commands.hpp"

#include "commands/command_table.hpp"
#include "platform/folders.hpp"
#include "runtime/steps.hpp"
#include "tablets/staff_passwords.hpp"
#include "tablets/tablet_test_service.hpp"

namespace qv {

void register_tablet_commands(CommandTable& table) {
    table.set_body("load_tablet_staff_password", [](Invocation& call) -> Outcome {
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        auto stored = load_staff_password(*folder, DataProtector::for_current_user(), call.text("accountId"),
                                          call.text("loginVersion"));
        if (!stored) return std::move(stored).take_error();
        // Null here means that no password is kept for this login version.
        if (!*stored) return Json(nullptr);
        Json answer = Json::object();
        // Without "reveal" the answer is {"password":null}, which still differs from a bare null:
        // the caller learns that a password is stored without receiving it.
        answer["password"] = call.yes_no("reveal") ? Json((*stored)->password) : Json(nullptr);
        return answer;
    });

    table.set_body("save_tablet_staff_password", [](Invocation& call) -> Outcome {
        auto folder = data_folder();
        if (!folder) return std::move(folder).take_error();
        if (auto saved = save_staff_password(*folder, DataProtector::for_current_user(), call.text("accountId"),
                                             call.text("loginVersion"), call.text("password"));
            !saved)
            return std::move(saved).take_error();
        return Json(nullptr);
    });

    table.set_body("open_tablet_test", [](Invocation& call) -> Outcome {
        // The check may wait seconds for the network, so it is handed to blocking instead of
        // running in the command body.
        return blocking(call.app, []() -> Outcome {
            if (auto opened = open_tablet_test(); !opened) return std::move(opened).take_error();
            return Json(nullptr);
        });
    });
}

}  // namespace qv
