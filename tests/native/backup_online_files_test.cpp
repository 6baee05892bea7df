// The files of the online backup through the command table: the copy with the page's state
// written into it, its name and reply, the checks of a downloaded backup (length, base64,
// size, header, digest), the proposed file name, and saving a download beside, never over,
// the live database.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "backups/backup_transfer.hpp"
#include "backups/online_backup_files.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small SQLite file of `size` bytes: the header and then filler.
std::vector<std::uint8_t> sqlite_like(std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0x2a);
    // The length is given because the header is 16 bytes with its closing null, which a string
    // built from the literal alone would lose.
    const std::string header("SQLite format 3\0", 16);
    // The copy needs at least 16 bytes to write into. The smallest size used here is 99.
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

// The event id differs from the one saved in the live database, so a test can tell which of the
// two a copy was filled from.
const std::string state_text =
    R"({"athletes":[],"events":[{"id":"from-page"}],"registrations":[],"drafts":[],"results":[],"settings":{"activeEventId":"from-page"}})";

TEST(OnlineBackupFiles, TheCopyHoldsThePageStateAndTheCopiedSyncQueue) {
    TestApp app;
    ASSERT_TRUE(app.call("save_local_app_changes",
                         json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"saved-earlier"}],"deletes":[]}]}})"))
                    .ok());
    ASSERT_TRUE(app.call("queue_sync_operation",
                         json_of(R"({"entityType":"result","entityId":"r1","operation":"upsert","payloadJson":"{}"})"))
                    .ok());
    const auto reply = app.call("create_cloud_backup", json_of(R"({"state":)" + state_text + "}"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& file = reply.value();
    std::vector<std::string> keys;
    // The keys are gathered in the order they come, so the comparison fixes their order as well as
    // their names, and an extra key fails it too.
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "filename", "dataBase64", "sizeBytes"}));
    const std::string name = file["filename"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Quorvalinde nettbackup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{19}\.db)"))) << name;
    const std::filesystem::path copy = file["path"].get<std::string>();
    EXPECT_EQ(copy, app.data_folder() / "cloud-backups" / name);
    const auto content = file_text(copy);
    // The size is that of the file itself and not of its base64 text, which is about a third
    // longer.
    EXPECT_EQ(file["sizeBytes"], content.size());
    EXPECT_EQ(file["dataBase64"], base64_of(bytes_of(content)));
    EXPECT_EQ(integrity(copy), "ok");
    // sqlite_cli returns the rows as text, so this also shows that the page's events replaced the
    // saved one and were not added beside it.
    EXPECT_EQ(sqlite_cli(copy, "SELECT data_json FROM events"), R"({"id":"from-page"})");
    // The page's state has no sync queue, so this row can have come only from the live database.
    EXPECT_EQ(sqlite_cli(copy, "SELECT entity_id FROM sync_queue"), "r1");
    // The live database keeps what it had.
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT data_json FROM events"), R"({"id":"saved-earlier"})");
}

TEST(OnlineBackupFiles, TheCopyIsRefusedThroughAClosedGate) {
    const struct {
        const char* name;
        bool reset;
        std::string answer;
    } cases[] = {{"reset started", true, "Lokal nullstilling pågår."}, {"gate left by a failed holder", false, "Kunne ikke låse lokal database."}};
    // The two ways of being closed have their own answers: a flag that says a reset has started,
    // and a lock that can no longer be taken.
    for (const auto& c : cases) {
        TestApp app;
        auto& gate = app.states().get<LocalResetGate>();
        if (c.reset) gate.reset_started = true;
        else gate.lock.poison_for_test();
        const auto reply = app.call("create_cloud_backup", json_of(R"({"state":)" + state_text + "}"));
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.answer) << c.name;
        // Without even the folder, the refusal must have come before anything was written.
        EXPECT_FALSE(std::filesystem::exists(app.data_folder() / "cloud-backups")) << c.name;
    }
}

