// The short memory of files read and written in the exchange folder (`MegalinkTraffic`): every
// file an exchange run wrote or read is counted for five seconds, per folder and exchange id,
// and every file step of a run is sent as one event record to the page's channel, best effort.
// The folder monitor answers whether the folder can be listed and the counts of the window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_definition.hpp"
#include "common/json.hpp"
#include "states/app_states.hpp"

namespace qv::megalink {

inline constexpr auto traffic_window = std::chrono::seconds(5);
inline constexpr std::size_t largest_exchange_file = 1'000'000;
inline constexpr std::string_view no_folder_monitor_text = "Velg en utvekslingsmappe for Megalink.";

// One exchange run as the traffic sees it.
struct RunContext {
    std::filesystem::path folder;
    std::string exchange_id;
    std::uint32_t group = 0;
    MegalinkTraffic& traffic;
    const ChannelSender* on_file = nullptr;  // the page's channel, when it gave one
};

// Records one file step. `content` is, for a write, the bytes written and, for a read, the
// base64 text read; a step with content and without an error is counted. The event is sent
// when the run has a channel; a failure to write or send it is dropped.
void record_megalink_traffic(const RunContext& run, MegalinkDirection direction, std::string_view name,
                             std::string_view stage, const std::optional<std::string>& content,
                             const std::optional<std::string>& error_text);

// The monitor's reply for the folder (or none) and the exchange id, keys in their order:
// folder, connected, checkedAt, reads, writes, error.
Json folder_monitor_stats(MegalinkTraffic& traffic, const std::optional<std::filesystem::path>& folder,
                          std::string_view exchange_id);

}  // namespace qv::megalink
