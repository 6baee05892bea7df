// The exchange run through the real command table in a temporary exchange folder: the start
// list published once and read back, the refusals that come before any path is formed, the
// result files of a group by name, fingerprint and limits, the events on the page's channel,
// and a folder where a result file is a link to a file outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "megalink/base64.hpp"
#include "megalink/exchange_run.hpp"
#include "megalink_support.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Splices rel into the JSON as raw text, so a caller decides its JSON type: "7" gives the number
// 7, "7.0" a fraction, "\"7\"" a string, and "7 " the number 7 with a space behind it. The
// exchange id is put between quotes without escaping. start_list("abc", "7") gives one event with
// Ecd "abc" and one relay with Rel 7, which is what a valid start list for group 7 needs.
std::string start_list(const std::string& exchange_id, const std::string& rel) {
    return R"({"Typ":"StartList","Event":[{"Ecd":")" + exchange_id + R"(","Relay":[{"Rel":)" + rel +
           R"(,"Name":[]}]}]})";
}

// A folder is chosen in the constructor, so a test that uses this fixture starts past the "choose
// a folder" refusal. The case without a folder uses the plain MegalinkFixture instead.
struct ExchangeFixture : MegalinkFixture {
    ExchangeFixture() { choose(exchange.path()); }
    std::filesystem::path file(const std::string& name) const { return exchange.path() / name; }
    // Fills in exchange id "abc" and group 7 where the caller left them out, so a test states just
    // the arguments it is about. The arguments are taken by value, and the defaults do not leak
    // into the caller's object.
    Outcome run(Json args) {
        if (!args.contains("exchangeId")) args["exchangeId"] = "abc";
        if (!args.contains("group")) args["group"] = 7;
        return call("megalink_exchange", args);
    }
    // The files the run wrote or left, temporary files included.
    std::vector<std::string> files() const { return names_in(exchange.path()); }
};

// Sets access and write time to the same whole second, which lets a test give two files an exact
// tie. AT_SYMLINK_NOFOLLOW makes the call act on a link itself and not on its target. A failed
// ASSERT here leaves this helper but not the test that called it.
void set_write_time(const std::filesystem::path& file, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps the order of the reply, so comparing the returned list checks the sorting as well as the
// set of names.
std::vector<std::string> result_names(const Json& reply) {
    std::vector<std::string> names;
    for (const auto& r : reply["results"]) names.push_back(r["name"].get<std::string>());
    return names;
}

}  // namespace

