/*
 * Turns an inrX database chosen by the user into JSON: one object per participant, each with its
 * club and class registrations. read_inrx_database copies the database and its write-ahead log
 * into a private temporary folder, opens the copy read-only and runs two fixed queries, the second
 * once for each person the first yields. One deadline covers both copies and the queries. A
 * failure at any step ends the whole read with an Error, so the caller gets the full list or
 * nothing, and the folder is removed either way.
 */
#include "inrx_import/inrx_reader.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "sqlite/sqlite.hpp"
#include "platform/private_files.hpp"

namespace qv::inrx {
namespace {

// Used both when the people query cannot be prepared, as in a SQLite file without these tables,
// and when the deadline passes.
constexpr std::string_view not_supported_text = "Filen er ikke en støttet inrX-database. Velg storage.db3 fra inrX.";

using Clock = std::chrono::steady_clock;

// The library's own words for a file it cannot open.
std::string cannot_open_text() { return std::string("Kan ikke åpne databasen: ") + sqlite3_errstr(SQLITE_CANTOPEN); }

// A private folder for the copy, removed with everything in it when the read ends.
class PrivateCopyFolder {
public:
    // mkdtemp replaces the six X characters inside the string's own buffer, so name holds the real
    // path only after the call succeeds.
    static Result<PrivateCopyFolder> create() {
        std::error_code failed;
        std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        if (failed) base = "/tmp";
        std::string name = (base / "quorvalinde-inrx-XXXXXX").string();
        if (!mkdtemp(name.data())) return error(cannot_open_text());  // mkdtemp makes it 0700
        return PrivateCopyFolder(name);
    }
    // The moved-from object's path is cleared so that its destructor skips the removal; otherwise
    // handing the folder out through Result would delete it before use.
    PrivateCopyFolder(PrivateCopyFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    PrivateCopyFolder(const PrivateCopyFolder&) = delete;
    PrivateCopyFolder& operator=(const PrivateCopyFolder&) = delete;
    PrivateCopyFolder& operator=(PrivateCopyFolder&&) = delete;
    ~PrivateCopyFolder() {
        std::error_code ignored;
        // The overload taking an error_code reports failure without throwing a filesystem_error,
        // which must not leave a destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateCopyFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Owns one descriptor and closes it on every return path. A negative value is accepted, so the
// result of open can be passed in directly; callers test fd() before using it.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// missing is kept apart from refused because a database without a write-ahead log is normal, while
// a log that exists but cannot be copied ends the read.
enum class CopyResult { copied, missing, refused, too_slow };

// Copies a regular file into target. The source is opened without waiting (a FIFO would
// otherwise hold the open until a writer comes) and checked to be a regular file on the
// handle itself.
CopyResult copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Clock::time_point deadline) {
    OpenFile in(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd() < 0) return errno == ENOENT ? CopyResult::missing : CopyResult::refused;
    struct stat seen {};
    if (fstat(in.fd(), &seen) != 0 || !S_ISREG(seen.st_mode)) return CopyResult::refused;
    // O_EXCL demands that the target does not exist yet, so each copy needs its own name in the
    // fresh folder.
    OpenFile out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (out.fd() < 0) return CopyResult::refused;
    char buffer[1 << 16];
    for (;;) {
        // The clock is checked before each block of at most 65536 bytes, so a large file cannot
        // use much more than the time allowed.
        if (Clock::now() > deadline) return CopyResult::too_slow;
        const ssize_t n = read(in.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CopyResult::refused;
        if (n == 0) return CopyResult::copied;
        // write may take fewer bytes than offered. If 40000 of 65536 are taken, the next round
        // offers the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out.fd(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return CopyResult::refused;
            done += w;
        }
    }
}

// Stops the library's work once the deadline has passed.
struct ReadClock {
    Clock::time_point deadline;
    // Stays true once set, and later tells a read ended by the deadline from one that failed for
    // another reason.
    bool stopped = false;
};

// SQLite's progress callback: a nonzero answer interrupts the running statement, whose step then
// fails.
int stop_when_late(void* data) {
    auto* clock = static_cast<ReadClock*>(data);
    if (Clock::now() > clock->deadline) clock->stopped = true;
    return clock->stopped ? 1 : 0;
}

// The inner join leaves out participants without a matching club, and the WHERE clause those whose
// nsfId is null or only spaces. Column order is tied to person_columns and person_keys, so the
// three must change together.
constexpr std::string_view person_query =
    "SELECT d.Id,COALESCE(d.nsfId,''),COALESCE(d.sa2Id,''),COALESCE(d.fnavn,''),COALESCE(d.enavn,''),"
    "COALESCE(d.foedselsaar,''),COALESCE(d.gender,''),COALESCE(d.addresse,''),COALESCE(d.postkode,''),"
    "COALESCE(d.sted,''),COALESCE(d.epost,''),COALESCE(d.telefon,''),COALESCE(k.navn,''),COALESCE(k.nsfId,''),"
    "COALESCE(k.sa2Id,'') FROM Deltaker d JOIN Klubb k ON k.Id=d.KlubbId WHERE TRIM(COALESCE(d.nsfId,''))<>'' "
    "ORDER BY d.enavn,d.fnavn";

// Columns 0 to 5 are text and 6 to 8 integers, the split that read_classes relies on. A class
// whose name is null is dropped too, since comparing null with <> is not true in SQL.
constexpr std::string_view class_query =
    "SELECT COALESCE(o.navn,''),COALESCE(k.navn,''),\n"
    "    COALESCE(o.sa2Id,''),COALESCE(k.sa2Id,''),COALESCE(o.inrxId,''),COALESCE(k.inrxId,''),\n"
    "    o.Id,k.Id,COALESCE(o.lid,0)\n"
    "    FROM KlasseReg r JOIN OvelseDef o ON o.Id=r.OvelseDefId JOIN Klasse k ON k.Id=r.KlasseId\n"
    "    WHERE r.DeltakerId=?1 AND k.navn<>'' AND k.navn<>'-' ORDER BY o.navn";

// The inrX column behind each result column, for the type-mismatch text.
constexpr std::array<std::string_view, 15> person_columns = {
    "Deltaker.Id",       "Deltaker.nsfId",    "Deltaker.sa2Id",   "Deltaker.fnavn", "Deltaker.enavn",
    "Deltaker.foedselsaar", "Deltaker.gender", "Deltaker.addresse", "Deltaker.postkode", "Deltaker.sted",
    "Deltaker.epost",    "Deltaker.telefon",  "Klubb.navn",       "Klubb.nsfId",    "Klubb.sa2Id",
};
constexpr std::array<std::string_view, 9> class_columns = {
    "OvelseDef.navn",   "Klasse.navn", "OvelseDef.sa2Id", "Klasse.sa2Id", "OvelseDef.inrxId",
    "Klasse.inrxId",    "OvelseDef.Id", "Klasse.Id",      "OvelseDef.lid",
};

// Key i takes result column i + 1, because column 0, Deltaker.Id, serves only to look up the
// classes. Thus "id" carries Deltaker.nsfId, "nsfPersonId" carries Deltaker.sa2Id and "clubId"
// carries Klubb.nsfId.
constexpr std::array<std::string_view, 14> person_keys = {
    "id",    "nsfPersonId", "firstName", "lastName", "birthDate", "gender",  "address",
    "postcode", "place",    "email",     "phone",    "club",      "clubId",  "organizationId",
};
constexpr std::array<std::string_view, 6> class_text_keys = {
    "exercise", "classification", "disciplineId", "classId", "inrxExerciseId", "inrxClassId",
};
// These follow the text keys: with six of those, "exerciseCode" at i = 2 reads column 8,
// OvelseDef.lid, which the query gives as 0 when null.
constexpr std::array<std::string_view, 3> class_number_keys = {
    "inrxExerciseLocalId", "inrxClassLocalId", "exerciseCode",
};

std::string_view storage_type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
    }
}

// SQLite stores a type per value, not per column, so each value is checked. COALESCE has already
// turned null text into '', but a number stored in a text column, such as a birth year held as
// INTEGER, fails the read and is not converted.
Status expect_type(const sqlite::Statement& row, int index, int wanted, std::string_view column) {
    const int found = row.column_type(index);
    if (found == wanted) return {};
    return error(ErrorKind::invalid, "Kolonnen " + std::string(column) + " i inrX-databasen har lagringstypen " +
                                         std::string(storage_type_name(found)) + ", men " +
                                         std::string(storage_type_name(wanted)) + " var ventet.");
}

Result<std::string> text_column(const sqlite::Statement& row, int index, std::string_view column) {
    if (auto typed = expect_type(row, index, SQLITE_TEXT, column); !typed) return std::move(typed).take_error();
    return row.column_text(index);
}

Result<std::int64_t> integer_column(const sqlite::Statement& row, int index, std::string_view column) {
    if (auto typed = expect_type(row, index, SQLITE_INTEGER, column); !typed) return std::move(typed).take_error();
    return row.column_int(index);
}

// The class registrations of one participant, in the order of the class query.
Result<Json> read_classes(sqlite::Statement& classes, std::int64_t participant) {
    // The same prepared statement serves every participant; SQLite refuses a new binding until a
    // statement that has been stepped is reset.
    if (auto reset = classes.reset(); !reset) return std::move(reset).take_error();
    if (auto bound = classes.bind_int(1, participant); !bound) return std::move(bound).take_error();
    Json list = Json::array();
    for (;;) {
        auto has_row = classes.step();
        if (!has_row) return std::move(has_row).take_error();
        if (!*has_row) return list;
        Json entry = Json::object();
        for (std::size_t i = 0; i < class_text_keys.size(); ++i) {
            auto value = text_column(classes, static_cast<int>(i), class_columns[i]);
            if (!value) return std::move(value).take_error();
            entry[std::string(class_text_keys[i])] = std::move(*value);
        }
        for (std::size_t i = 0; i < class_number_keys.size(); ++i) {
            const auto index = class_text_keys.size() + i;
            auto value = integer_column(classes, static_cast<int>(index), class_columns[index]);
            if (!value) return std::move(value).take_error();
            entry[std::string(class_number_keys[i])] = *value;
        }
        list.push_back(std::move(entry));
    }
}

// The people and their classes, read with the two fixed statements.
Result<Json> read_people_from(sqlite::Connection& database) {
    auto* connection = &database;
    auto people_statement = connection->prepare(person_query);
    // Preparing already resolves table and column names, so a database with another schema is
    // turned away here, before any row is read.
    if (!people_statement)
        return people_statement.failure().with_text(std::string(not_supported_text));
    auto classes_statement = connection->prepare(class_query);
    if (!classes_statement)
        return classes_statement.failure().with_text("Kan ikke lese klasseopplysninger: " +
                                                     classes_statement.error());

    auto& people = *people_statement;
    Json list = Json::array();
    for (;;) {
        auto has_row = people.step();
        if (!has_row) return std::move(has_row).take_error();
        if (!*has_row) break;
        auto participant = integer_column(people, 0, person_columns[0]);
        if (!participant) return std::move(participant).take_error();
        // The class statement runs to its end while the people statement stays on its current row;
        // the two are separate statements on one connection.
        auto classes = read_classes(*classes_statement, *participant);
        if (!classes) return std::move(classes).take_error();

        Json person = Json::object();
        for (std::size_t i = 0; i < person_keys.size(); ++i) {
            auto value = text_column(people, static_cast<int>(i + 1), person_columns[i + 1]);
            if (!value) return std::move(value).take_error();
            person[std::string(person_keys[i])] = std::move(*value);
        }
        person["inrxClassifications"] = std::move(*classes);
        person["source"] = "inrx";
        list.push_back(std::move(person));
    }
    // The inner braces hold a string followed by a value, which nlohmann reads as an object
    // member, giving {"people": [...]}. With no matching participants the array is empty and the
    // read still succeeds.
    return Json{{"people", std::move(list)}};
}

}  // namespace

Result<Json> read_inrx_database(const std::filesystem::path& file, std::chrono::milliseconds time_limit) {
    // The limit runs from here: with 10 seconds allowed and 4 spent copying, 6 remain for the
    // queries.
    ReadClock clock{Clock::now() + time_limit};
    // Declared before the connection, so it is destroyed after it: the database is closed before
    // its folder is removed.
    auto folder = PrivateCopyFolder::create();
    if (!folder) return std::move(folder).take_error();
    const auto copy = folder->path() / "storage.db3";
    switch (copy_regular_file(file, copy, clock.deadline)) {
    case CopyResult::copied: break;
    case CopyResult::too_slow: return error(ErrorKind::invalid, std::string(not_supported_text));
    case CopyResult::missing:
    case CopyResult::refused: return error(ErrorKind::invalid, cannot_open_text());
    }
    // What inrX has committed to its write-ahead log belongs to the database as well.
    switch (copy_regular_file(file.string() + "-wal", copy.string() + "-wal", clock.deadline)) {
    // SQLite finds the log by the database's name plus "-wal", so the log of x.db3 is stored as
    // storage.db3-wal beside the copy.
    case CopyResult::copied:
    case CopyResult::missing: break;
    case CopyResult::too_slow: return error(ErrorKind::invalid, std::string(not_supported_text));
    case CopyResult::refused: return error(ErrorKind::invalid, cannot_open_text());
    }

    auto connection = sqlite::Connection::open_read_only(copy);
    if (!connection) return connection.failure().with_text("Kan ikke åpne databasen: " + connection.error());
    // Calls stop_when_late about every 1000 virtual machine instructions. The handler holds a
    // pointer to clock, so clock must live until it is removed below.
    sqlite3_progress_handler(connection->raw(), 1000, stop_when_late, &clock);
    auto people = read_people_from(*connection);
    sqlite3_progress_handler(connection->raw(), 0, nullptr, nullptr);
    // Only a failed read is reworded; people read in full are returned even if the deadline has
    // passed meanwhile.
    if (!people && clock.stopped) return people.failure().with_text(std::string(not_supported_text));
    return people;
}

}  // namespace qv::inrx
