/*
 * Starts the installer as a child process in its own session and leaves a detached thread to
 * collect its exit status. Spawn attributes and file actions are prepared step by step, and a
 * failing step returns its system error before anything is started. Success means that the process
 * was started, not that the installer did its work.
 */
#include "app_updates/installer_launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/private_files.hpp"

extern char** environ;

namespace qv {
namespace {

struct SpawnSettings {
    // Each object may be destroyed only after its init succeeded; the two flags record that, so an
    // early return releases just what exists.
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    bool have_attributes = false;
    bool have_actions = false;
    ~SpawnSettings() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attributes) posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

Status SpawnInstallerLauncher::start(const InstallerStart& start) {
    std::vector<std::string> owned;
    owned.reserve(start.arguments.size() + 1);
    owned.push_back(start.program.string());
    owned.insert(owned.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of owned, which must not change or go away before
    // posix_spawn returns.
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (int failed = posix_spawnattr_init(&settings.attributes); failed != 0) return system_error(failed, os_message(failed));
    settings.have_attributes = true;
    if (int failed = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSID); failed != 0)
        return system_error(failed, os_message(failed));
    if (int failed = posix_spawn_file_actions_init(&settings.actions); failed != 0)
        return system_error(failed, os_message(failed));
    settings.have_actions = true;
    if (int failed = posix_spawn_file_actions_addchdir_np(&settings.actions, start.working_folder.c_str()); failed != 0)
        return system_error(failed, os_message(failed));

    pid_t child = 0;
    // The posix_spawn family returns the error number as its result, so errno is not consulted.
    const int failure = posix_spawn(&child, start.program.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
    if (failure != 0) return system_error(failure, os_message(failure));
    // Without this wait the ended child would remain a zombie while this process runs.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace qv
