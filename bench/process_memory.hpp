// Resident memory of a process and every process below it (the web, network and helper
// processes a WebKitGTK program starts), read from /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::bench {

struct ProcessMemory {
    pid_t pid = 0;
    std::string name;       // /proc/<pid>/comm
    double rss_mib = 0;     // VmRSS
    double pss_mib = 0;     // Pss of smaps_rollup: shared pages divided among their users
    double cpu_seconds = 0; // user + system time so far
};

// `root` and all its descendants, root first, the others by pid.
std::vector<ProcessMemory> process_tree(pid_t root);

double total_rss_mib(const std::vector<ProcessMemory>& tree);
double total_pss_mib(const std::vector<ProcessMemory>& tree);

}  // namespace qv::bench
