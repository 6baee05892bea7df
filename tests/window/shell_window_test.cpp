// The real GTK shell with WebKitGTK windows, run in this process under Xvfb: what the pages
// of both windows see of the page API and the command bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Collects uncaught page errors and rejections of every document into window.__pageErrors.
constexpr const char* error_collector = R"JS(
window.__pageErrors = [];
window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push('unhandled: ' + String(e.reason)));
)JS";

// The parent of a process, from /proc (0 when it cannot be read).
pid_t parent_of(pid_t pid) {
    // For "PPid:" followed by a tab and 1234, substr(5) leaves the tab and the number, and stol
    // skips the tab. A process that has ended gives no lines and so 0, which also stops the walk
    // up the parents in web_process_environments.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
    return 0;
}

// When a process started, in clock ticks since boot (the 22nd field of /proc/<pid>/stat,
// counted after the command's closing parenthesis); 0 when it cannot be read.
unsigned long long started_ticks(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last parenthesis is searched for because the command name may itself hold spaces and
    // parentheses, which would upset a plain count of fields.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return 0;
    // Skipping two characters passes the parenthesis and the space after it, so the first word
    // read is field 3.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // Counting starts at 3 to match: nineteen words, fields 3 to 21, are read and dropped before
    // field 22 is converted. A shorter line ends the loop and gives 0.
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22) return std::stoull(field);
    return 0;
}

// Now, in clock ticks since boot.
unsigned long long ticks_now() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    // The first number in the file is seconds with decimals: 12.5 at 100 ticks a second gives
    // 1250. This is the unit started_ticks answers in, so the two can be compared directly.
    return static_cast<unsigned long long>(seconds * static_cast<double>(sysconf(_SC_CLK_TCK)));
}

// The environments of this process's web processes started since `since` (clock ticks since
// boot; web processes of earlier tests may still be ending), each as its NUL-separated variables.
std::vector<std::vector<std::string>> web_process_environments(unsigned long long since) {
    // Walks /proc and narrows it in steps: numeric names, then the command name and start time,
    // then descent from this process. A process whose environment cannot be read is still added,
    // with an empty list, so a caller looking for a variable notices it.
    std::vector<std::vector<std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        // The kernel cuts comm to 15 characters, so WebKitWebProcess, which has 16, appears
        // without its last letter. An unreadable start time is 0 and falls before any nonzero
        // since.
        if (command.rfind("WebKitWebProces", 0) != 0 || started_ticks(name) < since) continue;
        bool ours = false;
        // The whole chain of parents is followed, because a web process need not be a direct child
        // of this one. The walk ends at pid 1, or at 0 when a parent cannot be read, and the
        // process is then not counted as ours.
        for (pid_t pid = static_cast<pid_t>(std::stol(name)); pid > 1 && !ours; pid = parent_of(pid)) ours = pid == getpid();
        if (!ours) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        std::vector<std::string> variables;
        std::stringstream parts(text);
        // Splitting at NUL keeps a variable whole even when its value holds spaces or line breaks.
        for (std::string variable; std::getline(parts, variable, '\0');) variables.push_back(variable);
        found.push_back(variables);
    }
    return found;
}

}  // namespace

// The tests here share one running shell, so what one changes in a window or page is still there
// for the next. A test that shows or resizes a window therefore puts it back.
class ShellWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Read before the shell starts, so that its web processes cannot appear older than this
        // mark.
        started_ = ticks_now();
        fixture_ = new ShellFixture();
        for (auto label : {"main", "storskjerm"}) {
            auto* handle = fixture_->shell().window_handle(label);
            WebKitUserScript* script = webkit_user_script_new(error_collector, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(handle->content_manager(), script);
            // The content manager keeps its own reference to the script.
            webkit_user_script_unref(script);
            // The shell has already begun loading its pages, and a script added now reaches only
            // documents that start later. The first load is therefore allowed to end and the page
            // is loaded again with the collector in place.
            wait_for_page(handle->view());
            // Returns before the new load is done, which is why the tests wait for the page
            // themselves.
            webkit_web_view_reload(handle->view());
        }
    }
    static ShellFixture& fx() { return *fixture_; }
    static ShellFixture* fixture_;
    // When the suite's shell was started, in clock ticks since boot.
    static unsigned long long started_;
};
ShellFixture* ShellWindows::fixture_ = nullptr;
unsigned long long ShellWindows::started_ = 0;

