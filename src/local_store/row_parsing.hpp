// Checking the stored JSON texts of many rows while they are still being read: the reader
// hands over chunks of texts and a few worker threads check them meanwhile (rows are
// independent). Each chunk's answer is its rows as raw JSON values (written out unchanged),
// or the JSON reader's message for its first text that is not valid JSON.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

class StoredRowParser {
public:
    StoredRowParser();
    ~StoredRowParser();  // waits for the workers
    StoredRowParser(const StoredRowParser&) = delete;
    StoredRowParser& operator=(const StoredRowParser&) = delete;

    // Queues one chunk; answers its number (chunks are numbered from 0 in submission order).
    std::size_t submit(std::vector<std::string> texts);
    // Waits until every chunk is parsed and answers them by number.
    std::vector<Result<std::vector<Json>>> finish();

private:
    struct Chunk {
        std::vector<std::string> texts;
        std::optional<Result<std::vector<Json>>> parsed;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Chunk> chunks_;       // stable addresses while appending at the back
    std::size_t next_ = 0;           // first chunk no worker has taken
    std::size_t finished_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qv
