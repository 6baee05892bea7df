/*
 * Makes one load ahead of demand and gives it out while the database can be shown to be unchanged.
 * The stage goes from none to making and then to ready or spent, guarded by mutex_, and made_
 * wakes waiters when making ends. begin() must come before make(), which reads without the lock
 * and publishes its result under it. take() waits, checks the database again and counts down the
 * takers.
 */
#include "local_store/prepared_load.hpp"

#include <sys/stat.h>

#include <utility>

#include "local_store/load_state.hpp"

namespace qv {
namespace {

// The connection's data version: it changes when another connection has committed to the
// database since this connection last read it.
Result<std::int64_t> data_version(sqlite::Connection& connection) {
    // SQLite's data_version values can be compared only within one connection, which is why the
    // reading connection is kept open.
    auto statement = connection.prepare("PRAGMA data_version");
    if (!statement) return std::move(statement).take_error();
    auto row = statement->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return error("PRAGMA data_version answered no row");
    return statement->column_int(0);
}

}  // namespace

std::optional<PreparedLocalLoad::FileIdentity> PreparedLocalLoad::identity_of(const std::filesystem::path& path) {
    struct stat seen {};
    // A file that cannot be examined has no identity: make() then keeps no answer, and unchanged()
    // counts it as changed.
    if (::stat(path.c_str(), &seen) != 0) return std::nullopt;
    return FileIdentity{seen.st_dev, seen.st_ino};
}

void PreparedLocalLoad::begin() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only an untouched load can begin; a ready or spent one keeps its stage.
    if (stage_ == Stage::none) stage_ = Stage::making;
}

void PreparedLocalLoad::abandon() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        let_go();
    }
    made_.notify_all();
}

void PreparedLocalLoad::make(const std::filesystem::path& database_path, const WorkStarter& start) {
    std::optional<sqlite::Connection> connection;
    std::optional<FileIdentity> file;
    std::int64_t version = 0;
    std::optional<Json> answer;
    // The slow read works on locals without the mutex, so begin(), abandon() and waiting takers
    // are not held up by it.
    if (auto opened = sqlite::Connection::open(database_path)) {
        connection.emplace(std::move(opened).value());
        // The identity is taken after the open, so a file moved into place before the open is
        // the one read, and one moved in later is told apart.
        file = identity_of(database_path);
        // The version is noted by a callback during the load. Asked for afterwards, it could
        // already include a later commit, and the older answer would pass as current.
        auto read = load_local_app_state(*connection, start, [&version](sqlite::Connection& snapshot) -> Status {
            auto seen = data_version(snapshot);
            if (!seen) return std::move(seen).take_error();
            version = *seen;
            return {};
        });
        if (read && file) answer = std::move(read).value();
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The stage is checked again because abandon() may have run during the read; the result is
        // then dropped. An answer exists only together with a file identity, so file has a value
        // here.
        if (stage_ == Stage::making && answer && is_raw_json(*answer)) {
            stage_ = Stage::ready;
            path_ = database_path;
            connection_ = std::move(connection);
            data_version_ = version;
            file_ = *file;
            text_ = std::move(static_cast<std::vector<std::uint8_t>&>(answer->get_binary()));
        } else {
            let_go();
        }
    }
    made_.notify_all();
}

void PreparedLocalLoad::wait_until_made() {
    std::unique_lock<std::mutex> hold(mutex_);
    // A load that was never begun does not block, since only the making stage waits.
    made_.wait(hold, [this] { return stage_ != Stage::making; });
}

bool PreparedLocalLoad::unchanged(const std::filesystem::path& database_path) {
    // Paths are compared as written, so another spelling of the same file counts as a change. A
    // failed version query further down does too.
    if (database_path != path_ || !connection_) return false;
    const auto file = identity_of(database_path);
    if (!file || !(*file == file_)) return false;
    const auto version = data_version(*connection_);
    return version && *version == data_version_;
}

void PreparedLocalLoad::let_go() {
    // Spent is final, because begin() leaves it alone.
    stage_ = Stage::spent;
    connection_.reset();
    text_ = {};
    // Assigning an empty list keeps the vector's capacity, so the memory is given back separately.
    text_.shrink_to_fit();
}

std::optional<Json> PreparedLocalLoad::take(const std::filesystem::path& database_path) {
    std::unique_lock<std::mutex> hold(mutex_);
    made_.wait(hold, [this] { return stage_ != Stage::making; });
    if (stage_ != Stage::ready) return std::nullopt;
    if (!unchanged(database_path)) {
        let_go();
        return std::nullopt;
    }
    // With two takers the first call lowers the count to 1 and gets a copy; the second lowers it
    // to 0 and gets the buffer itself.
    if (--takers_left_ > 0) {
        std::vector<std::uint8_t> copy;
        copy.reserve(text_.capacity());  // keeps the room for the reply's envelope
        copy.assign(text_.begin(), text_.end());
        return raw_json(std::move(copy));
    }
    // The text is moved out before let_go(), which would otherwise clear it.
    std::vector<std::uint8_t> last = std::move(text_);
    let_go();
    return raw_json(std::move(last));
}

}  // namespace qv
