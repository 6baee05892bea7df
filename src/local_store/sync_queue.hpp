// The queue of operations meant for NSF: adding one operation and the overview of what
// waits or failed, with the ten newest rows.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

struct SyncOperation {
    std::string entity_type;
    std::string entity_id;
    std::string operation;
    std::string payload_json;  // stored as given, never parsed
};

Status insert_sync_operation(const std::filesystem::path& database_path, const SyncOperation& operation);

// { pending, failed, items: [{ entityType, operation, status, createdAt, errorMessage }] }
Result<Json> sync_queue_overview(const std::filesystem::path& database_path);

}  // namespace qv
