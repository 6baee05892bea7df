/*
 * Starts a program with posix_spawnp and answers as soon as that has succeeded or failed, leaving
 * the child's end to a detached thread.
 */
#include "platform/start_program.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace qv {

Status start_program_detached(const std::string& program, const std::vector<std::string>& arguments) {
    // argv points into these strings, so the vector must not change once argv is filled.
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // The error number is the return value; errno is not used.
    const int failure = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failure != 0) return error(std::error_code(failure, std::generic_category()).message());

    // An ended child stays a zombie until waitpid collects it; a wait interrupted by a signal is
    // repeated.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status open_folder_in_file_manager(const std::string& folder) {
    return start_program_detached("xdg-open", {folder});
}

}  // namespace qv
