// The Megalink exchange folder through the real command table: the status, the choice with
// its probe, remembering across a restart, the stored file's three states, the refusals of
// a poisoned lock and of a started local reset, and the folder monitor's counts on held clocks.
#include <gtest/gtest.h>

#include "megalink_support.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The folder is taken as Json so that a test can pass nullptr for "no folder" as well as a path.
Json status(const Json& folder, bool remember) { return Json{{"folder", folder}, {"remember", remember}}; }

// Asks for the status without testing the folder. This form still answers during a local reset and
// with the reset gate's lock poisoned, whereas test set to true is refused in both cases.
const Json not_tested = Json{{"test", false}};

}  // namespace

TEST(MegalinkFolder, StatusBeforeAndAfterAChoiceAndTheFileHoldsThePathAlone) {
    MegalinkFixture fx;
    auto before = fx.call("megalink_folder_status", not_tested);
    ASSERT_TRUE(before.ok()) << before.error();
    // With no stored file, remembering is on and there is no folder.
    EXPECT_EQ(before.value().dump(), R"({"folder":null,"remember":true})");

    const std::string folder = fx.exchange.path().string();
    fx.app.scripted.script({{DialogKind::folder, fx.exchange.path()}});
    auto chosen = fx.call("choose_megalink_folder");
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(chosen.value(), status(folder, true));
    // The file holds the path as a bare JSON string, with no object around it and no field for
    // remembering.
    EXPECT_EQ(read_bytes(fx.folder_file()), Json(folder).dump());
    // The probe left nothing behind.
    EXPECT_TRUE(names_in(fx.exchange.path()).empty());
    const auto asked = fx.app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Velg utvekslingsmappe for ML-Leder");
    EXPECT_EQ(asked[0].request["owner"], Json("main"));

    auto tested = fx.call("megalink_folder_status", {{"test", true}});
    ASSERT_TRUE(tested.ok()) << tested.error();
    EXPECT_EQ(tested.value(), status(folder, true));

    // Cancelling the next dialog answers the status unchanged; it opened in the current folder.
    fx.app.scripted.script({{DialogKind::folder, std::nullopt}});
    // An empty answer from the dialog is no error and changes nothing. The call succeeds with the
    // status as it was.
    auto cancelled = fx.call("choose_megalink_folder");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
    EXPECT_EQ(cancelled.value(), status(folder, true));
    EXPECT_EQ(fx.app.scripted.asked().back().request["startFolder"], Json(folder));
}

TEST(MegalinkFolder, RememberingOffKeepsTheFolderOnlyUntilARestart) {
    MegalinkFixture fx;
    auto off = fx.call("set_megalink_remember_folder", {{"remember", false}});
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(off.value(), status(nullptr, false));
    // A stored null means that remembering is off. A stored path means it is on with that folder,
    // and a missing file means it is on without a folder, so the one file carries both settings.
    EXPECT_EQ(read_bytes(fx.folder_file()), "null");

    fx.choose(fx.exchange.path());
    const std::string folder = fx.exchange.path().string();
    // The choice is held in memory and answered from there, while the file keeps its null.
    EXPECT_EQ(fx.call("megalink_folder_status", not_tested).value(), status(folder, false));
    EXPECT_EQ(read_bytes(fx.folder_file()), "null");

    {
        // A second app over the same data folder shares just the files with the first one. It
        // therefore sees the null and no folder, while fx.app goes on holding its folder in memory
        // for the steps below.
        TestApp restarted(fx.app.database_path());  // the same data folder, fresh states
        auto after = restarted.call("megalink_folder_status", not_tested);
        ASSERT_TRUE(after.ok()) << after.error();
        EXPECT_EQ(after.value(), status(nullptr, false));
    }

    // On again with the folder still in memory: the file takes the folder.
    auto on = fx.call("set_megalink_remember_folder", {{"remember", true}});
    // The folder chosen while remembering was off is now written, without a new dialog.
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ(on.value(), status(folder, true));
    EXPECT_EQ(read_bytes(fx.folder_file()), Json(folder).dump());
    {
        TestApp restarted(fx.app.database_path());
        EXPECT_EQ(restarted.call("megalink_folder_status", not_tested).value(), status(folder, true));
    }
    // Off and on again without a folder in memory after a restart: the file goes.
    {
        // This app ends with the block, and the folder it had loaded goes with it. What is left
        // for the next app is the null on disk.
        TestApp restarted(fx.app.database_path());
        ASSERT_TRUE(restarted.call("set_megalink_remember_folder", {{"remember", false}}).ok());
    }
    TestApp restarted(fx.app.database_path());
    auto without = restarted.call("set_megalink_remember_folder", {{"remember", true}});
    ASSERT_TRUE(without.ok()) << without.error();
    EXPECT_EQ(without.value(), status(nullptr, true));
    // Remembering is on but there is no path to store. That state is written as no file at all, so
    // the null has to be removed; if it stayed, the next start would read it as "off".
    EXPECT_FALSE(std::filesystem::exists(fx.folder_file()));
}

