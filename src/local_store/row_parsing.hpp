// Checking the stored JSON texts of many rows while they are still being read: the reader
// hands over chunks of rows and one or two worker threads check them meanwhile (rows are
// independent), each text with the strict reader of stored JSON. A chunk keeps its rows'
// texts back to back, each followed by a comma, so that a checked chunk is already a piece
// of the text of a JSON array; a row whose members were out of order is written again with
// sorted members. A chunk's answer is that piece with each row's key member, or the JSON
// reader's message for its first text that is refused.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

class StoredRowChecker {
public:
    StoredRowChecker();
    ~StoredRowChecker();  // waits for the workers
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Pending> chunks_;  // stable addresses while appending at the back
    std::size_t next_ = 0;        // first chunk no worker has taken
    std::size_t finished_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qv
