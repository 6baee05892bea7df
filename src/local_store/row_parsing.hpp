// Checking the stored JSON texts of many rows while they are still being read: the reader
// hands over chunks of rows and one or two worker threads check them meanwhile (rows are
// independent), each text with the strict reader of stored JSON. The workers are pieces of
// work on the pool for blocking work, handed over through a starter; a starter that runs
// the work at once (or refuses it) makes the checker check each chunk as it is submitted. A chunk keeps its rows'
// texts back to back, each followed by a comma, so that a checked chunk is already a piece
// of the text of a JSON array; a row whose members were out of order is written again with
// sorted members. A chunk's answer is that piece with each row's key member, or the JSON
// reader's message for its first text that is refused.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qv {

struct RowChunk {
    std::string text;               // every row's text followed by ','
    std::vector<std::size_t> ends;  // where each row's text ends in `text` (its comma follows)

    void add(std::string_view row);
    std::size_t rows() const { return ends.size(); }
    // Where row i begins in `text`.
    std::size_t begin_of(std::size_t i) const { return i == 0 ? 0 : ends[i - 1] + 1; }
    std::string_view row(std::size_t i) const { return std::string_view(text).substr(begin_of(i), ends[i] - begin_of(i)); }
};

struct CheckedChunk {
    RowChunk rows;                                // as the page receives them
    std::vector<std::optional<std::string>> keys; // each row's key member, when it is a text
};

// Hands a piece of work to another thread without waiting for it (AppHandle::start_blocking).
using WorkStarter = std::function<Status(std::function<void()>)>;

// Runs the work at once, in the caller.
Status start_in_place(std::function<void()> work);

class StoredRowChecker {
public:
    explicit StoredRowChecker(WorkStarter start = start_in_place);
    ~StoredRowChecker();  // waits until no worker runs any longer
    StoredRowChecker(const StoredRowChecker&) = delete;
    StoredRowChecker& operator=(const StoredRowChecker&) = delete;

    // Queues one chunk whose records carry their row key in `key_member` (which must outlive
    // the checker); answers its number (chunks are numbered from 0 in submission order).
    std::size_t submit(RowChunk chunk, std::string_view key_member);
    // Waits until every chunk is checked and answers them by number.
    std::vector<Result<CheckedChunk>> finish();

private:
    struct Pending {
        RowChunk rows;
        std::string_view key_member;
        std::optional<Result<CheckedChunk>> checked;
    };
    void work();
    void start_worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Pending> chunks_;  // stable addresses while appending at the back
    std::size_t next_ = 0;        // first chunk no worker has taken
    std::size_t finished_ = 0;
    unsigned running_ = 0;        // workers started and not yet ended
    std::condition_variable ended_;
    WorkStarter start_;
};

}  // namespace qv
