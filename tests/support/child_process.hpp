// ChildProcess: a program started with an argument vector (never through a shell), its
// standard output (and, when asked, its standard error) read through a pipe, waited for by
// condition (lines arrived, output ended, the process ended) rather than by time. Killed and
// reaped when the object goes. run_program starts one and reads it to the end. The one
// process helper of the test programs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts argv[0] (looked up on PATH when it has no slash); standard input is /dev/null.
    // The environment is this process's own unless one is given ("NAME=value" entries).
    explicit ChildProcess(const std::vector<std::string>& argv_in, bool with_stderr = false,
                          const std::optional<std::vector<std::string>>& environment = std::nullopt) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<std::string> owned = argv_in;
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> owned_env = environment.value_or(std::vector<std::string>{});
        std::vector<char*> envp;
        for (auto& e : owned_env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start " + owned[0]);
        }
        fd_ = fds[0];
    }
    ~ChildProcess() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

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
            if (got <= 0) {
                ended_output_ = true;
                return false;
            }
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    void kill_now() { kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }
    // Reads what arrives while waiting for the process to end, until the deadline; answers
    // its exit code (128 + the signal when one ended it), or nothing while it still runs.
    std::optional<int> wait_exit(Clock::time_point deadline) {
        using namespace std::chrono_literals;
        while (!reaped_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                status_ = status;
                break;
            }
            if (Clock::now() >= deadline) return std::nullopt;
            const auto next_look = std::min(deadline, Clock::now() + 20ms);
            if (ended_output_ || !read_until(next_look)) std::this_thread::sleep_until(next_look);
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // Reads to the end of output and reaps the process; answers the wait status.
    int finish() {
        while (read_until(Clock::now() + std::chrono::seconds(60))) {
        }
        int status = 0;
        if (!reaped_) {
            waitpid(pid_, &status, 0);
            reaped_ = true;
            status_ = status;
        }
        return status_;
    }
    // The exit code after finish(); -1 when the process did not exit by itself.
    int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    const std::string& output() const { return text_; }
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
    bool ended_output_ = false;
    int status_ = 0;
    std::string text_;
};

struct ProgramOutput {
    int exit_code = -1;
    std::string out;
};

// Runs a program found on PATH with these arguments and waits for it; stderr goes to stdout.
inline ProgramOutput run_program(const std::vector<std::string>& argv) {
    ChildProcess child(argv, true);
    child.finish();
    return {child.exit_code(), child.output()};
}

}  // namespace qv::testing