TEST_F(ShellWindows, BothPagesLoadTheApplicationPageWithoutScriptErrors) {
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        auto* view = fx().view(label);
        ASSERT_TRUE(wait_for_page(view));
        auto state = run_page_script(view, R"JS(
            await new Promise((r) => setTimeout(r, 300));
            return { path: location.pathname, history: history.length, errors: window.__pageErrors };)JS");
        ASSERT_TRUE(state.ok()) << state.error();
        auto parsed = Json::parse(*state);
        EXPECT_EQ(parsed["path"], "/stevne-demo.html");
        // The history length is not compared, but it is printed with the errors when this fails.
        EXPECT_EQ(parsed["errors"], Json::array()) << *state;
    }
}

// The engine's options the program chooses reach the web processes, which read them as they start.
TEST_F(ShellWindows, WebProcessesStartWithTheProgramsEngineOptions) {
    // A loaded page shows that its web process is running, so the search through /proc has
    // something to find.
    for (auto label : {"main", "storskjerm"}) ASSERT_TRUE(wait_for_page(fx().view(label)));
    const auto environments = web_process_environments(started_);
    // Without this check an empty list would skip the loop below and pass with nothing examined.
    ASSERT_FALSE(environments.empty());
    for (const auto& variables : environments) {
        // The entry has to match in full, name and value; the same name with another value does
        // not count.
        EXPECT_NE(std::find(variables.begin(), variables.end(), "JSC_useGenerationalGC=0"), variables.end());
    }
}

TEST_F(ShellWindows, BothPagesAnswerVersionAndLabel) {
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        auto* view = fx().view(label);
        ASSERT_TRUE(wait_for_page(view));
        auto version = run_page_script(view, "return await window.quorvalindeDesktop.getVersion();");
        ASSERT_TRUE(version.ok()) << version.error();
        // The result is JSON text, so a string arrives with its quotes.
        EXPECT_EQ(*version, "\"0.229.0\"");
        auto page_label = run_page_script(view, "return window.quorvalindeDesktop.windowLabel;");
        ASSERT_TRUE(page_label.ok()) << page_label.error();
        EXPECT_EQ(*page_label, std::string("\"") + label + "\"");
    }
}

TEST_F(ShellWindows, OwnCommandsRoundTripFromBothWindows) {
    // XDG_DATA_HOME is the data folder below the temporary home, so a page that answers this path
    // shows that the shell uses the redirected folders and not the user's own.
    const auto expected_path = fx().home().data_folder() / "quorvalinde.db";
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        auto* view = fx().view(label);
        ASSERT_TRUE(wait_for_page(view));
        auto path = run_page_script(view, "return await quorvalindeDesktop.invoke('local_database_path', {});");
        ASSERT_TRUE(path.ok()) << path.error();
        // dump adds the same quotes and escapes that the page's JSON.stringify does.
        EXPECT_EQ(*path, Json(expected_path.string()).dump());
    }
}

TEST_F(ShellWindows, RefusalsArePlainStrings) {
    struct Case {
        std::string call;
        std::string expected;
    };
    // The cases cover an unknown command, window and dialog commands that the pages may not call,
    // and a known command called without its required key.
    const std::vector<Case> cases = {
        {"quorvalindeDesktop.invoke('no_such_command', {})", "Command no_such_command not found"},
        {"quorvalindeDesktop.invoke('plugin:window|show', {label: 'storskjerm'})", "Command plugin:window|show not allowed"},
        {"quorvalindeDesktop.invoke('plugin:window|close', {})", "Command plugin:window|close not allowed"},
        {"quorvalindeDesktop.invoke('plugin:dialog|open', {})", "Command plugin:dialog|open not allowed"},
        {"quorvalindeDesktop.invoke('megalink_folder_status', {})",
         "invalid args `test` for command `megalink_folder_status`: command megalink_folder_status missing required key test"},
    };
    for (auto label : {"main", "storskjerm"}) {
        auto* view = fx().view(label);
        ASSERT_TRUE(wait_for_page(view));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + ": " + c.call);
            // The catch turns the rejection into an ordinary result. For the first case that is
            // ["string","Command no_such_command not found"]; an Error object would give "object"
            // instead, and a call that went through gives "resolved", so both fail the comparison.
            auto outcome = run_page_script(view, "try { await " + c.call +
                                                     "; return 'resolved'; } catch (e) { return [typeof e, e]; }");
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(Json::parse(*outcome), Json::array({"string", c.expected}));
        }
    }
    // The refused show must also have had no effect. This needs the big screen hidden beforehand,
    // so other tests must not leave it open.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(fx().shell().window_handle("storskjerm")->gtk_window())));
}