TEST(MegalinkFolder, AStoredFileThatIsNeitherNullNorAPathRefusesEveryCommandThatNeedsTheFolder) {
    // A number, an object, a string without its closing quote and an empty file: the first two are
    // valid JSON of the wrong type, the last two are not JSON. Neither kind may be taken for "no
    // folder chosen".
    for (const std::string stored : {"42", "{\"folder\":\"/tmp\"}", "\"/tmp", ""}) {
        SCOPED_TRACE(stored);
        MegalinkFixture fx;
        write_bytes(fx.folder_file(), stored);
        for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
                 {"megalink_folder_status", not_tested},
                 {"set_megalink_remember_folder", {{"remember", true}}},
                 {"megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}}},
                 {"megalink_folder_monitor", {{"exchangeId", "abc"}}},
                 {"clear_megalink_folder", {{"expectedFolder", "/tmp"}}}}) {
            SCOPED_TRACE(command);
            auto reply = fx.call(command, args);
            ASSERT_FALSE(reply.ok()) << reply.value().dump();
            EXPECT_FALSE(reply.error().empty());
            EXPECT_EQ(reply.error().find("Denne funksjonen"), std::string::npos);
        }
        // The refused commands leave the file byte for byte as it was, including the one that sets
        // remembering and the one that clears the folder.
        EXPECT_EQ(read_bytes(fx.folder_file()), stored);
        EXPECT_TRUE(fx.app.scripted.asked().empty());
    }
}

TEST(MegalinkFolder, AFolderThatFailsTheProbeIsNotStored) {
    MegalinkFixture fx;
    const auto plain_file = fx.exchange.path() / "a-file";
    write_bytes(plain_file, "x");
    struct Case {
        std::string name;
        std::filesystem::path folder;
        std::string answer;
    };
    // The system's own text is part of the answer: opening a plain file as a folder gives error
    // 20, and a missing path gives error 2.
    std::vector<Case> cases = {
        {"a file", plain_file, "Kunne ikke åpne utvekslingsmappen. Not a directory (os error 20)"},
        {"missing", fx.exchange.path() / "missing", "Kunne ikke åpne utvekslingsmappen. No such file or directory (os error 2)"},
    };
    // A folder the program cannot write in: /proc refuses new files even to root.
    cases.push_back({"not writable", "/proc", "Kunne ikke skrive til utvekslingsmappen. "});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.app.scripted.script({{DialogKind::folder, c.folder}});
        auto reply = fx.call("choose_megalink_folder");
        // The answer is cut to the length of the expected text, so the first two cases are
        // compared over their full expected text and the /proc case by its opening sentence.
        EXPECT_EQ(rejection(reply).substr(0, c.answer.size()), c.answer);
        EXPECT_FALSE(std::filesystem::exists(fx.folder_file()));
    }
}

TEST(MegalinkFolder, ALocalResetRefusesTheGatedCommandsWhileTheStatusStillAnswers) {
    MegalinkFixture fx;
    fx.choose(fx.exchange.path());
    // The flag is set straight in the shared state, so the gate is tested without running a reset.
    fx.app.states().get<LocalResetGate>().reset_started = true;
    const std::string reset = "Lokal nullstilling pågår.";
    EXPECT_EQ(rejection(fx.call("megalink_folder_status", {{"test", true}})), reset);
    EXPECT_EQ(rejection(fx.call("set_megalink_remember_folder", {{"remember", false}})), reset);
    EXPECT_EQ(rejection(fx.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}})), reset);
    fx.app.scripted.script({{DialogKind::folder, fx.exchange.path()}});
    EXPECT_EQ(rejection(fx.call("choose_megalink_folder")), reset);
    // One dialog comes from choose() above and one from the refused call. The gate is thus checked
    // after the user has answered, at the point where the folder would be taken into use.
    EXPECT_EQ(fx.app.scripted.asked().size(), 2u);  // the dialog was shown, then refused
    auto status_now = fx.call("megalink_folder_status", not_tested);
    ASSERT_TRUE(status_now.ok()) << status_now.error();
    EXPECT_EQ(status_now.value(), status(fx.exchange.path().string(), true));
    EXPECT_TRUE(fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}}).ok());
}

