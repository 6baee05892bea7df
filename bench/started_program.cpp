/*
 * Starts a child with its standard streams redirected by spawn file actions, which take effect in
 * the child alone, so this process's own streams stay as they are. A spawned pid goes back
 * unreaped, and the caller has to wait for it.
 */
#include "started_program.hpp"

#include <fcntl.h>
#include <spawn.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace qv::bench {

std::optional<pid_t> start_program(const std::vector<std::string>& args, const StreamFiles& files) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!files.input.empty()) posix_spawn_file_actions_addopen(&actions, 0, files.input.c_str(), O_RDONLY, 0);
    if (!files.output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!files.error_append.empty())
        posix_spawn_file_actions_addopen(&actions, 2, files.error_append.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // posix_spawnp takes pointers to mutable characters, so the arguments are copied; `owned` must
    // stay unchanged while `argv` points into it.
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // The result is an error number, zero on success; `args` must hold at least the program.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    return child;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace qv::bench
