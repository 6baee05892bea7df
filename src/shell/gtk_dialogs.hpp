// The native dialog service on GTK: file open, file save and folder pick through
// GtkFileChooserNative, the yes/no question through GtkMessageDialog.
//
// Called on the main thread (by a synchronous command, which holds the main queue), a
// dialog runs in a nested loop until the user answers. Called from a task or the pool, the
// dialog is started by a main-thread step, over its owner window when the request names
// one that still has a native window, and the caller waits for the answer while the main
// thread goes on with its other work.
#pragma once

#include "app_api/dialogs.hpp"
#include "shell/main_queue.hpp"

namespace qv {

class GtkDialogs : public Dialogs {
public:
    explicit GtkDialogs(MainQueue& queue) : queue_(queue) {}

    std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) override;
    std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) override;
    std::optional<std::filesystem::path> pick_folder(const FolderRequest& request) override;
    bool ask(const QuestionRequest& request) override;

private:
    MainQueue& queue_;
};

}  // namespace qv