TEST(MegalinkFolder, APoisonedLockAnswersItsText) {
    const std::string poisoned = "poisoned lock: another task failed inside";
    {
        MegalinkFixture fx;
        // Poisons the lock around the folder state itself. Every command in the list needs that
        // state, so even the status without a test is refused, and choosing fails before a dialog
        // opens.
        fx.app.states().get<MegalinkFolder>().mutex().poison_for_test();
        for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
                 {"megalink_folder_status", not_tested},
                 {"set_megalink_remember_folder", {{"remember", false}}},
                 {"megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}}},
                 {"megalink_folder_monitor", {{"exchangeId", "abc"}}},
                 {"choose_megalink_folder", Json::object()}}) {
            SCOPED_TRACE(command);
            EXPECT_EQ(rejection(fx.call(command, args)), poisoned);
        }
        EXPECT_TRUE(fx.app.scripted.asked().empty());
    }
    {
        MegalinkFixture fx;
        fx.app.states().get<LocalResetGate>().lock.poison_for_test();
        EXPECT_EQ(rejection(fx.call("megalink_folder_status", {{"test", true}})), poisoned);
        // No folder has been chosen here, yet the answer is the lock's text and not the request to
        // choose one: the gate is entered before the folder is looked up.
        EXPECT_EQ(rejection(fx.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}})), poisoned);
        EXPECT_TRUE(fx.call("megalink_folder_status", not_tested).ok());
    }
    {
        // The traffic holds plain data: a poisoned traffic lock is entered anyway.
        MegalinkFixture fx;
        fx.choose(fx.exchange.path());
        fx.app.states().get<MegalinkTraffic>().mutex().poison_for_test();
        auto run = fx.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}});
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_TRUE(fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}}).ok());
    }
}

TEST(MegalinkFolderMonitor, CountsTheLastFiveSecondsPerFolderAndExchangeId) {
    MegalinkFixture fx;
    auto none = fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}});
    ASSERT_TRUE(none.ok()) << none.error();
    // Having no folder is a normal answer for the monitor, with the reason in its error field,
    // where the exchange command refuses the call.
    EXPECT_EQ(none.value().dump(),
              R"({"folder":null,"connected":false,"checkedAt":1798329600000,"reads":0,"writes":0,)"
              R"("error":"Velg en utvekslingsmappe for Megalink."})");

    fx.choose(fx.exchange.path());
    // The smallest list that is accepted: the id and the group are enough, and Typ and Name may be
    // left out. Publishing it gives one write and one read back, hence the counts of 1 and 1
    // below.
    const std::string start = R"({"Event":[{"Ecd":"abc","Relay":[{"Rel":7}]}]})";
    auto published = fx.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}, {"content", start}});
    ASSERT_TRUE(published.ok()) << published.error();

    const std::string folder = fx.exchange.path().string();
    struct Case {
        std::string name;
        std::string exchange_id;
        std::chrono::milliseconds later;
        int reads, writes;
    };
    // The id is matched without regard to letter case, but it is not trimmed, so "abc " counts as
    // another id. A transfer is counted up to 4.999 seconds after it took place and has dropped
    // out at exactly 5 seconds.
    const std::vector<Case> cases = {
        {"the run's id", "abc", std::chrono::milliseconds(0), 1, 1},
        {"another letter case", "ABC", std::chrono::milliseconds(0), 1, 1},
        {"another id", "abd", std::chrono::milliseconds(0), 0, 0},
        {"a longer id", "abc ", std::chrono::milliseconds(0), 0, 0},
        {"4.999 s later", "abc", std::chrono::milliseconds(4999), 1, 1},
        {"5 s later", "abc", std::chrono::milliseconds(5000), 0, 0},
    };
    // Each case is set from this fixed point and not added to the one before. Otherwise the last
    // case would stand at 9.999 seconds and no longer test the edge at 5.
    const auto at_run = fx.monotonic;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.monotonic = at_run + c.later;
        auto reply = fx.call("megalink_folder_monitor", {{"exchangeId", c.exchange_id}});
        ASSERT_TRUE(reply.ok()) << reply.error();
        // checkedAt stays the same while the monotonic clock moves: the window is measured on one
        // clock and the time shown is taken from another.
        EXPECT_EQ(reply.value(), (Json{{"folder", folder}, {"connected", true}, {"checkedAt", 1798329600000},
                                       {"reads", c.reads}, {"writes", c.writes}, {"error", nullptr}}));
    }
}