TEST(MegalinkExchange, AStartListIsWrittenOnceAndReadBack) {
    ExchangeFixture fx;
    const std::string content = start_list("abc", "7");
    std::vector<Json> events;
    // One call does both halves: it publishes the start list and then reads the file back. That is
    // why the reply carries the content in base64 and two events follow, the write before the
    // read.
    auto reply = fx.call_with_events("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}, {"content", content}}, events);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(fx.files(), std::vector<std::string>{"S-abc---R07.txt"});
    EXPECT_EQ(read_bytes(fx.file("S-abc---R07.txt")), content);
    EXPECT_EQ(reply.value()["start"], megalink::base64_encode(content));
    EXPECT_FALSE(reply.value()["startFingerprint"].get<std::string>().empty());
    EXPECT_EQ(reply.value()["results"], Json::array());
    EXPECT_EQ(reply.value()["resultErrors"], Json::array());

    ASSERT_EQ(events.size(), 2u);
    // The time can be a fixed number because the fixture holds the clock. The error is present as
    // null on success, and the content is the same base64 text as in the reply's start.
    const Json expected_write = {{"at", 1798329600000},
                                 {"type", "write"},
                                 {"group", 7},
                                 {"folder", fx.exchange.path().string()},
                                 {"name", "S-abc---R07.txt"},
                                 {"stage", "Skriving av startliste"},
                                 {"content", megalink::base64_encode(content)},
                                 {"error", nullptr},
                                 {"transferred", true}};
    EXPECT_EQ(events[0].dump(), expected_write.dump());  // keys in their order
    EXPECT_EQ(events[1]["type"], "read");
    EXPECT_EQ(events[1]["stage"], "Lesing av startliste");
    EXPECT_EQ(events[1]["transferred"], true);

    // Again: refused, the first file unchanged, no temporary file left.
    events.clear();
    // The blank after the 7 leaves the JSON valid and the group right, so the refusal can come
    // from the existing file alone. It also makes the bytes differ from the first list, so an
    // overwrite would show in the comparison below.
    auto again = fx.call_with_events("megalink_exchange",
                                     {{"exchangeId", "abc"}, {"group", 7}, {"content", start_list("abc", "7 ")}}, events);
    EXPECT_EQ(rejection(again), "S-abc---R07.txt – En startliste med samme øvelses-ID og startlag finnes allerede i mappen.");
    EXPECT_EQ(read_bytes(fx.file("S-abc---R07.txt")), content);
    EXPECT_EQ(fx.files(), std::vector<std::string>{"S-abc---R07.txt"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["transferred"], false);
    // The reply puts the file name before the text, while the event has the name in a field of its
    // own and carries the bare text.
    EXPECT_EQ(events[0]["error"], "En startliste med samme øvelses-ID og startlag finnes allerede i mappen.");

    // Held unchanged by the page: not read again.
    events.clear();
    const std::string fingerprint = reply.value()["startFingerprint"];
    // The key is the file's name in lower case although the file on disk is S-abc---R07.txt. With
    // a matching fingerprint the reply repeats the fingerprint, leaves start null, and sends no
    // read event.
    auto known = fx.call_with_events("megalink_exchange",
                                     {{"exchangeId", "abc"}, {"group", 7}, {"knownFiles", {{"s-abc---r07.txt", fingerprint}}}},
                                     events);
    ASSERT_TRUE(known.ok()) << known.error();
    EXPECT_EQ(known.value()["start"], nullptr);
    EXPECT_EQ(known.value()["startFingerprint"], fingerprint);
    EXPECT_TRUE(events.empty());
}

TEST(MegalinkExchange, ExchangeIdsAndGroupsThatCouldFormAPathAreRefusedBeforeAnyFile) {
    ExchangeFixture fx;
    struct Case {
        std::string exchange_id;
        std::uint32_t group;
    };
    // Each entry breaks one rule: separators, dots, colons, blanks and letters outside ASCII are
    // refused anywhere, and "_" and "-" are refused in first place. The id with 33 characters is
    // one over the longest that passes, and groups 0 and 10000 lie just outside 1 to 9999.
    const std::vector<Case> cases = {
        {"a/b", 7},  {"a\\b", 7}, {"..", 7}, {"../x", 7}, {"a:b", 7}, {"C:", 7},
        {"a.b", 7},  {"_ab", 7},  {"-ab", 7}, {"", 7},    {"a b", 7}, {std::string(33, 'a'), 7},
        {"æøå", 7},  {"abc", 0},  {"abc", 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exchange_id + " / " + std::to_string(c.group));
        std::vector<Json> events;
        auto reply = fx.call_with_events(
            "megalink_exchange",
            {{"exchangeId", c.exchange_id}, {"group", c.group}, {"content", start_list(c.exchange_id, std::to_string(c.group))}},
            events);
        EXPECT_EQ(rejection(reply), "Ugyldig øvelses-ID eller startlag.");
        // No event at all, unlike a start list with the wrong content, which is reported as a
        // failed write. The id and group are checked before there is a file name to report.
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(fx.files().empty());
    }
    // The edges that pass, and the group's zero-padding.
    for (const auto& [id, group, name] : std::vector<std::tuple<std::string, std::uint32_t, std::string>>{
             {std::string(32, 'a'), 1, "S-" + std::string(32, 'a') + "---R01.txt"},
             {"9a_-Z", 9999, "S-9a_-Z---R9999.txt"},
             {"abc", 123, "S-abc---R123.txt"}}) {
        SCOPED_TRACE(name);
        auto reply = fx.run({{"exchangeId", id}, {"group", group}, {"content", start_list(id, std::to_string(group))}});
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_TRUE(std::filesystem::is_regular_file(fx.file(name)));
    }
}

TEST(MegalinkExchange, AStartListThatDoesNotFitItsGroupIsNotWritten) {
    ExchangeFixture fx;
    const std::string mismatch = "S-abc---R07.txt – Startlista stemmer ikke med øvelses-ID og startlag.";
    struct Case {
        std::string name;
        std::string content;
        std::string answer;
    };
    // The Rel must be a JSON integer equal to the group, so 7.0 and "7" fail though they look
    // alike. The id is compared with its letter case, and a match in the second event does not
    // make up for a wrong first one. The last entry is a valid list for group 7 followed by a
    // million blanks, so its size is the sole reason for the refusal.
    const std::vector<Case> cases = {
        {"not JSON", "{\"Event\":", "S-abc---R07.txt – Startlista inneholder ugyldig JSON."},
        {"Rel 7.0", start_list("abc", "7.0"), mismatch},
        {"Rel as text", start_list("abc", "\"7\""), mismatch},
        {"Rel of another group", start_list("abc", "8"), mismatch},
        {"Rel negative", start_list("abc", "-7"), mismatch},
        {"Ecd in another case", start_list("ABC", "7"), mismatch},
        {"Event an object", R"({"Event":{"Ecd":"abc","Relay":[{"Rel":7}]}})", mismatch},
        {"Ecd only in the second event",
         R"({"Event":[{"Ecd":"x","Relay":[{"Rel":7}]},{"Ecd":"abc","Relay":[{"Rel":7}]}]})", mismatch},
        {"no relay", R"({"Event":[{"Ecd":"abc","Relay":[]}]})", mismatch},
        {"over 1,000,000 bytes", start_list("abc", "7") + std::string(1'000'000, ' '), mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> events;
        auto reply = fx.call_with_events("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}, {"content", c.content}}, events);
        EXPECT_EQ(rejection(reply), c.answer);
        EXPECT_TRUE(fx.files().empty());
        // Here the id and group are valid, so the file name is known and the refused write is
        // reported as one event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["stage"], "Skriving av startliste");
        EXPECT_EQ(events[0]["transferred"], false);
        // The text is sent along unless it is over the size a file may have.
        EXPECT_EQ(events[0]["content"].is_null(), c.content.size() > 1'000'000);
    }
}

TEST(MegalinkExchange, ResultFilesOfTheGroupAreFoundInOrderKnownOnesNotReadAgainPausedOnesLeftOut) {
    ExchangeFixture fx;
    // Four spellings of group 7 that must be accepted: letter case is ignored, the number may have
    // leading zeros or a plus sign, and the part after "#" may be empty. Two files share the time
    // 2000 so that the order by name is put to use.
    const std::vector<std::pair<std::string, std::int64_t>> matching = {
        {"R-ABC---R07#3.TXT", 2000}, {"r-abc---r+07.txt", 1000}, {"r-abc---r007#.txt", 2000}, {"r-abc---r7#12.txt", 3000}};
    for (const auto& [name, at] : matching) {
        write_bytes(fx.file(name), "{\"Typ\":\"Results\",\"file\":\"" + name + "\"}");
        set_write_time(fx.file(name), at);
    }
    // Near misses that must be passed over. 4294967303 is 2^32 + 7, so a group number cut to 32
    // bits would wrongly match group 7. The others have letters after "#", another group, no group
    // number, another letter before the number, another id, or another ending.
    for (const std::string other : {"r-abc---r7#x.txt", "r-abc---r8#3.txt", "r-abc---r#3.txt", "r-abc---q7#3.txt",
                                    "r-abc---r4294967303.txt", "r-abd---r7.txt", "r-abc---r7.txt.bak", "S-abc---R07.json"})
        write_bytes(fx.file(other), "{}");
    // The one whose content the page found to be invalid JSON, paused with its fingerprint.
    const auto broken = fx.file("r-abc---r07#9.txt");
    // No write time is set here, so the file keeps the current time, which is far later than the
    // 1000 to 3000 seconds after the epoch given to the others.
    write_bytes(broken, "{not json");

    auto first = fx.run({{"pausedFiles", Json::object()}});
    ASSERT_TRUE(first.ok()) << first.error();
    // The tie at 2000 is settled by the names as written: "R" sorts before "r", so
    // R-ABC---R07#3.TXT comes first. Compared in lower case, r-abc---r007#.txt would come before
    // it, since "0" sorts before "7".
    EXPECT_EQ(result_names(first.value()), (std::vector<std::string>{"r-abc---r+07.txt", "R-ABC---R07#3.TXT",
                                                                     "r-abc---r007#.txt", "r-abc---r7#12.txt",
                                                                     "r-abc---r07#9.txt"}))
        << "oldest write first, then by name; the broken file is the newest";
    // Sorts the first reply into what the page would send next time: the broken file as paused,
    // three files as known, and r-abc---r7#12.txt in neither, so that one must be read again. The
    // keys are in lower case, as the command expects them.
    Json paused = Json::object(), known = Json::object();
    for (const auto& r : first.value()["results"]) {
        const std::string name = r["name"];
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "r-abc---r07#9.txt") {
            // The command passes on the bytes without parsing them. Invalid JSON in a result file
            // is for the page to find, which then pauses the file.
            EXPECT_EQ(r["content"], megalink::base64_encode("{not json"));
            paused[lower] = r["fingerprint"];
        } else if (name != "r-abc---r7#12.txt") {
            known[lower] = r["fingerprint"];
        }
    }

    std::vector<Json> events;
    auto second = fx.call_with_events("megalink_exchange",
                                      {{"exchangeId", "abc"}, {"group", 7}, {"pausedFiles", paused}, {"knownFiles", known}},
                                      events);
    ASSERT_TRUE(second.ok()) << second.error();
    // A paused file with an unchanged fingerprint is missing from the results altogether, while a
    // known one is still listed, with null in place of its content.
    EXPECT_EQ(result_names(second.value()),
              (std::vector<std::string>{"r-abc---r+07.txt", "R-ABC---R07#3.TXT", "r-abc---r007#.txt", "r-abc---r7#12.txt"}));
    for (const auto& r : second.value()["results"]) {
        SCOPED_TRACE(r["name"].get<std::string>());
        EXPECT_EQ(r["content"].is_null(), r["name"] != "r-abc---r7#12.txt");
    }
    // Only the one file the page did not hold was read.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "r-abc---r7#12.txt");
    EXPECT_EQ(events[0]["stage"], "Lesing av resultatfil");

    // Rewritten by ML-Leder: a new fingerprint, so the paused file is read again.
    write_bytes(broken, "{\"Typ\":\"Results\"}");
    // The time 4000 is later than the 3000 of r-abc---r7#12.txt, so the rewritten file still sorts
    // last and back() finds it. The paused list sent below still holds the old fingerprint, which
    // no longer matches.
    set_write_time(broken, 4000);
    auto third = fx.run({{"pausedFiles", paused}, {"knownFiles", known}});
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_EQ(result_names(third.value()).back(), "r-abc---r07#9.txt");
    EXPECT_EQ(third.value()["results"].back()["content"], megalink::base64_encode("{\"Typ\":\"Results\"}"));
}

TEST(MegalinkExchange, AnEntryThatIsNoPlainFileFailsTheCallOrIsListedWhenThePageCollectsErrors) {
    ExchangeFixture fx;
    TempFolder outside{"quorvalinde-outside"};
    const std::string secret = "hemmelig innhold utenfor mappen";
    write_bytes(outside.path() / "secret.txt", secret);
    write_bytes(fx.file("r-abc---r07#2.txt"), "{}");
    std::filesystem::create_symlink(outside.path() / "secret.txt", fx.file("r-abc---r07#1.txt"));
    std::filesystem::create_directory(fx.file("r-abc---r07#3.txt"));

    const std::string link_text = "Kunne ikke lese r-abc---r07#1.txt. Utvekslingsfila må være en vanlig fil på høyst 1 MB.";
    // Without pausedFiles one bad entry fails the whole call, and the readable #2 file is not
    // delivered either.
    EXPECT_EQ(rejection(fx.run(Json::object())), link_text);

    std::vector<Json> events;
    // The presence of pausedFiles, even as an empty object, switches to collecting: the readable
    // file is returned and each bad entry gets a line of its own in resultErrors.
    auto collected = fx.call_with_events("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}, {"pausedFiles", Json::object()}}, events);
    ASSERT_TRUE(collected.ok()) << collected.error();
    EXPECT_EQ(result_names(collected.value()), std::vector<std::string>{"r-abc---r07#2.txt"});
    EXPECT_EQ(collected.value()["resultErrors"],
              (Json::array({Json{{"name", "r-abc---r07#1.txt"}, {"message", link_text}},
                            Json{{"name", "r-abc---r07#3.txt"},
                                 {"message", "Kunne ikke lese r-abc---r07#3.txt. Utvekslingsfila må være en vanlig fil på "
                                             "høyst 1 MB."}}})));
    // Nothing of the file outside reached the page.
    const std::string secret_base64 = megalink::base64_encode(secret);
    EXPECT_EQ(collected.value().dump().find(secret_base64), std::string::npos);
    for (const auto& e : events) EXPECT_EQ(e.dump().find(secret_base64), std::string::npos);
    EXPECT_EQ(read_bytes(outside.path() / "secret.txt"), secret);
}

// A result file swapped again and again with a link to a file outside while the runs read the
// folder: whatever moment a run meets, it never reads through the link.
TEST(MegalinkExchange, AFileSwappedForALinkWhileTheRunReadsReadsNothingOutside) {
    ExchangeFixture fx;
    TempFolder outside{"quorvalinde-outside"};
    const std::string secret = "hemmelig innhold utenfor mappen";
    write_bytes(outside.path() / "secret.txt", secret);
    const auto target = fx.file("r-abc---r7.txt");
    // The link waits under a name that does not match the result file pattern, so the runs pass it
    // over until it is swapped into place.
    const auto other = fx.file("swap.tmp");
    write_bytes(target, "{}");
    std::filesystem::create_symlink(outside.path() / "secret.txt", other);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            // RENAME_EXCHANGE swaps the two names in one step, so the target name exists at every
            // moment, either as the plain file or as the link. Two ordinary renames would leave
            // gaps in which the run finds no file and tests nothing.
            if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    const std::string secret_base64 = megalink::base64_encode(secret);
    int read_whole = 0;
    for (int run = 0; run < 1000; ++run) {
        std::vector<Json> events;
        auto reply = fx.call_with_events("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}, {"pausedFiles", Json::object()}}, events);
        // A run may fail when a swap hits it midway, and that is an allowed outcome. What counts
        // is the content of the replies and events that do arrive.
        if (!reply.ok()) continue;
        ASSERT_EQ(reply.value().dump().find(secret_base64), std::string::npos) << "run " << run;
        for (const auto& e : events) ASSERT_EQ(e.dump().find(secret_base64), std::string::npos) << "run " << run;
        for (const auto& r : reply.value()["results"]) read_whole += r["content"] == megalink::base64_encode("{}");
    }
    // The flag must be set before the join, since the thread loops until it sees it.
    stop = true;
    swapper.join();
    // These two counts keep the test from passing for nothing: the swaps must have worked on this
    // file system, and at least one run must have read the plain file whole.
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(read_whole, 0) << "the plain file was read whenever it was in place";
    EXPECT_EQ(read_bytes(outside.path() / "secret.txt"), secret);
}

TEST(MegalinkExchange, TheLimitsOfOneCall) {
    {
        ExchangeFixture fx;
        // 101 matching files are accepted and the 102nd makes the call fail, even though each file
        // holds just two bytes.
        for (int i = 1; i <= 101; ++i) write_bytes(fx.file("r-abc---r7#" + std::to_string(i) + ".txt"), "{}");
        auto hundred_and_one = fx.run(Json::object());
        ASSERT_TRUE(hundred_and_one.ok()) << hundred_and_one.error();
        EXPECT_EQ(hundred_and_one.value()["results"].size(), 101u);
        write_bytes(fx.file("r-abc---r7#102.txt"), "{}");
        std::vector<Json> events;
        auto too_many = fx.call_with_events("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}}, events);
        EXPECT_EQ(rejection(too_many), "For mange resultatfiler for dette startlaget.");
        ASSERT_FALSE(events.empty());
        // The refusal concerns the folder as a whole, so its event carries a label for the folder
        // where other events have a file name.
        EXPECT_EQ(events.back()["name"], "Utvekslingsmappe");
        EXPECT_EQ(events.back()["stage"], "Kontroll av antall filer");
    }
    {
        ExchangeFixture fx;
        // The largest size a single file may have. In base64 it takes 1,333,336 characters, so
        // seven files come to 9,333,352 and pass, while eight come to 10,666,688 and are refused.
        const std::string full(1'000'000, 'x');
        for (int i = 1; i <= 7; ++i) write_bytes(fx.file("r-abc---r7#" + std::to_string(i) + ".txt"), full);
        auto seven = fx.run(Json::object());
        ASSERT_TRUE(seven.ok()) << seven.error();
        EXPECT_EQ(seven.value()["results"].size(), 7u);
        write_bytes(fx.file("r-abc---r7#8.txt"), full);
        EXPECT_EQ(rejection(fx.run(Json::object())), "Resultatfilene for dette startlaget er for store.");
        // Known files count by their base64 length without being read.
        Json known = Json::object();
        // The names were created in lower case, so they serve as keys unchanged. Seven known files
        // and one new one still add up to eight full sizes.
        for (const auto& r : seven.value()["results"]) known[r["name"].get<std::string>()] = r["fingerprint"];
        EXPECT_EQ(rejection(fx.run({{"knownFiles", known}})), "Resultatfilene for dette startlaget er for store.");
    }
    {
        ExchangeFixture fx;
        // One byte over the limit for a single file: the "1 MB" in the message means 1,000,000
        // bytes.
        write_bytes(fx.file("r-abc---r7.txt"), std::string(1'000'001, 'x'));
        EXPECT_EQ(rejection(fx.run(Json::object())),
                  "Kunne ikke lese r-abc---r7.txt. Utvekslingsfila må være en vanlig fil på høyst 1 MB.");
    }
}

TEST(MegalinkExchange, AnEmptyFolderAndNoFolder) {
    ExchangeFixture fx;
    auto empty = fx.run(Json::object());
    ASSERT_TRUE(empty.ok()) << empty.error();
    // The whole text is compared, so the four keys must be there in this order even when there is
    // nothing to report.
    EXPECT_EQ(empty.value().dump(), R"({"start":null,"startFingerprint":null,"results":[],"resultErrors":[]})");

    MegalinkFixture without;
    EXPECT_EQ(rejection(without.call("megalink_exchange", {{"exchangeId", "abc"}, {"group", 7}})),
              "Velg utvekslingsmappe under Innstillinger → Megalink.");
}

TEST(MegalinkExchange, AFileGoneOrUnreadableCountsNoTraffic) {
    ExchangeFixture fx;
    write_bytes(fx.file("r-abc---r7.txt"), "{}");
    std::filesystem::create_directory(fx.file("r-abc---r7#1.txt"));
    auto first = fx.run({{"pausedFiles", Json::object()}});
    ASSERT_TRUE(first.ok()) << first.error();
    // The directory ends up in resultErrors, so the plain file is the first and sole result.
    Json known = {{"r-abc---r7.txt", first.value()["results"][0]["fingerprint"]}};
    // The monitor counts the last five seconds. Moving six seconds on drops the read of the first
    // run, so a count above 0 below could come from the second run alone.
    fx.monotonic += std::chrono::seconds(6);
    ASSERT_TRUE(fx.run({{"pausedFiles", Json::object()}, {"knownFiles", known}}).ok());
    auto monitor = fx.call("megalink_folder_monitor", {{"exchangeId", "abc"}});
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    EXPECT_EQ(monitor.value()["reads"], 0) << "a known file and an unreadable entry are no transfers";
}