TEST(OnlineBackupFiles, ADownloadIsCheckedBeforeItIsDecodedHashedOrShown) {
    // 100 bytes is the smallest size accepted, as the case of 99 bytes shows, so the good file
    // sits right at the lower limit.
    const auto good = sqlite_like(100);
    const auto digest = hex_lower_digest(good);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One message serves three refusals: fewer than 100 bytes, more than 8,388,608 bytes, and a
    // missing SQLite header.
    const std::string too_small = "Filen er ikke en gyldig nettbackup på inntil 8 MB.";
    const std::string unreadable = "Nettbackupen kunne ikke leses.";
    const struct {
        const char* name;
        std::string data;
        std::string sha256;
        std::string answer;  // empty: accepted
    } cases[] = {
        {"lower-case digest", base64_of(good), digest, ""},
        {"upper-case digest", base64_of(good), upper, ""},
        {"the largest allowed", base64_of(sqlite_like(8'388'608)), hex_lower_digest(sqlite_like(8'388'608)), ""},
        {"one byte too many", base64_of(sqlite_like(8'388'609)), hex_lower_digest(sqlite_like(8'388'609)), too_small},
        {"99 bytes", base64_of(sqlite_like(99)), hex_lower_digest(sqlite_like(99)), too_small},
        {"no SQLite header", base64_of(std::vector<std::uint8_t>(200, 'x')), hex_lower_digest(std::vector<std::uint8_t>(200, 'x')), too_small},
        {"wrong digest", base64_of(good), std::string(64, '0'), "Kontrollsummen stemmer ikke. Filen er ikke lagret."},
        {"digest cut short", base64_of(good), digest.substr(0, 63), "Kontrollsummen stemmer ikke. Filen er ikke lagret."},
        {"padding missing", "abc", digest, unreadable},
        {"padding inside", "ab=c", digest, unreadable},
        {"whitespace", base64_of(good).insert(4, "\n"), digest, unreadable},
        {"a character outside the alphabet", "ab-d", digest, unreadable},
        {"bits after the last byte", "QR==", digest, unreadable},
        {"over the length limit", std::string(12'582'913, 'A'), digest, "Nettbackupen er større enn tillatt."},
    };
    for (const auto& c : cases) {
        // The answers show the order of the checks. The 12,582,913 letters are no multiple of
        // four, yet the answer speaks of size, so length is tested before decoding. The file one
        // byte too large is 11,184,812 characters in base64, which passes that test and is refused
        // by its decoded size. The wrongly sized files carry their true digests, so the digest
        // cannot be the reason.
        const auto verified = verify_cloud_backup(c.data, c.sha256);
        if (c.answer.empty()) {
            EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
        } else {
            ASSERT_FALSE(verified.ok()) << c.name;
            EXPECT_EQ(verified.error(), c.answer) << c.name;
        }
    }
    // Two letters carry 12 bits, and one byte takes eight. In "QQ==" the four left over are zero;
    // in "QR==" above they are 0001, which is why that text is refused although it would give the
    // same byte.
    EXPECT_EQ(strict_base64_decode("QQ==").value(), bytes_of("A"));
    EXPECT_EQ(strict_base64_decode("").value(), bytes_of(""));
}

TEST(OnlineBackupFiles, TheProposedNameKeepsItsLastPartAndBecomesSafe) {
    // The cut comes at 180 characters before the extension. It counts characters and not bytes:
    // 179 letters and "øø" lose one whole "ø", never half of one.
    const std::string long_name(200, 'n');
    const std::regex fallback(R"(Quorvalinde backup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db)");
    const struct {
        std::string proposed;
        std::string safe;  // empty: the fallback name
    } cases[] = {
        {"a/b\\c<d>.DB", "c_d_.DB"},
        {"backup", "backup.db"},
        {"klubb:\"x\"|?*.db", "klubb__x____.db"},
        {std::string("tab\there\x7f") + "\xc2\x85", "tab_here__.db"},
        {" .. ", ""},
        {"", ""},
        {"mappe/", ""},
        {"..skjult.db. ", "skjult.db"},
        {long_name, long_name.substr(0, 180) + ".db"},
        {std::string(179, 'a') + "ø.db", std::string(179, 'a') + "ø.db"},
        {std::string(179, 'a') + "øø.db", std::string(179, 'a') + "ø.db"},
    };
    for (const auto& c : cases) {
        // The part after the last slash or backslash is kept, dots and spaces are trimmed at both
        // ends, and a forbidden or control character becomes one underscore. So "a/b\c<d>.DB"
        // gives "c_d_.DB", with the extension's case as it was.
        const auto safe = safe_backup_file_name(c.proposed);
        // The fallback name holds the current time, so it can be matched only by its pattern.
        if (c.safe.empty()) EXPECT_TRUE(std::regex_match(safe, fallback)) << c.proposed << " -> " << safe;
        else EXPECT_EQ(safe, c.safe) << c.proposed;
    }
}

