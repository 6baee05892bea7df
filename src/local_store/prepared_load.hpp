// The start-up load made once, before the pages ask for it, and handed to their first load
// requests, so that both windows share one read that begins while the windows are still being
// made. It is handed out only while the database is exactly as it was read: the read keeps
// its connection open and notes the database's data version inside its read transaction and
// the file's identity; before each hand-out both are asked again, and any commit by another
// connection (every write command, a reset, another program) or a file put in the database's
// place (a restored backup) makes it unusable for good: the caller then reads afresh. It is
// handed out at most `takers` times (once per window) and then let go.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/row_parsing.hpp"
#include "sqlite/sqlite.hpp"

namespace qv {

class PreparedLocalLoad {
public:
    explicit PreparedLocalLoad(std::size_t takers = 2) : takers_left_(takers) {}

    // Tells the load that it is being made, so that a request meanwhile waits for it instead
    // of reading on its own. Called before make() is handed to another thread.
    void begin();
    // Reads the load of database_path (begin() first); a failed read is kept for nobody.
    void make(const std::filesystem::path& database_path, const WorkStarter& start);
    // Gives up a begun load that will not be made (its work could not be started).
    void abandon();

    // The load's answer for database_path, as a fresh read would answer it now, when the
    // database has not changed since it was read; nothing when it has (or none was made, it
    // failed, or every taker had it). Waits while it is being made.
    std::optional<Json> take(const std::filesystem::path& database_path);
    // Waits until no load is being made.
    void wait_until_made();

private:
    enum class Stage { none, making, ready, spent };
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
    bool unchanged(const std::filesystem::path& database_path);
    void let_go();

    std::mutex mutex_;
    std::condition_variable made_;
    Stage stage_ = Stage::none;
    std::size_t takers_left_;
    std::filesystem::path path_;
    std::optional<sqlite::Connection> connection_;  // open since the read, to ask for changes
    std::int64_t data_version_ = 0;
    FileIdentity file_;
    std::vector<std::uint8_t> text_;
};

}  // namespace qv
