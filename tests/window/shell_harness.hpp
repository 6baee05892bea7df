// Runs the real GTK shell in this process (under Xvfb) and evaluates page script in its
// windows, so tests can observe what the pages see.
#pragma once

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "main/setup_app.hpp"
#include "shell/gtk_shell.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {

// A temporary HOME with XDG folders below it, removed at the end.
class TempHome {
public:
    TempHome();
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path data_folder() const { return path() / "data" / "no.quorvalinde.test"; }
    // Points HOME and the XDG folders at this folder again (for a second start over it).
    void point_user_folders_at() const;

private:
    TempFolder folder_{"quorvalinde-home"};
};

// How long a wait for the page gives up after. It is only how long a failing test takes, so it is
// wide: a page on a heavily loaded machine can take a minute for what takes a second on a quiet one.
inline constexpr std::chrono::milliseconds page_wait_limit = std::chrono::seconds(120);

// Iterates the main loop until done() or the timeout; answers done().
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = page_wait_limit);

// Runs an async function body in the page and answers its result as JSON text, or the error.
Result<std::string> run_page_script(WebKitWebView* view, const std::string& body,
                                    std::chrono::milliseconds timeout = page_wait_limit);

// Waits until the page in view has loaded stevne-demo.html and its bridge exists.
bool wait_for_page(WebKitWebView* view);

// Standard output of a program started with this argument vector (no shell, standard error
// dropped), or "error: {why}" when it could not be started.
std::string tool_output(std::vector<std::string> args);

// Opens the display for GTK once per process; throws when there is none.
void start_shell_display();

// The folder named by QUORVALINDE_SCREENSHOT_DIR (created when missing), or none.
std::optional<std::filesystem::path> requested_screenshot_folder();

// Writes the visible part of the page in view to a PNG file; answers whether it was written.
bool save_page_snapshot(WebKitWebView* view, const std::filesystem::path& file);

// Answers the pages' script dialogs (the program's own boxes over a window) as they appear, from
// inside the main loop, while it lives: each box's kind and text are recorded ("alert:{text}",
// "confirm:{text}" for a box with "Avbryt") and it gets the response `respond` chooses for it
// (GTK_RESPONSE_OK or GTK_RESPONSE_CANCEL).
class ScriptBoxAnswerer {
public:
    explicit ScriptBoxAnswerer(std::function<gint(const std::string& seen)> respond);
    ~ScriptBoxAnswerer();
    ScriptBoxAnswerer(const ScriptBoxAnswerer&) = delete;
    ScriptBoxAnswerer& operator=(const ScriptBoxAnswerer&) = delete;
    const std::vector<std::string>& seen() const { return seen_; }

private:
    static gboolean tick(gpointer self);
    std::function<gint(const std::string&)> respond_;
    std::vector<std::string> seen_;
    guint source_ = 0;
};

// Registers the four empty states, then builds and starts the real shell as the program does.
std::unique_ptr<GtkShell> start_shell(StateRegistry& states);

// One start of the shell over an existing HOME (a restart is a second one over the same HOME).
class ShellStart {
public:
    explicit ShellStart(const TempHome& home);
    WebKitWebView* view(std::string_view label) { return shell_->window_handle(label)->view(); }
    // The start's process-wide states, for a test that acts before the main loop first runs.
    StateRegistry& states() { return states_; }
    // Waits in both pages until their write queue is empty and keeps them from writing again,
    // so that a later start over the same HOME reads exactly what they wrote.
    Status finish_writes();

private:
    StateRegistry states_;
    std::unique_ptr<GtkShell> shell_;
};

class ShellFixture {
public:
    ShellFixture();
    GtkShell& shell() { return *shell_; }
    WebKitWebView* view(std::string_view label) { return shell_->window_handle(label)->view(); }
    const TempHome& home() const { return home_; }

private:
    TempHome home_;
    StateRegistry states_;
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace qv::testing
