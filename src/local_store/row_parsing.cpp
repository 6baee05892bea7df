#include "local_store/row_parsing.hpp"

#include <algorithm>

#include "local_store/stored_json.hpp"

namespace qv {
namespace {

// One strict scan keeps up with the reader of the rows; a second one covers a worker that
// the system holds back. More only cost CPU on a shared machine, never time.
constexpr unsigned most_workers = 2;

// Rows in the stored form pass unchanged; the chunk's text is copied only from the first row
// that had to be written again.
Result<CheckedChunk> check_chunk(RowChunk chunk, std::string_view key_member) {
    CheckedChunk checked;
    checked.keys.reserve(chunk.rows());
    std::optional<RowChunk> rebuilt;
    for (std::size_t i = 0; i < chunk.rows(); ++i) {
        const std::string_view row = chunk.row(i);
        auto read = read_stored_json(row, key_member);
        if (!read) return std::move(read).take_error();
        checked.keys.push_back(std::move(read->key));
        if (read->rewritten && !rebuilt) {
            rebuilt.emplace();
            rebuilt->text.assign(chunk.text, 0, chunk.begin_of(i));
            rebuilt->ends.assign(chunk.ends.begin(), chunk.ends.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (rebuilt) rebuilt->add(read->rewritten ? std::string_view(*read->rewritten) : row);
    }
    checked.rows = rebuilt ? std::move(*rebuilt) : std::move(chunk);
    return checked;
}

}  // namespace

void RowChunk::add(std::string_view row) {
    text.append(row);
    ends.push_back(text.size());
    text += ',';
}

Status start_in_place(std::function<void()> work) {
    work();
    return {};
}

StoredRowChecker::StoredRowChecker(WorkStarter start) : start_(std::move(start)) {}

StoredRowChecker::~StoredRowChecker() {
    std::unique_lock<std::mutex> hold(mutex_);
    ended_.wait(hold, [this] { return running_ == 0; });
}

std::size_t StoredRowChecker::submit(RowChunk chunk, std::string_view key_member) {
    std::size_t number;
    bool another_worker;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        number = chunks_.size();
        chunks_.push_back(Pending{std::move(chunk), key_member, std::nullopt});
        another_worker = running_ < most_workers;
        if (another_worker) ++running_;
    }
    if (another_worker) start_worker();
    return number;
}

void StoredRowChecker::start_worker() {
    auto started = start_([this] { work(); });
    if (started) return;
    // The pool took no work: the chunks are checked here.
    work();
}

std::vector<Result<CheckedChunk>> StoredRowChecker::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return finished_ == chunks_.size(); });
    std::vector<Result<CheckedChunk>> answers;
    answers.reserve(chunks_.size());
    for (auto& chunk : chunks_) answers.push_back(std::move(*chunk.checked));
    chunks_.clear();
    next_ = finished_ = 0;
    return answers;
}

// Checks chunks until none is left untaken, then ends.
void StoredRowChecker::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (next_ < chunks_.size()) {
        Pending& chunk = chunks_[next_++];
        hold.unlock();
        auto checked = check_chunk(std::move(chunk.rows), chunk.key_member);
        hold.lock();
        chunk.checked.emplace(std::move(checked));
        if (++finished_ == chunks_.size()) done_.notify_all();
    }
    if (--running_ == 0) ended_.notify_all();
}

}  // namespace qv