TEST(MegalinkFolderMonitor, AFolderOutOfReachStillCountsItsRecentTransfers) {
    MegalinkFixture fx;
    // A folder inside the temporary one, so that it can be removed and made again during the test.
    const auto folder = fx.exchange.path() / "share";
    std::filesystem::create_directory(folder);
    fx.choose(folder);
    write_bytes(folder / "r-abc---r07.txt", "{}");
    ASSERT_TRUE(fx.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}}).ok());
    std::filesystem::remove_all(folder);
    // The call itself succeeds although the folder is gone. The lost contact is told by connected
    // and error, and the counts come from memory and not from the disk.
    auto reply = fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value()["connected"], false);
    EXPECT_EQ(reply.value()["error"], "Ingen kontakt med utvekslingsmappen. No such file or directory (os error 2)");
    EXPECT_EQ(reply.value()["reads"], 1);
    EXPECT_EQ(reply.value()["writes"], 0);
    // A path written another way (a trailing separator, a "." component) is the same folder.
    fx.monotonic += std::chrono::seconds(1);
    std::filesystem::create_directory(folder);
    fx.app.scripted.script({{DialogKind::folder, folder.string() + "/./"}});
    ASSERT_TRUE(fx.call("choose_megalink_folder").ok());
    EXPECT_EQ(fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}}).value()["reads"], 1);
}

TEST(MegalinkFolder, AFolderFileThatCannotBeReadOrRemovedAnswersTheSystemsText) {
    MegalinkFixture fx;
    // A folder where the file should be: it can neither be read nor removed as a file.
    std::filesystem::create_directories(fx.folder_file() / "inside");
    EXPECT_EQ(rejection(fx.call("megalink_folder_status", not_tested)), "Is a directory (os error 21)");
    EXPECT_EQ(rejection(fx.call("set_megalink_remember_folder", {{"remember", false}})), "Is a directory (os error 21)");
    // Called directly and not through a command, with the data folder as its argument. The
    // system's text is the same as above, but here it follows a sentence of its own.
    const auto removed = megalink::remove_megalink_folder(fx.app.data_folder());
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Kunne ikke fjerne Megalink-oppsettet. Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(fx.folder_file() / "inside"));

    // Removing a file that is not there is no failure; removing one that is, deletes it.
    std::filesystem::remove_all(fx.folder_file());
    // Calling it twice is therefore harmless: the state asked for, no file, is already there.
    EXPECT_TRUE(megalink::remove_megalink_folder(fx.app.data_folder()).ok());
    write_bytes(fx.folder_file(), "null");
    EXPECT_TRUE(megalink::remove_megalink_folder(fx.app.data_folder()).ok());
    EXPECT_FALSE(std::filesystem::exists(fx.folder_file()));
}

TEST(MegalinkFolder, AFolderNameThatIsNotUnicodeIsNotRemembered) {
    MegalinkFixture fx;
    // 0xE6 opens a three-byte sequence in UTF-8 but is not followed by a continuation byte, and
    // 0xF8 is not valid in UTF-8 at all. Linux accepts such a name, but it cannot be stored as a
    // JSON string.
    const auto odd = fx.exchange.path() / std::string("mappe-\xE6\xF8");  // Latin-1 bytes, not UTF-8
    std::filesystem::create_directory(odd);
    // An earlier choice is put in place first, so the check below can show that the failed call
    // left it as it was.
    write_bytes(fx.folder_file(), Json(fx.exchange.path().string()).dump());
    fx.app.scripted.script({{DialogKind::folder, odd}});
    // The folder passes its probe and fails when the path is to be stored, so the probe has
    // already been there and must have cleaned up after itself.
    EXPECT_EQ(rejection(fx.call("choose_megalink_folder")), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_bytes(fx.folder_file()), Json(fx.exchange.path().string()).dump());
    EXPECT_TRUE(names_in(odd).empty()) << "the probe left nothing behind";
    // With remembering off it is held in memory, and the page is shown its name readably.
    ASSERT_TRUE(fx.call("set_megalink_remember_folder", {{"remember", false}}).ok());
    // The same folder is accepted now, since with remembering off the path does not have to be
    // written to the file.
    fx.app.scripted.script({{DialogKind::folder, odd}});
    auto held = fx.call("choose_megalink_folder");
    ASSERT_TRUE(held.ok()) << held.error();
    // Each of the two invalid bytes is shown as U+FFFD, which is EF BF BD in UTF-8. This is the
    // name for display, and it no longer leads to the folder on disk.
    EXPECT_EQ(held.value()["folder"], fx.exchange.path().string() + "/mappe-\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(read_bytes(fx.folder_file()), "null");
}
