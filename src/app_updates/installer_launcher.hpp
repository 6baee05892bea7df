// Starting a verified installer: the program file, its arguments and its working folder,
// started without waiting for it. The program's own launcher starts the file itself with
// posix_spawn in a session of its own (so it outlives this process) and reaps it; a file the
// system cannot run fails with the system's message (an "MZ" Windows installer gives
// "Exec format error"). Tests substitute a launcher that records what it was given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qv {

struct InstallerStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's own name
    std::filesystem::path working_folder;
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Fails with the operating system's message when the program cannot be started.
    virtual Status start(const InstallerStart& start) = 0;
};

class SpawnInstallerLauncher : public InstallerLauncher {
public:
    Status start(const InstallerStart& start) override;
};

}  // namespace qv
