/*
 * File steps of an exchange run are sent to the page as events, and completed transfers also enter
 * a shared queue from which the status counts recent reads and writes. Entries go in at the back
 * with monotonic times, so the oldest are in front and both the recorder and the status can prune
 * from there. The wall clock is used only for the times shown to the page.
 */
#include "megalink/folder_traffic.hpp"

#include "megalink/base64.hpp"
#include "megalink/exchange_files.hpp"
#include "megalink/folder_choice.hpp"

namespace qv::megalink {
namespace {

// Only A to Z are folded, so "Ab1" equals "aB1", while bytes outside ASCII must match exactly.
bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Drops the entries five whole seconds old or older; the lock is held by the caller.
void prune(std::deque<MegalinkTrafficEntry>& entries, std::chrono::steady_clock::time_point now) {
    // The loop stops at the first entry young enough, which relies on the queue being in time
    // order. The cast cuts off fractions: 4.9 seconds counts as 4 and stays.
    while (!entries.empty() &&
           std::chrono::duration_cast<std::chrono::seconds>(now - entries.front().at) >= traffic_window)
        entries.pop_front();
}

}  // namespace

void record_megalink_traffic(const RunContext& run, MegalinkDirection direction, std::string_view name,
                             std::string_view stage, const std::optional<std::string>& content,
                             const std::optional<std::string>& error_text) {
    const bool transferred = content.has_value() && !error_text.has_value();
    // The lock ends with this block, before the event is built and the callback runs. The clock is
    // read under the lock, so times in the queue do not run backwards.
    if (transferred) {
        // Entered also when a failed holder left it: the queue holds plain data.
        auto entries = run.traffic.lock();
        const auto now = run.traffic.monotonic_now();
        prune(*entries, now);
        entries->push_back({run.folder, run.exchange_id, now, direction});
    }
    // Without a listener the transfer has still been counted above.
    if (!run.on_file || !*run.on_file) return;

    Json event_content(nullptr);
    // Content that was read goes out as given; written content is encoded here. A write above the
    // size limit is still reported, with null content.
    if (content) {
        if (direction == MegalinkDirection::read) event_content = *content;
        else if (content->size() <= largest_exchange_file) event_content = base64_encode(*content);
    }
    Json event = Json::object();
    event["at"] = unix_millis(run.traffic.wall_now());
    event["type"] = direction == MegalinkDirection::read ? "read" : "write";
    event["group"] = run.group;
    event["folder"] = path_text(run.folder);
    event["name"] = std::string(name);
    event["stage"] = std::string(stage);
    event["content"] = std::move(event_content);
    event["error"] = error_text ? Json(*error_text) : Json(nullptr);
    event["transferred"] = transferred;
    try {
        (void)(*run.on_file)(event);
    } catch (const std::exception&) {
        // An event that cannot be written or sent is lost; the run goes on.
    }
}

Json folder_monitor_stats(MegalinkTraffic& traffic, const std::optional<std::filesystem::path>& folder,
                          std::string_view exchange_id) {
    Json out = Json::object();
    out["folder"] = folder ? Json(path_text(*folder)) : Json(nullptr);
    bool connected = false;
    Json reason = std::string(no_folder_monitor_text);
    std::uint32_t reads = 0, writes = 0;
    if (folder) {
        // The folder is opened on each call, so `connected` tells its state now. Counting goes on
        // after a failure, so a folder just lost can still show recent reads.
        if (auto listed = open_folder_listing(*folder); listed) {
            connected = true;
            reason = nullptr;
        } else {
            reason = "Ingen kontakt med utvekslingsmappen. " + listed.error();
        }
        auto entries = traffic.lock();
        // Pruned here too, since old entries would otherwise stay until the next transfer.
        prune(*entries, traffic.monotonic_now());
        for (const auto& entry : *entries) {
            // The queue is shared by folders and exchange IDs, so both must match; the start group
            // plays no part.
            if (!same_path(entry.folder, *folder) || !same_ascii_case_insensitive(entry.exchange_id, exchange_id))
                continue;
            if (entry.direction == MegalinkDirection::write) ++writes;
            else ++reads;
        }
    }
    out["connected"] = connected;
    out["checkedAt"] = unix_millis(traffic.wall_now());
    out["reads"] = reads;
    out["writes"] = writes;
    out["error"] = std::move(reason);
    return out;
}

}  // namespace qv::megalink
