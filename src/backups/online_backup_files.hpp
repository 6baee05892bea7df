// The files of the online backup: a fresh copy of the database with the page's current state
// written into it (kept in "cloud-backups" beside the database) handed over as base64, the
// bytes of the last saved backup, and a downloaded backup checked (size, SQLite header,
// SHA-256) and saved where the user chooses, under a temporary name first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_definition.hpp"
#include "common/result.hpp"

namespace qv {

inline constexpr std::size_t downloaded_backup_max_characters = 12'582'912;
inline constexpr std::size_t downloaded_backup_min_bytes = 100;
inline constexpr std::size_t backup_name_max_characters = 180;

std::string hex_lower_digest(const std::vector<std::uint8_t>& bytes);
std::string base64_of(const std::vector<std::uint8_t>& bytes);
// Standard base64 with the padding required and nothing else in the text.
Result<std::vector<std::uint8_t>> strict_base64_decode(std::string_view text);

Result<std::vector<std::uint8_t>> verify_cloud_backup(std::string_view data_base64, std::string_view sha256);
std::string safe_backup_file_name(std::string_view proposed);
Status write_downloaded_backup(const std::filesystem::path& target, const std::filesystem::path& database_path,
                               const std::vector<std::uint8_t>& bytes);

// The text answered when a copy is over the online limit; the copy stays at `path`.
std::string too_large_for_online_text(const std::filesystem::path& path);

Outcome create_cloud_backup(Invocation& call);
Outcome read_saved_backup_for_upload(Invocation& call);
Outcome save_downloaded_backup(Invocation& call);

}  // namespace qv
