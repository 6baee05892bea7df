// Support for the local-store and backup tests: the checks made with the sqlite3
// command-line tool on the database file (started through the one process helper).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "support/child_process.hpp"

namespace qv::testing {

// Output of one sqlite3 CLI call on the file (trailing newline removed).
inline std::string sqlite_cli(const std::filesystem::path& database, const std::string& sql) {
    auto result = run_program({"sqlite3", database.string(), sql});
    if (result.exit_code != 0) throw std::runtime_error("sqlite3 failed: " + result.out);
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
}

// The whole content as the sqlite3 tool dumps it: every row of every table, settings included.
inline std::string database_dump(const std::filesystem::path& database) { return sqlite_cli(database, ".dump"); }

inline std::string integrity(const std::filesystem::path& database) {
    return sqlite_cli(database, "PRAGMA integrity_check");
}

inline Json json_of(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed) throw std::runtime_error("not JSON: " + text);
    return std::move(parsed).value();
}

}  // namespace qv::testing
