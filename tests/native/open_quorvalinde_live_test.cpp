// open_quorvalinde_live through the real command table, with a recording `xdg-open` first on
// PATH: the Live page's address is handed over as one argument and nothing goes through a
// shell; an opener that cannot be started is answered with the Live prefix and the system's
// message. The address is also checked for an origin written with a trailing slash.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "live/live_page.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string wait_for(const fs::path& file) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (fs::exists(file)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

TEST(OpenQuorvalindeLive, HandsTheLivePageOfTheOriginToTheOpenerAsOneArgument) {
    TempFolder bin;
    const fs::path record = bin.path() / "opened.txt";
    std::ofstream(bin.path() / "xdg-open") << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                           << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                                           << record.string() << "'\n";
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    ScopedEnvironment environment;
    const char* path = getenv("PATH");
    environment.set("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

    TestApp app;
    auto reply = app.call("open_quorvalinde_live");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply->is_null());
    EXPECT_EQ(wait_for(record), "1\nhttps://quorvalinde.no/live/aktivt-stevne/\n");
}

TEST(OpenQuorvalindeLive, AnOpenerThatCannotStartIsToldWithTheSystemsMessage) {
    TempFolder empty;
    ScopedEnvironment environment;
    environment.set("PATH", empty.path().string());
    TestApp app;
    auto reply = app.call("open_quorvalinde_live");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Kunne ikke åpne Live i nettleseren: No such file or directory");
}

TEST(OpenQuorvalindeLive, TheAddressHasOneSlashAfterTheOrigin) {
    EXPECT_EQ(live_page_address("https://example.test"), "https://example.test/live/aktivt-stevne/");
    EXPECT_EQ(live_page_address("https://example.test/"), "https://example.test/live/aktivt-stevne/");
    std::string seen;
    auto opened = open_live_page("http://127.0.0.1:9", [&](const std::string& address) -> Status {
        seen = address;
        return error("Ingen nettleser.");
    });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Kunne ikke åpne Live i nettleseren: Ingen nettleser.");
    EXPECT_EQ(seen, "http://127.0.0.1:9/live/aktivt-stevne/");
}

}  // namespace
}  // namespace qv::testing
