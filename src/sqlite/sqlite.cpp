/*
 * Opens SQLite databases, runs statements and guards transactions, turning result codes into the
 * program's Error values. A Connection owns the database handle and prepares Statements, which
 * borrow that handle to read error details. A Statement is bound, stepped, read by column and then
 * reset for another round. A Transaction points at the Connection object itself, so that object
 * must stay in place and outlive it.
 */
#include "sqlite/sqlite.hpp"

#include "platform/private_files.hpp"

namespace qv::sqlite {
namespace {

constexpr int busy_timeout_ms = 5000;

}  // namespace

ErrorKind error_kind_of(int extended_code) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff gives 19, SQLITE_CONSTRAINT, hence invalid.
    switch (extended_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorKind::busy;
    case SQLITE_FULL:
        return ErrorKind::full;
    case SQLITE_NOTFOUND:
    case SQLITE_CANTOPEN:
        return ErrorKind::not_found;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return ErrorKind::denied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ErrorKind::corrupt;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
        return ErrorKind::invalid;
    default:
        return ErrorKind::other;
    }
}

Error failure(int extended_code, std::string text) {
    return Error{std::move(text), error_kind_of(extended_code), ErrorCode{CodeSource::sqlite, extended_code}};
}

Result<Connection> Connection::open_with_flags(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message and must be closed,
        // so both are read before the close. Without a handle, rc alone supplies them.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        return failure(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return Connection(db);
}

// Only an absolute path gets its file made first; a "file:" URI is not absolute and goes straight
// to SQLite.
Result<Connection> Connection::open(const std::filesystem::path& path) {
    // A missing file is made here, 0600, before the library creates it with the umask's mode;
    // its journal files take the mode of the file. The library reports any failure itself.
    if (path.is_absolute()) (void)create_private_file(path);
    return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_read_only(const std::filesystem::path& path) {
    // The library is built with URI names on for every connection, so a name beginning with
    // "file:" would be read as a URI whose query may change how the file is opened. "./" in
    // front keeps such a name a plain file name of the same file.
    const std::string name = path.string();
    // Searching from position 0 only matches a prefix: "file:a.db" becomes "./file:a.db", while
    // "my-file:a.db" stays as it is.
    const bool reads_as_uri = name.rfind("file:", 0) == 0;
    return open_with_flags(reads_as_uri ? std::filesystem::path("./" + name) : path,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The v2 close accepts null, as after a move, and with statements still alive it puts off
        // freeing the handle until they are finalized.
        sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating null, which a string_view does not promise.
    std::string owned(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return failure(rc, text);
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so sql needs no terminating null. Only the first statement in it is
    // compiled.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return failure(sqlite3_extended_errcode(db_), last_error());
    }
    return Statement(stmt, db_);
}

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::check(int rc) {
    if (rc == SQLITE_OK) return {};
    return failure(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

Status Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so value may go away at once.
    return check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}
Status Statement::bind_kept_text(int index, std::string_view value) {
    return check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
}
Status Statement::bind_int(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return failure(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

Status Statement::run() {
    for (;;) {
        auto row = step();
        // An empty result is a failed step, whereas a held false means done; rows on the way are
        // discarded.
        if (!row) return std::move(row).take_error();
        if (!*row) return {};
    }
}

Status Statement::reset() {
    // The code returned here repeats the failure of the last step, which step() has already
    // reported. A reset alone keeps the bound values, so they are cleared separately.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return {};
}

std::string Statement::column_text(int index) const {
    const auto* text = sqlite3_column_text(stmt_, index);
    if (!text) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its size. Using the count also keeps embedded nulls.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view Statement::column_view(int index) const {
    const auto* text = sqlite3_column_text(stmt_, index);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    // The type is checked before the text is fetched, because a conversion can make it undefined.
    // This tells NULL from empty text, which column_text returns alike.
    if (column_is_null(index)) return std::nullopt;
    return column_text(index);
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

Result<Transaction> Transaction::begin(Connection& connection) {
    // DEFERRED takes no lock yet, so a busy error can first appear at a later statement.
    auto started = connection.exec("BEGIN DEFERRED");
    if (!started) return std::move(started).take_error();
    return Transaction(connection);
}

Transaction::~Transaction() {
    // The pointer is null after a commit or a move. SQLite may also have rolled back by itself
    // after some errors, and then there is nothing left to undo.
    if (connection_ && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

Status Transaction::commit() {
    auto done = connection_->exec("COMMIT");
    // Dropped only on success: a COMMIT that fails as busy leaves the transaction open, to be
    // tried again or rolled back by the destructor.
    if (done) connection_ = nullptr;
    return done;
}

}  // namespace qv::sqlite
