// What the Megalink suites share: an app over a fresh data folder with an exchange folder of
// its own, commands through the real table with the page's channel recorded, the traffic's
// clocks held by the test, and small file helpers.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "megalink/folder_choice.hpp"
#include "support/test_app.hpp"

namespace qv::testing {

inline std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool running_as_root() { return geteuid() == 0; }

// Runs the body in a child process with a private mount namespace and answers what it
// reported ("" when all held), or the reason it could not run ("skip: ...").
inline std::string in_private_mounts(const std::function<std::string()>& body) {
    if (!running_as_root()) return "skip: mounting needs root";
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::string report;
        if (unshare(CLONE_NEWNS) != 0) report = "skip: no private mount namespace here";
        else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report = "skip: mounts cannot be made private";
        else report = body();
        (void)!write(pipe_ends[1], report.data(), report.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed";
    return report;
}

inline void expect_mounted_case(const std::string& report) {
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

// The app, its exchange folder and the traffic's clocks, which only the test moves on.
struct MegalinkFixture {
    TestApp app;
    TempFolder exchange{"quorvalinde-megalink"};
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::chrono::system_clock::time_point wall =
        std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1'798'329'600'000);  // 2026-12-27

    MegalinkFixture() { hold_clocks(app); }

    void hold_clocks(TestApp& target) {
        auto& traffic = target.states().get<MegalinkTraffic>();
        traffic.monotonic_now = [this] { return monotonic; };
        traffic.wall_now = [this] { return wall; };
    }

    std::filesystem::path folder_file() const { return app.data_folder() / "megalink-folder.json"; }

    Outcome call(const std::string& name, const Json& args = Json::object()) { return app.call(name, args); }

    // Makes `folder` the exchange folder through the dialog.
    void choose(const std::filesystem::path& folder) {
        app.scripted.script({{DialogKind::folder, folder}});
        auto chosen = call("choose_megalink_folder");
        ASSERT_TRUE(chosen.ok()) << chosen.error();
    }

    // A command whose `onFile` channel records what the page would receive.
    Outcome call_with_events(const std::string& name, Json args, std::vector<Json>& events) {
        args["onFile"] = "channel-1";
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        CommandRequest request{name, args, &app.main_window, [&events](const Json&) -> std::optional<ChannelSender> {
                                   return ChannelSender([&events](const Json& message) -> Status {
                                       events.push_back(message);
                                       return {};
                                   });
                               }};
        dispatch_invoke(command_table(), app, tasks, std::move(request), [&](Outcome o) { reply.emplace(std::move(o)); });
        return std::move(*reply);
    }
};

}  // namespace qv::testing
