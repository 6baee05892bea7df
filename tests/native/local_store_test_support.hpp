// Support for the local-store and backup tests: running outside programs (the sqlite3
// command-line tool, the writer helper) with an argument vector and reading their output,
// a started helper process read line by line, and the checks made with sqlite3 on the
// database file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// A started helper process with its stdout read line by line.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    explicit Child(const std::vector<std::string>& argv_in) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> owned = argv_in;
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) throw std::runtime_error("cannot start " + owned[0]);
        fd_ = fds[0];
    }
    ~Child() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Reads what arrives until the deadline, the end of output, or (when given) until that
    // many complete lines are there; answers false at the end of output.
    bool read_until(Clock::time_point deadline, std::size_t enough_lines = 0) {
        for (;;) {
            if (enough_lines > 0 && lines().size() >= enough_lines) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return true;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return false;
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    void kill_now() { kill(pid_, SIGKILL); }
    // Reads to the end of output and reaps the process.
    int finish() {
        while (read_until(Clock::now() + std::chrono::seconds(60))) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    // Complete lines received so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0, end;
        while ((end = text_.find('\n', start)) != std::string::npos) {
            out.push_back(text_.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    std::string text_;
};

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
