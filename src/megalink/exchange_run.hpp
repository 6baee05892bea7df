// One exchange run with ML-Leder in the exchange folder (`megalink_exchange`): the start list of
// a start group published once (never over an existing one), then the start list and every
// result file of the group reported, their bytes in base64. Files the page holds unchanged
// (same fingerprint) are not read again, files it set aside are left out, and every file step
// is recorded as folder traffic and sent to the page's channel. Every file is opened without
// following a link and checked on the opened handle: a regular file of at most 1,000,000
// bytes, read from that handle.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "megalink/folder_traffic.hpp"

namespace qv::megalink {

inline constexpr std::string_view invalid_exchange_text = "Ugyldig øvelses-ID eller startlag.";
inline constexpr std::string_view no_exchange_folder_text = "Velg utvekslingsmappe under Innstillinger → Megalink.";
inline constexpr std::string_view folder_entry_name = "Utvekslingsmappe";
inline constexpr std::size_t most_result_files = 101;
inline constexpr std::uint64_t most_result_base64 = 10'000'000;

// 1 to 32 bytes of ASCII letters, digits, "_" and "-", the first a letter or digit.
bool valid_exchange_id(std::string_view exchange_id);
// "S-{exchangeId}---R{group:02}.txt"
std::string start_list_name(std::string_view exchange_id, std::uint32_t group);
// Whether a listed name is a result file of the group: after ASCII lower-casing,
// "r-{id}---r", an optional "+", digits equal to the group, optionally "#" and digits, ".txt".
bool is_result_file_name(std::string_view name, std::string_view exchange_id, std::uint32_t group);
// "{last write}:{creation}:{size}:{attributes}", the times as 100-ns ticks since 1601-01-01 UTC.
std::string file_fingerprint(const struct stat& info);

struct ExchangeRequest {
    std::string exchange_id;
    std::uint32_t group = 0;
    std::optional<std::string> content;  // the start list to publish
    std::optional<std::map<std::string, std::string>> paused_files;
    std::map<std::string, std::string> known_files;
};

// The run in the folder; the caller holds the reset gate. Answers the reply
// {start, startFingerprint, results, resultErrors} or the call's error.
Result<Json> run_megalink_exchange(const RunContext& run, const ExchangeRequest& request);

}  // namespace qv::megalink
