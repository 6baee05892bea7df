#include "local_store/row_parsing.hpp"

#include <algorithm>

namespace qv {
namespace {

constexpr unsigned most_workers = 8;

// Each text is checked to be one JSON value and passed on unchanged: the stored text is
// already the compact form with sorted members that the page receives.
Result<std::vector<Json>> parse_texts(const std::vector<std::string>& texts) {
    std::vector<Json> rows;
    rows.reserve(texts.size());
    try {
        for (const auto& text : texts) {
            if (!Json::accept(text)) {
                auto parsed = parse_json(text);  // for the reader's own message
                return parsed ? error("invalid JSON") : std::move(parsed).take_error();
            }
            rows.push_back(raw_json(text));
        }
    } catch (const std::exception& failure) {
        return error(failure.what());
    }
    return rows;
}

}  // namespace

StoredRowParser::StoredRowParser() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, most_workers);
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

StoredRowParser::~StoredRowParser() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

std::size_t StoredRowParser::submit(std::vector<std::string> texts) {
    std::size_t number;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        number = chunks_.size();
        chunks_.push_back(Chunk{std::move(texts), std::nullopt});
    }
    wake_.notify_one();
    return number;
}

std::vector<Result<std::vector<Json>>> StoredRowParser::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return finished_ == chunks_.size(); });
    std::vector<Result<std::vector<Json>>> answers;
    answers.reserve(chunks_.size());
    for (auto& chunk : chunks_) answers.push_back(std::move(*chunk.parsed));
    chunks_.clear();
    next_ = finished_ = 0;
    return answers;
}

void StoredRowParser::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return closing_ || next_ < chunks_.size(); });
        if (next_ >= chunks_.size()) return;  // closing with nothing left
        Chunk& chunk = chunks_[next_++];
        hold.unlock();
        auto parsed = parse_texts(chunk.texts);
        std::vector<std::string>().swap(chunk.texts);
        hold.lock();
        chunk.parsed.emplace(std::move(parsed));
        if (++finished_ == chunks_.size()) done_.notify_all();
    }
}

}  // namespace qv
