// The benchmarks' way of starting a program: an argument vector (looked up on PATH, never
// through a shell), this process's environment, and standard input, output and error from and
// into files where given, inherited where not; and reading such a file back whole. Waiting
// is left to the caller, which may want the child's resource use (wait4) or only its status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

struct StreamFiles {
    std::filesystem::path input;         // read from; empty: inherited
    std::filesystem::path output;        // written anew; empty: inherited
    std::filesystem::path error_append;  // appended to; empty: inherited
};

// Starts args[0]; answers its pid, or nothing when it cannot be started.
std::optional<pid_t> start_program(const std::vector<std::string>& args, const StreamFiles& files);

std::string read_text(const std::filesystem::path& path);

}  // namespace qv::bench
