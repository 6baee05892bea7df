// A thin RAII wrapper over the SQLite C API. Every failure is carried as the database's
// own message, which is what the commands answer, with SQLite's extended result code and
// the kind it stands for (busy, full, corrupt ...).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv::sqlite {

class Statement;

// An error with SQLite's extended result code and the kind that code stands for.
Error failure(int extended_code, std::string text);
ErrorKind error_kind_of(int extended_code);

class Connection {
public:
    // Opens read-write, creating the file (0600) when missing, URI names allowed, without the
    // library's mutex, with extended result codes and a 5 s busy timeout.
    static Result<Connection> open(const std::filesystem::path& path);
    // Opens an existing file read-only (for reading other programs' databases), never creating
    // it; the name is always a plain file name, also when it begins with "file:".
    static Result<Connection> open_read_only(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements without results; stops at the first failure.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    std::string last_error() const;
    int changes() const;
    bool in_transaction() const;
    sqlite3* raw() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    static Result<Connection> open_with_flags(const std::filesystem::path& path, int flags);
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Statement&& other) noexcept : stmt_(other.stmt_), db_(other.db_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Status bind_text(int index, std::string_view value);
    // Binds text that stays alive and unchanged until the statement is stepped to its end,
    // reset or finalized: it is not copied (a large settings row).
    Status bind_kept_text(int index, std::string_view value);
    Status bind_int(int index, std::int64_t value);
    Status bind_null(int index);

    // Steps once: true when a row is ready, false when done.
    Result<bool> step();
    // Steps until done (for statements without rows).
    Status run();
    Status reset();

    std::string column_text(int index) const;
    // The column's text without a copy; valid until the next step, reset or column call.
    std::string_view column_view(int index) const;
    std::optional<std::string> column_optional_text(int index) const;
    std::int64_t column_int(int index) const;
    bool column_is_null(int index) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int index) const;

private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Status check(int rc);
    sqlite3_stmt* stmt_;
    sqlite3* db_;
};

// Runs "BEGIN DEFERRED" on construction; commit() runs "COMMIT". When the transaction is
// still open at destruction (not committed, or the commit failed), it is rolled back and a
// failing rollback is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

}  // namespace qv::sqlite
