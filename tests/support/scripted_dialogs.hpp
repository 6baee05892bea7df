// ScriptedDialogs: a Dialogs service for tests. The test sets a list of answers
// ("open"/"save"/"folder" with a path or null, "ask" with true or false); each dialog takes
// the next answer in order. With no answer left, or when the next answer is for another
// kind of dialog, the dialog is cancelled (a question answers no). Every dialog asked is
// recorded with what it asked (title, owner window, filters, proposed name, question text)
// and the answer it got. Safe to use from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "app_api/dialogs.hpp"

namespace qv::testing {

enum class DialogKind { open, save, folder, ask };

std::string dialog_kind_name(DialogKind kind);

struct ScriptedAnswer {
    DialogKind kind = DialogKind::open;
    std::optional<std::filesystem::path> path;  // open, save, folder: nothing means cancelled
    bool yes = false;                           // ask
};

// Reads a JSON list such as [{"kind":"save","path":"/tmp/x.db"},{"kind":"ask","answer":true}].
Result<std::vector<ScriptedAnswer>> parse_scripted_answers(const Json& list);

struct AskedDialog {
    DialogKind kind = DialogKind::open;
    std::string title;
    Json request;                           // the rest of what the dialog asked, by kind
    Json answer;                            // the path (or null) or the yes/no given
    std::optional<DialogKind> script_kind;  // the scripted answer's kind when it did not match
};

Json to_json(const AskedDialog& asked);

class ScriptedDialogs : public Dialogs {
public:
    // Replaces the answers still waiting.
    void script(std::vector<ScriptedAnswer> answers);
    std::vector<AskedDialog> asked() const;
    std::size_t answers_left() const;

    std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) override;
    std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) override;
    std::optional<std::filesystem::path> pick_folder(const FolderRequest& request) override;
    bool ask(const QuestionRequest& request) override;

private:
    // Takes the next answer for a dialog of this kind and records the dialog.
    ScriptedAnswer take(DialogKind kind, const std::string& title, Json request);

    mutable std::mutex mutex_;
    std::vector<ScriptedAnswer> waiting_;  // in order, front first
    std::size_t next_ = 0;
    std::vector<AskedDialog> asked_;
};

}  // namespace qv::testing
