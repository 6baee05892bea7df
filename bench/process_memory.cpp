/*
 * Measures a process and its descendants from /proc. One pass over the numeric folders records
 * each parent and CPU time, the tree is grown from those links, and memory is then read per
 * member. The readings are taken one after another rather than as one snapshot, and missing files
 * or fields count as zero.
 */
#include "process_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qv::bench {
namespace {

std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The value in KiB of a "Name:   1234 kB" line of a /proc status-like file, as MiB.
double field_mib(const std::filesystem::path& path, const std::string& name) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Matching from the line start with the colon included keeps "Pss" from picking up
        // "Pss_Anon:" or "SwapPss:".
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        double kib = 0;
        fields >> kib;
        return kib / 1024.0;
    }
    return 0;
}

struct StatLine {
    pid_t parent = 0;
    double cpu_seconds = 0;
};

// Fields of /proc/<pid>/stat after the command name (which may hold spaces).
StatLine read_stat(pid_t pid) {
    const std::string text = first_line("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis is the one that ends the name, since the name may itself contain some.
    const auto close = text.rfind(')');
    StatLine stat;
    if (close == std::string::npos) return stat;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // state(0) ppid(1) ... utime(11) stime(12)
    if (fields.size() > 12) {
        stat.parent = static_cast<pid_t>(std::stol(fields[1]));
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        // User and system time are in clock ticks: 250 + 50 at 100 ticks per second gives 3
        // seconds.
        stat.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    }
    return stat;
}

}  // namespace

std::vector<ProcessMemory> process_tree(pid_t root) {
    std::map<pid_t, StatLine> stats;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        stats[pid] = read_stat(pid);
    }
    std::vector<pid_t> members{root};
    // Breadth-first walk over a list that grows as children are found; indexing stays valid when
    // push_back reallocates, where iterators would not.
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (const auto& [pid, stat] : stats)
            if (stat.parent == members[i] && pid != members[i]) members.push_back(pid);
    }
    // Sorts descendants by pid but leaves the root at the front.
    std::sort(members.begin() + 1, members.end());
    std::vector<ProcessMemory> tree;
    for (const pid_t pid : members) {
        const std::filesystem::path folder = "/proc/" + std::to_string(pid);
        ProcessMemory memory;
        memory.pid = pid;
        memory.name = first_line(folder / "comm");
        memory.rss_mib = field_mib(folder / "status", "VmRSS");
        memory.pss_mib = field_mib(folder / "smaps_rollup", "Pss");
        memory.cpu_seconds = stats[pid].cpu_seconds;
        tree.push_back(memory);
    }
    return tree;
}

double total_rss_mib(const std::vector<ProcessMemory>& tree) {
    double sum = 0;
    for (const auto& process : tree) sum += process.rss_mib;
    return sum;
}

// Pss divides each shared page among the processes mapping it, so this sum avoids the repeated
// counting of shared pages found in the RSS total.
double total_pss_mib(const std::vector<ProcessMemory>& tree) {
    double sum = 0;
    for (const auto& process : tree) sum += process.pss_mib;
    return sum;
}

}  // namespace qv::bench