TEST_F(ShellWindows, NavigationStaysOnTheOwnPages) {
    auto* view = fx().view("main");
    ASSERT_TRUE(wait_for_page(view));
    // Setting the address only schedules the navigation, so the script can still return its value.
    auto tried = run_page_script(view, "location.href = 'http://127.0.0.1:9/elsewhere'; return true;");
    ASSERT_TRUE(tried.ok());
    // The condition never holds, so this runs the loop for the full 500 ms and its result is
    // ignored. That gives an unwanted navigation time to show itself before the address is
    // compared.
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "quorvalinde://app/stevne-demo.html");
}

TEST_F(ShellWindows, WindowsHaveTheirTitlesAndMinimumSizes) {
    struct Case {
        const char* label;
        const char* title;
        int width, height, min_width, min_height;
        bool visible;
    };
    for (const auto& c : {Case{"main", "Quorvalinde Test", 1440, 940, 1024, 700, true},
                          Case{"storskjerm", "Storskjerm \u00b7 Quorvalinde", 1440, 900, 900, 600, false}}) {
        SCOPED_TRACE(c.label);
        GtkWindow* window = fx().shell().window_handle(c.label)->gtk_window();
        EXPECT_STREQ(gtk_window_get_title(window), c.title);
        int w = 0, h = 0;
        // This is the size the window was given, not the one it has now, so it can be checked
        // while the window is hidden.
        gtk_window_get_default_size(window, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE, c.visible);
        // Asking for a size below the minimum gives the minimum (the hidden window is shown for it).
        if (!c.visible) gtk_widget_show(GTK_WIDGET(window));
        // 200 by 200 lies below both minimums in either dimension.
        gtk_window_resize(window, 200, 200);
        int now_w = 0, now_h = 0;
        // The window manager answers the resize when it comes to it: wait for the size to settle
        // at the minimum, and compare what it settled at.
        pump_until([&] {
            // Stored outside the lambda, so that after a timeout the comparisons below report the
            // last size seen.
            gtk_window_get_size(window, &now_w, &now_h);
            return now_w == c.min_width && now_h == c.min_height;
        }, std::chrono::seconds(10));
        EXPECT_EQ(now_w, c.min_width);
        EXPECT_EQ(now_h, c.min_height);
        // The window is shared with the other tests, so its size is restored, and a window shown
        // only for this check is hidden again.
        gtk_window_resize(window, c.width, c.height);
        if (!c.visible) gtk_widget_hide(GTK_WIDGET(window));
    }
}

// alert blocks the page until its box is answered; confirm answers the chosen button directly.
TEST_F(ShellWindows, AlertAndConfirmBlockThePageUntilTheirBoxIsAnswered) {
    auto* view = fx().view("storskjerm");
    ASSERT_TRUE(wait_for_page(view));
    bool confirm_answer = false;
    // run_page_script does not return while a box holds the page, so the answers have to come from
    // the timer that runs inside its wait. The lambda reads confirm_answer by reference and so
    // follows the value set in each round.
    ScriptBoxAnswerer boxes([&](const std::string& seen) {
        // With confirm_answer true every box gets OK. With false the alert still gets OK, because
        // its text lacks the prefix, and the confirm gets CANCEL.
        return seen.rfind("confirm:", 0) == 0 && !confirm_answer ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
    });
    for (bool answer : {true, false}) {
        confirm_answer = answer;
        auto outcome = run_page_script(view, R"JS(
            const order = [];
            alert('Lagret.');
            order.push('after alert');
            const yes = confirm('Slette stevnet?');
            order.push(yes);
            return order;)JS");
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        // The first entry is pushed only after alert returns, and the second is the value confirm
        // gave: true in the first round, false in the second.
        EXPECT_EQ(Json::parse(*outcome), Json::array({"after alert", answer}));
    }
    // The record runs over both rounds, so the exact list also shows that no box was answered
    // twice or missed.
    EXPECT_EQ(boxes.seen(), (std::vector<std::string>{"alert:Lagret.", "confirm:Slette stevnet?", "alert:Lagret.",
                                                       "confirm:Slette stevnet?"}));
}
