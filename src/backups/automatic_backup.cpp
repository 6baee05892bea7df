#include "backups/automatic_backup.hpp"

namespace qv {

Result<std::filesystem::path> create_automatic_backup(const std::filesystem::path& database_path) {
    return error("Automatisk sikkerhetskopi er ikke tilgjengelig ennå: " + database_path.string());
}

}  // namespace qv
