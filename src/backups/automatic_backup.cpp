#include "backups/automatic_backup.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "backups/backup_listing.hpp"
#include "local_store/sqlite.hpp"

namespace qv {
namespace {

std::string local_time_text(std::time_t when, const char* format) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        unsigned min = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
        bool valid = length > 0 && i + length <= size;
        unsigned code = length == 1 ? lead : (lead & (0x7F >> length));
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (valid && length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

Status prune_backups(const std::filesystem::path& folder) {
    auto entries = list_backup_files(folder);
    if (!entries) return std::move(entries).take_error();
    sort_oldest_first(*entries);
    std::size_t remaining = entries->size();
    for (const auto& oldest : *entries) {
        if (remaining <= automatic_backups_kept) break;
        if (unlink(oldest.path.c_str()) != 0) return error(std::error_code(errno, std::generic_category()).message());
        --remaining;
    }
    return {};
}

}  // namespace

std::string backup_time_text() { return local_time_text(std::time(nullptr), "%Y-%m-%d_%H-%M-%S"); }

Result<std::filesystem::path> backup_folder_for(const std::filesystem::path& database_path) {
    const auto parent = database_path.parent_path();
    if (parent.empty()) return error("Kunne ikke finne programmets datamappe.");
    return parent / "backups";
}

Result<std::filesystem::path> create_automatic_backup(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return folder;
    std::error_code failure;
    std::filesystem::create_directories(*folder, failure);
    if (failure) return error(failure.message());

    const auto target = *folder / ("Quorvalinde automatisk backup " + backup_time_text() + ".db");
    {
        auto connection = sqlite::Connection::open(database_path);
        if (!connection) return std::move(connection).take_error();
        auto vacuum = connection->prepare("VACUUM INTO ?1");
        if (!vacuum) return error("Kunne ikke opprette automatisk sikkerhetskopi: " + vacuum.error());
        auto written = vacuum->bind_text(1, target.string());
        if (written) written = vacuum->run();
        if (!written) return error("Kunne ikke opprette automatisk sikkerhetskopi: " + written.error());
    }
    if (auto pruned = prune_backups(*folder); !pruned) return std::move(pruned).take_error();
    return target;
}

Result<Json> list_automatic_backups(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return std::move(folder).take_error();
    std::error_code failure;
    if (!std::filesystem::exists(*folder, failure)) return Json::array();

    auto entries = list_backup_files(*folder);
    if (!entries) return std::move(entries).take_error();
    // Newest first; equal times keep the listing's order.
    std::stable_sort(entries->begin(), entries->end(), [](const BackupFileEntry& a, const BackupFileEntry& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                      : a.modified.tv_nsec > b.modified.tv_nsec;
    });

    Json list = Json::array();
    for (const auto& entry : *entries) {
        Json item = Json::object();
        item["name"] = valid_utf8(entry.name);
        item["path"] = valid_utf8(entry.path.string());
        item["sizeBytes"] = entry.size_bytes;
        item["createdAt"] = local_time_text(entry.modified.tv_sec, "%d.%m.%Y %H:%M");
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace qv
