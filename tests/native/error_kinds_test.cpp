// Failures carry a kind and their source's code next to the text, so a caller can branch on
// "not found", "busy", "full" or "corrupt" without comparing texts. The cases are produced by
// the real SQLite library on real files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "sqlite/sqlite.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Each case holds a function rather than a ready Status, so that the failure arises in the fresh
// folder the loop makes for it.
struct SqliteCase {
    const char* name;
    // Makes the failure happen in folder and answers it.
    std::function<Status(const std::filesystem::path& folder)> fail;
    ErrorKind kind;
    int primary_code;
};

// Answers a failed open and a failed statement in the same way, so a case need not know at which
// step SQLite notices the problem.
Status run(const std::filesystem::path& file, const std::string& sql) {
    auto connection = sqlite::Connection::open(file);
    if (!connection) return std::move(connection).take_error();
    return connection->exec(sql);
}

TEST(ErrorKinds, SqliteFailuresNameTheirKindAndExtendedCode) {
    const std::vector<SqliteCase> cases = {
        {"a file in a missing folder",
         [](const auto& folder) { return run(folder / "missing" / "x.db", "SELECT 1"); }, ErrorKind::not_found,
         SQLITE_CANTOPEN},
        {"a file that is no database",
         [](const auto& folder) {
             // The temporary stream closes at the end of this statement, before the file is opened
             // as a database. The file must have content, since SQLite takes an empty one for a
             // new database.
             std::ofstream(folder / "text.db") << std::string(4096, 'x');
             return run(folder / "text.db", "SELECT * FROM sqlite_master");
         },
         ErrorKind::corrupt, SQLITE_NOTADB},
        {"a database at its page limit",
         [](const auto& folder) {
             // 5000 blobs of 200 bytes make 1,000,000 bytes, while two pages hold 131,072 even at
             // SQLite's largest page size of 65,536.
             return run(folder / "small.db",
                        "CREATE TABLE t(x); PRAGMA max_page_count = 2; "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO t SELECT randomblob(200) FROM n");
         },
         ErrorKind::full, SQLITE_FULL},
        {"a broken constraint",
         [](const auto& folder) {
             return run(folder / "c.db", "CREATE TABLE t(x PRIMARY KEY); INSERT INTO t VALUES (1); INSERT INTO t VALUES (1)");
         },
         ErrorKind::invalid, SQLITE_CONSTRAINT},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const Status failed = c.fail(folder.path());
        ASSERT_FALSE(failed.ok()) << c.name;
        EXPECT_FALSE(failed.error().empty()) << c.name;
        EXPECT_EQ(failed.failure().kind, c.kind) << c.name << ": " << failed.error();
        ASSERT_TRUE(failed.failure().code.has_value()) << c.name;
        EXPECT_EQ(failed.failure().code->source, CodeSource::sqlite) << c.name;
        // The low byte of an extended code is the primary code: SQLITE_CONSTRAINT_PRIMARYKEY is
        // 1555, and 1555 & 0xff is 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(failed.failure().code->value & 0xff, c.primary_code) << c.name;
    }
}

TEST(ErrorKinds, AFailureKeepsItsKindAndCodeWhenItsTextIsReplaced) {
    TempFolder folder;
    const Status failed = run(folder.path() / "missing" / "x.db", "SELECT 1");
    ASSERT_FALSE(failed.ok());
    // with_text answers a separate Error, and the original failure is still used for the
    // comparisons below.
    const Error prefixed = failed.failure().with_text("Kunne ikke åpne: " + failed.error());
    EXPECT_EQ(prefixed.text, "Kunne ikke åpne: " + failed.error());
    EXPECT_EQ(prefixed.kind, ErrorKind::not_found);
    EXPECT_EQ(prefixed.code, failed.failure().code);
}

}  // namespace
}  // namespace qv::testing
