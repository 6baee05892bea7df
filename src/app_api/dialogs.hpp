// The native dialog service: open file, save file, folder pick and a yes/no question.
// Every call blocks its caller until the user answers. A synchronous command calls it on
// the main thread (the shell holds every other request meanwhile) and names no owner; a
// task calls it from its own thread or the pool, names the calling window (the
// invocation's window) as owner, and the shell starts the dialog on the main thread over
// that window, or without an owner when the window has no native window any longer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class WindowHandle;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots, e.g. "db"
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
    WindowHandle* owner = nullptr;
};

struct SaveFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string proposed_name;
    std::optional<std::filesystem::path> start_folder;
    WindowHandle* owner = nullptr;
};

struct FolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    WindowHandle* owner = nullptr;
};

struct QuestionRequest {
    std::string title;
    std::string message;
    bool warning = false;
    std::string yes_label;
    std::string no_label;
    WindowHandle* owner = nullptr;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Each answers the chosen path, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) = 0;
    virtual std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) = 0;
    virtual std::optional<std::filesystem::path> pick_folder(const FolderRequest& request) = 0;
    // True when the user chose the yes button.
    virtual bool ask(const QuestionRequest& request) = 0;
};

}  // namespace qv
