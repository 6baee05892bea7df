/*
 * Answers dialogs from a prepared list and keeps a record of each one asked.
 * parse_scripted_answers() turns JSON into answers, script() loads them, and the four dialog
 * methods describe their request as JSON and pass it to take(). There the next answer is used up
 * and the dialog is added to the record, both under one mutex. A dialog with no answer left, or
 * one whose next answer is of another kind, comes out as cancelled: no path, or false for a
 * question.
 */
#include "scripted_dialogs.hpp"

#include "app_api/app_handle.hpp"

#include <array>
#include <utility>

namespace qv::testing {

namespace {

// Read in both directions, by kind_from_name() and dialog_kind_name(). A new kind needs a row here
// and a larger array size; without the row its name is rejected when parsed and it is written out
// as "open".
constexpr std::array<std::pair<DialogKind, const char*>, 4> kind_names{{
    {DialogKind::open, "open"},
    {DialogKind::save, "save"},
    {DialogKind::folder, "folder"},
    {DialogKind::ask, "ask"},
}};

std::optional<DialogKind> kind_from_name(const std::string& name) {
    for (const auto& [kind, text] : kind_names) {
        if (name == text) return kind;
    }
    return std::nullopt;
}

// The index counts from 0 but the messages count from 1, so a fault in the first entry is reported
// as "svar 1". Each type is checked before the value is read with get.
Result<ScriptedAnswer> parse_answer(const Json& item, std::size_t index) {
    const std::string where = "svar " + std::to_string(index + 1);
    if (!item.is_object()) return error(where + ": forventet et objekt, fikk " + describe_json_value(item));
    if (!item.contains("kind") || !item["kind"].is_string())
        return error(where + ": mangler \"kind\" (open, save, folder eller ask)");
    auto kind = kind_from_name(item["kind"].get<std::string>());
    if (!kind) return error(where + ": ukjent dialogtype \"" + item["kind"].get<std::string>() + "\"");
    ScriptedAnswer answer;
    answer.kind = *kind;
    // A question needs only its boolean; a path in the same entry is never looked at.
    if (*kind == DialogKind::ask) {
        if (!item.contains("answer") || !item["answer"].is_boolean())
            return error(where + ": \"answer\" må være true eller false");
        answer.yes = item["answer"].get<bool>();
        return answer;
    }
    // Leaving the path out is an error, while an explicit null is accepted and means a cancelled
    // dialog.
    if (!item.contains("path")) return error(where + ": mangler \"path\" (en sti eller null)");
    const Json& path = item["path"];
    if (path.is_string()) {
        answer.path = std::filesystem::path(path.get<std::string>());
    } else if (!path.is_null()) {
        return error(where + ": \"path\" må være en sti eller null, fikk " + describe_json_value(path));
    }
    return answer;
}

// Keeps the label rather than the pointer, so the record does not depend on the window still
// existing when it is read.
Json owner_label(const WindowHandle* owner) { return owner ? Json(owner->label()) : Json(nullptr); }

Json folder_json(const std::optional<std::filesystem::path>& folder) {
    return folder ? Json(folder->string()) : Json(nullptr);
}

Json filters_json(const std::vector<FileFilter>& filters) {
    Json out = Json::array();
    for (const auto& f : filters) out.push_back(Json{{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

}  // namespace

std::string dialog_kind_name(DialogKind kind) {
    for (const auto& [k, text] : kind_names) {
        if (k == kind) return text;
    }
    return "open";
}

// All or nothing: the first bad entry ends the parsing with its error. An empty list is valid and
// leaves every dialog cancelled.
Result<std::vector<ScriptedAnswer>> parse_scripted_answers(const Json& list) {
    if (!list.is_array()) return error("forventet en liste med svar, fikk " + describe_json_value(list));
    std::vector<ScriptedAnswer> answers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto answer = parse_answer(list[i], i);
        if (!answer) return std::move(answer).take_error();
        answers.push_back(std::move(answer).value());
    }
    return answers;
}

Json to_json(const AskedDialog& asked) {
    Json out = {{"kind", dialog_kind_name(asked.kind)}, {"title", asked.title}};
    if (asked.request.is_object()) {
        for (const auto& [key, value] : asked.request.items()) out[key] = value;
    }
    // Set after the request's fields are copied in, so a request field with this name could not
    // replace the answer.
    out["answer"] = asked.answer;
    if (asked.script_kind) out["scriptedKind"] = dialog_kind_name(*asked.script_kind);
    return out;
}

// Drops answers not yet used and starts from the first new one; the dialogs already recorded stay.
void ScriptedDialogs::script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard<std::mutex> hold(mutex_);
    waiting_ = std::move(answers);
    next_ = 0;
}

std::vector<AskedDialog> ScriptedDialogs::asked() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return asked_;
}

std::size_t ScriptedDialogs::answers_left() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // Cannot wrap below zero, because take() advances next_ only while it is less than the size
    // and script() resets it.
    return waiting_.size() - next_;
}

ScriptedAnswer ScriptedDialogs::take(DialogKind kind, const std::string& title, Json request) {
    std::lock_guard<std::mutex> hold(mutex_);
    AskedDialog asked{kind, title, std::move(request), Json(nullptr), std::nullopt};
    ScriptedAnswer given{kind, std::nullopt, false};  // cancelled
    if (next_ < waiting_.size()) {
        // The entry is used up even when its kind does not match. With open and then ask scripted,
        // a save dialog consumes the open entry, is cancelled and records open as script_kind; a
        // question after it still gets its own answer.
        const ScriptedAnswer& scripted = waiting_[next_++];
        if (scripted.kind == kind)
            given = scripted;
        else
            asked.script_kind = scripted.kind;
    }
    // Records what the caller really gets: a boolean for a question, a string for a chosen path,
    // and the initial null for a cancelled dialog.
    if (kind == DialogKind::ask)
        asked.answer = given.yes;
    else if (given.path)
        asked.answer = given.path->string();
    asked_.push_back(std::move(asked));
    return given;
}

std::optional<std::filesystem::path> ScriptedDialogs::open_file(const OpenFileRequest& request) {
    return take(DialogKind::open, request.title,
                Json{{"owner", owner_label(request.owner)},
                     {"filters", filters_json(request.filters)},
                     {"startFolder", folder_json(request.start_folder)}})
        .path;
}

std::optional<std::filesystem::path> ScriptedDialogs::save_file(const SaveFileRequest& request) {
    return take(DialogKind::save, request.title,
                Json{{"owner", owner_label(request.owner)},
                     {"filters", filters_json(request.filters)},
                     {"proposedName", request.proposed_name},
                     {"startFolder", folder_json(request.start_folder)}})
        .path;
}

std::optional<std::filesystem::path> ScriptedDialogs::pick_folder(const FolderRequest& request) {
    return take(DialogKind::folder, request.title,
                Json{{"owner", owner_label(request.owner)}, {"startFolder", folder_json(request.start_folder)}})
        .path;
}

bool ScriptedDialogs::ask(const QuestionRequest& request) {
    // Falls back to false, the same as answering no, when no matching answer is next.
    return take(DialogKind::ask, request.title,
                Json{{"owner", owner_label(request.owner)},
                     {"message", request.message},
                     {"warning", request.warning},
                     {"yesLabel", request.yes_label},
                     {"noLabel", request.no_label}})
        .yes;
}

}  // namespace qv::testing
