// What command bodies and hooks may ask of the desktop shell: the process-wide states,
// the windows by label (their native handle and their web view's printing), the native
// dialogs, events to the pages, steps on the main thread or the pool for blocking work, and
// ending the program. The GTK shell implements it for the real program; tests use doubles.
// The defaults suit doubles without threads: steps run at once where they are asked for,
// and a window without a web view cannot print.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "app_api/one_slot.hpp"
#include "app_api/printing.hpp"
#include "app_api/window_events.hpp"
#include "states/app_states.hpp"

namespace qv {

class Dialogs;

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    // Receives every event of the window on the main thread; replaces an earlier hook.
    virtual void set_event_hook(WindowEventHook hook) = 0;

    // The window's native handle (a GtkWindow* in the desktop shell), to make the window a
    // dialog's owner; main thread only; null when the window has none (any longer).
    virtual void* native_handle() { return nullptr; }

    // Asks the main thread to open the system print dialog of the window's web view with this
    // paper (for the printer and for printing to a file from the dialog), or to print its
    // page to a PDF file; the outcome arrives on the answered channel. Fails when the step
    // cannot be started at all.
    virtual Result<OneSlotReceiver<PrintOutcome>> print_dialog(const PageLayout&) {
        return error(std::string(no_printing_text));
    }
    virtual Result<OneSlotReceiver<PrintOutcome>> print_to_pdf(const PdfRequest&) {
        return error(std::string(no_printing_text));
    }
    static constexpr std::string_view no_printing_text = "Vinduet har ingen nettvisning som kan skrive ut.";
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual StateRegistry& states() = 0;
    // The window with this label, or nullptr.
    virtual WindowHandle* window(std::string_view label) = 0;
    virtual Dialogs& dialogs() = 0;
    // Sends a named event with its payload to every page that listens; failures are ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Ends the program with this exit code once the main thread takes the request up.
    virtual void request_exit(int code) = 0;

    // Runs step on the main thread between its other work and waits until it has ended
    // (at once when called on the main thread). See runtime/steps.hpp for the typed form.
    virtual void run_on_main(std::function<void()> step) { step(); }
    // Runs step on the pool for blocking work and waits until it has ended.
    virtual void run_blocking(std::function<void()> step) { step(); }
    // Hands work to the pool for blocking work without waiting for it; fails when the pool
    // cannot take it (the work is then not run).
    virtual Status start_blocking(std::function<void()> work) {
        work();
        return {};
    }
};

}  // namespace qv
