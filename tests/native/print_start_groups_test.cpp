// `print_start_groups` through the real command table and page bridge: the calling window's
// print dialog, whichever window asks (the hidden big screen prints its own page), and the
// three answers of its web view (accepted, refused with a reason, no answer at all), plus a
// window that cannot print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/module_registration.hpp"
#include "task_shell.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

struct PrintCase {
    const char* what;
    RecordingWindow::PrintScript script;  // unset: the window cannot print
    std::string reply;
};

std::vector<std::string> calls_of(const RecordingWindow& window) {
    std::vector<std::string> calls;
    const Json recorded = window.to_json();
    for (const auto& call : recorded["calls"]) calls.push_back(call.get<std::string>());
    return calls;
}

}  // namespace

TEST(PrintStartGroups, AnswersWhatTheCallingWindowsWebViewAnswered) {
    const std::vector<PrintCase> cases = {
        {"accepted", [](OneSlotSender<PrintOutcome> answer) { answer.send({PrintOutcome::Kind::done, {}}); }, "1:ok:null"},
        {"accepted, the user cancelled printing",
         [](OneSlotSender<PrintOutcome> answer) { answer.send({PrintOutcome::Kind::unfinished, {}}); }, "1:ok:null"},
        {"refused with a reason",
         [](OneSlotSender<PrintOutcome> answer) { answer.send({PrintOutcome::Kind::failed, "Ingen skriver funnet"}); },
         "1:error:Kunne ikke åpne skriverdialogen i Windows. Ingen skriver funnet"},
        {"the step dropped its channel", [](OneSlotSender<PrintOutcome>) {},
         "1:error:Kunne ikke åpne skriverdialogen i Windows."},
        {"a window that cannot print", {}, "1:error:Vinduet har ingen nettvisning som kan skrive ut."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskShell shell(command_table());
        if (c.script) shell.main.set_print_script(c.script);
        shell.send(shell.main, 1, "print_start_groups");
        ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 1; }));
        EXPECT_EQ(shell.main.replies(), std::vector<std::string>{c.reply});
    }
}

// The hidden big-screen window prints its own page; the main window is not asked and stays
// as it was.
TEST(PrintStartGroups, FromTheHiddenBigScreenPrintsThatWindow) {
    TaskShell shell(command_table());
    const auto accept = [](OneSlotSender<PrintOutcome> answer) { answer.send({PrintOutcome::Kind::done, {}}); };
    shell.main.set_print_script(accept);
    shell.big_screen.set_print_script(accept);
    ASSERT_FALSE(shell.big_screen.visible());
    shell.send(shell.big_screen, 7, "print_start_groups");
    ASSERT_TRUE(shell.pump_until([&] { return shell.big_screen.replies().size() == 1; }));
    EXPECT_EQ(shell.big_screen.replies(), std::vector<std::string>{"7:ok:null"});
    EXPECT_EQ(calls_of(shell.big_screen), std::vector<std::string>{"print"});
    EXPECT_TRUE(calls_of(shell.main).empty());
    EXPECT_TRUE(shell.main.replies().empty());
    EXPECT_FALSE(shell.big_screen.visible());
}

// The dialog is asked for on the start lists' paper, A4 landscape with 10 mm margins, since
// the web view does not take the page's own page rule.
TEST(PrintStartGroups, TheDialogIsAskedForOnA4LandscapeWithTenMillimetreMargins) {
    TaskShell shell(command_table());
    shell.main.set_print_script([](OneSlotSender<PrintOutcome> answer) { answer.send({PrintOutcome::Kind::done, {}}); });
    shell.send(shell.main, 3, "print_start_groups");
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 1; }));
    const auto layouts = shell.main.print_layouts();
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_NEAR(layouts[0].paper_width_inches * 25.4, 210.0, 0.01);
    EXPECT_NEAR(layouts[0].paper_height_inches * 25.4, 297.0, 0.01);
    EXPECT_TRUE(layouts[0].landscape);
    ASSERT_TRUE(layouts[0].margins.has_value());
    for (double margin : {layouts[0].margins->top_inches, layouts[0].margins->right_inches, layouts[0].margins->bottom_inches,
                          layouts[0].margins->left_inches})
        EXPECT_NEAR(margin * 25.4, 10.0, 0.01);
}