TEST(OnlineBackupFiles, ADownloadIsWrittenWholeAndNeverOverTheLiveDatabase) {
    TestApp app;
    TempFolder away;
    const auto bytes = sqlite_like(150);
    const auto link = away.path() / "lenke.db";
    std::filesystem::create_symlink(app.database_path(), link);
    // The capital extension shows that .db is compared without regard to case, and the old content
    // that a file other than the live database may be replaced.
    const auto existing = away.path() / "gammel.DB";
    std::ofstream(existing) << "old";
    const std::string over_live = "Du kan ikke laste ned over den aktive databasen. Velg en annen fil eller mappe.";
    // Read before the loop, so the comparison at the end covers all the targets at once, including
    // those that led to the live database.
    const auto live_before = file_text(app.database_path());
    const struct {
        const char* name;
        std::filesystem::path target;
        std::string answer;
    } cases[] = {
        {"not a .db file", away.path() / "x.txt", "Lagre sikkerhetskopien som en .db-fil."},
        {"no extension", away.path() / "x", "Lagre sikkerhetskopien som en .db-fil."},
        {"the live database", app.database_path(), over_live},
        {"the live database through a link", link, over_live},
        {"no folder", "x.db", "Velg en gyldig lagringsmappe."},
        {"a missing folder", away.path() / "mangler" / "x.db",
         "Kunne ikke lagre sikkerhetskopien: " + std::error_code(ENOENT, std::generic_category()).message()},
        {"an existing other file", existing, ""},
    };
    for (const auto& c : cases) {
        const auto written = write_downloaded_backup(c.target, app.database_path(), bytes);
        if (c.answer.empty()) {
            ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
            EXPECT_EQ(file_text(c.target), std::string(bytes.begin(), bytes.end())) << c.name;
        } else {
            ASSERT_FALSE(written.ok()) << c.name;
            EXPECT_EQ(written.error(), c.answer) << c.name;
        }
    }
    EXPECT_EQ(file_text(app.database_path()), live_before);
    // A file renamed onto the link would have put a regular file in its place while the database
    // stayed as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    for (const auto& entry : std::filesystem::directory_iterator(away.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvalinde-download-")) << entry.path();
}

TEST(OnlineBackupFiles, SaveDownloadedBackupAsksOnlyForAVerifiedFile) {
    TestApp app;
    TempFolder away;
    const auto bytes = sqlite_like(300);
    const auto args = [&](std::string sha) {
        Json a = Json::object();
        a["filename"] = "server/Klubb <vår>.db";
        a["dataBase64"] = base64_of(bytes);
        a["sha256"] = std::move(sha);
        return a;
    };
    // One answer is scripted for the three calls. The refused call must not use it, or the second
    // would have no path to save to.
    app.scripted.script({{DialogKind::save, away.path() / "lagret.db"}});
    const auto refused = app.call("save_downloaded_backup", args(std::string(64, 'f')));
    EXPECT_EQ(refused.error(), "Kontrollsummen stemmer ikke. Filen er ikke lagret.");
    // The digest is checked before the dialog, so the user is not asked to choose a place for a
    // file that will be refused.
    EXPECT_TRUE(app.scripted.asked().empty());

    const auto saved = app.call("save_downloaded_backup", args(hex_lower_digest(bytes)));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), (away.path() / "lagret.db").string());
    EXPECT_EQ(file_text(away.path() / "lagret.db"), std::string(bytes.begin(), bytes.end()));
    const auto asked = app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Lagre sikkerhetskopi for gjenoppretting");
    // The proposed name has gone through the same clean-up as above: "server/" is dropped and the
    // angle brackets become underscores.
    EXPECT_EQ(asked[0].request["proposedName"], "Klubb _vår_.db");
    EXPECT_EQ(asked[0].request["owner"], "main");
    EXPECT_EQ(asked[0].request["filters"].dump(), R"([{"name":"Quorvalinde-backup","extensions":["db"]}])");

    // The scripted answer has been used up, so this dialog ends without a path, which counts as a
    // cancel and not as an error.
    const auto cancelled = app.call("save_downloaded_backup", args(hex_lower_digest(bytes)));
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
    EXPECT_TRUE(cancelled.value().is_null());
}

}  // namespace
}  // namespace qv::testing
