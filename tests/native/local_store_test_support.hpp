// Support for the local-store and backup tests: running outside programs (the sqlite3
// command-line tool, the writer helper) with an argument vector and reading their output,
// and the checks made with sqlite3 on the database file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

extern char** environ;

namespace qv::testing {

struct ProgramOutput {
    int exit_code = -1;
    std::string out;
};

// Runs a program found on PATH with these arguments and waits for it; stderr goes to stdout.
inline ProgramOutput run_program(const std::vector<std::string>& argv_in) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> owned = argv_in;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    ProgramOutput result;
    if (failed != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + owned[0]);
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Output of one sqlite3 CLI call on the file (trailing newline removed).
inline std::string sqlite_cli(const std::filesystem::path& database, const std::string& sql) {
    auto result = run_program({"sqlite3", database.string(), sql});
    if (result.exit_code != 0) throw std::runtime_error("sqlite3 failed: " + result.out);
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
}

// The whole content as the sqlite3 tool dumps it: every row of every table, settings included.
inline std::string database_dump(const std::filesystem::path& database) { return sqlite_cli(database, ".dump"); }

inline std::string integrity(const std::filesystem::path& database) {
    return sqlite_cli(database, "PRAGMA integrity_check");
}

inline Json json_of(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed) throw std::runtime_error("not JSON: " + text);
    return std::move(parsed).value();
}

}  // namespace qv::testing
