// Timing and peak memory of the local store's commands on a generated large club, next to
// the same work done by the sqlite3 command-line tool on the same file as the floor.
//
//   store_bench [runs]      generates the club in a temporary folder, runs every case
//                           `runs` times (default 5) and prints min, median and max
//   store_bench runs case   the same for one case (load, save-state, changes-1,
//                           changes-500, settings-1, backup)
//
// Every run is its own process, so its peak resident memory is that of the work alone:
// our commands run in a child of this program ("store_bench run <case> <folder>"), which
// reads its input, then times the command call through the real command table; the floor
// is one sqlite3 process reading its SQL from a file, timed from start to end. The sqlite3
// start-up alone (SELECT 1) is measured too, and the net floor is the floor minus that.
// Every write of changed rows, ours and the floor's, carries a revision of its own, so that
// each run really changes the rows and its commit reaches the disk: writing the same content
// again would let SQLite skip the work. The settings case runs on a copy of the club whose
// settings row holds the 10,000 athletes imported from NSF and their PC-sync baseline.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backups/automatic_backup.hpp"
#include "generated_club.hpp"
#include "started_program.hpp"
#include "commands/dispatch.hpp"
#include "support/test_app.hpp"
#include "shell/page_message.hpp"
#include "local_store/save_changes.hpp"
#include "local_store/schema.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using qv::bench::read_text;

using BenchApp = qv::testing::TestApp;

// --- the club and the floor's SQL -----------------------------------------------------------

// The benchmarks' shared generated club at its 1x size.
const qv::bench::ClubSize club = qv::bench::club_size(1);

qv::Json changes_of(int rows, int version) {
    qv::Json upserts = qv::Json::array();
    for (int i = 0; i < rows; ++i) upserts.push_back(qv::bench::club_result(club, i * 7 % club.results, version));
    return {{"rows", qv::Json::array({{{"table", "results"}, {"upserts", upserts}, {"deletes", qv::Json::array()}}})}};
}

std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// One upsert per record, as the store writes it, for the sqlite3 floor.
std::string upsert_sql(const std::string& table, const qv::Json& record) {
    const std::string data = sql_text(qv::canonical_json(record).value());
    if (table == "athletes")
        return "INSERT INTO athletes (athlete_key, nsf_id, shooter_id, first_name, last_name, club, source, reportable, "
               "data_json) VALUES (" + sql_text(record["localKey"]) + "," + sql_text(record["nsfId"]) + "," +
               sql_text(record["id"]) + "," + sql_text(record["firstName"]) + "," + sql_text(record["lastName"]) + "," +
               sql_text(record["club"]) + ",'nsf',1," + data +
               ") ON CONFLICT(athlete_key) DO UPDATE SET nsf_id=excluded.nsf_id, shooter_id=excluded.shooter_id, "
               "first_name=excluded.first_name, last_name=excluded.last_name, club=excluded.club, "
               "source=excluded.source, reportable=excluded.reportable, data_json=excluded.data_json;\n";
    if (table == "events")
        return "INSERT INTO events (event_id, data_json) VALUES (" + sql_text(record["id"]) + "," + data +
               ") ON CONFLICT(event_id) DO UPDATE SET data_json=excluded.data_json;\n";
    const std::string key = table == "registrations" ? "registration_id" : table == "drafts" ? "draft_id" : "result_id";
    const std::string member = table == "registrations" ? "registrationId" : table == "drafts" ? "draftId" : "resultId";
    return "INSERT INTO " + table + " (" + key + ", event_id, athlete_key, data_json) VALUES (" +
           sql_text(record[member]) + "," + sql_text(record["eventId"]) + "," + sql_text(record["athleteKey"]) + "," +
           data + ") ON CONFLICT(" + key + ") DO UPDATE SET event_id=excluded.event_id, "
           "athlete_key=excluded.athlete_key, data_json=excluded.data_json;\n";
}

// The settings of a club that imported its athletes from NSF and synchronizes with a second
// PC: the imported list and a baseline entry per athlete, several MB in one row.
qv::Json large_settings(const qv::Json& state) {
    qv::Json settings = state["settings"];
    settings["nsfAthletes"] = state["athletes"];
    qv::Json baseline = qv::Json::object();
    for (const auto& athlete : state["athletes"]) baseline[athlete["localKey"].get<std::string>()] = athlete;
    settings["pcSync"] = {{"workspace", "club"}, {"peer", "pc-2"}, {"baseline", baseline}};
    return settings;
}

// The one settings field the settings case changes, at `revision`.
qv::Json settings_field_of(int revision) { return {{"activeEventId", "ev-" + std::to_string(revision)}}; }

std::string settings_upsert_sql(const std::string& text) {
    return "INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', " + sql_text(text) +
           ") ON CONFLICT(setting_key) DO UPDATE SET setting_value=excluded.setting_value, updated_at=CURRENT_TIMESTAMP;\n";
}

void prepare(const fs::path& folder) {
    const qv::Json state = qv::bench::club_state(club);
    std::ofstream(folder / "state.json") << state.dump();
    qv::bench::store_club(folder / "quorvalinde.db", club);
    fs::copy_file(folder / "quorvalinde.db", folder / "settings.db");
    const qv::Json settings = large_settings(state);
    std::ofstream(folder / "settings.json") << settings.dump();
    qv::LocalAppChanges whole_settings;
    whole_settings.settings = qv::LocalFieldChanges{settings, {}};
    if (auto stored = qv::write_local_app_changes(folder / "settings.db", whole_settings); !stored)
        throw std::runtime_error(stored.error());

    std::ofstream whole(folder / "floor-save-state.sql");
    whole << "BEGIN;\n";
    for (const char* table : {"athletes", "events", "registrations", "drafts", "results"}) {
        whole << "DELETE FROM " << table << ";\nDELETE FROM application_settings WHERE setting_key = 'local_app_order:"
              << table << "';\n";
        for (const auto& record : state[table]) whole << upsert_sql(table, record);
    }
    whole << "INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', "
          << sql_text(qv::canonical_json(state["settings"]).value())
          << ") ON CONFLICT(setting_key) DO UPDATE SET setting_value=excluded.setting_value, updated_at=CURRENT_TIMESTAMP;\n"
             "COMMIT;\n";
    std::ofstream load(folder / "floor-load.sql");
    for (const char* table : {"athletes", "events", "registrations", "drafts", "results"})
        load << "SELECT data_json FROM " << table << " ORDER BY updated_at, rowid;\n"
             << "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_order:" << table << "';\n";
    load << "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state';\n";
    std::ofstream(folder / "floor-start.sql") << "SELECT 1;\n";
}

// --- one measured run in its own process ---------------------------------------------------

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; }

// User and system time of this process so far, all its threads included.
double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
}

// The floor's SQL for `rows` changed results at `revision`.
void write_floor_changes(const fs::path& file, int rows, int revision) {
    std::ofstream changes(file);
    changes << "BEGIN;\n";
    const qv::Json changed = changes_of(rows, revision);
    for (const auto& record : changed["rows"][0]["upserts"]) changes << upsert_sql("results", record);
    changes << "COMMIT;\n";
}

// The floor's SQL for the settings case at `revision`: the whole row with the one field
// changed, as the store writes it.
void write_floor_settings(const fs::path& folder, const fs::path& file, int revision) {
    qv::Json settings = qv::Json::parse(read_text(folder / "settings.json"));
    settings.update(settings_field_of(revision));
    std::ofstream(file) << "BEGIN;\n" << settings_upsert_sql(qv::canonical_json(settings).value()) << "COMMIT;\n";
}

int run_case(const std::string& name, const fs::path& folder, int revision) {
    const auto db = folder / (name == "settings-1" ? "settings.db" : "quorvalinde.db");
    BenchApp app(db);
    qv::Json args = qv::Json::object();
    std::string command;
    if (name == "load") {
        command = "load_local_app_state";
    } else if (name == "save-state") {
        command = "save_local_app_state";
        args["state"] = qv::Json::parse(read_text(folder / "state.json"));
    } else if (name == "changes-1" || name == "changes-500") {
        command = "save_local_app_changes";
        // Parsed from text, as the bridge hands the arguments over.
        args["changes"] = qv::Json::parse(changes_of(name == "changes-1" ? 1 : 500, revision).dump());
    } else if (name == "settings-1") {
        command = "save_local_app_changes";
        const qv::Json changes = {{"rows", qv::Json::array()},
                                  {"settings", {{"set", settings_field_of(revision)}, {"deletes", qv::Json::array()}}}};
        args["changes"] = qv::Json::parse(changes.dump());
    } else if (name != "backup") {
        return 64;
    }
    // The clock stops when the reply message is written; freeing it comes after it was sent.
    const auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    std::string failure;
    std::optional<qv::Outcome> reply;
    double elapsed = 0;
    if (name == "backup") {
        auto made = qv::create_automatic_backup(db);
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (made) fs::remove(*made);
        else failure = made.error();
    } else {
        reply.emplace(app.dispatch(command, args));
        if (!*reply) failure = reply->error();
        // The answer is ready when the reply message the page receives is written, as the
        // bridge writes it (taking the answer over).
        const qv::PageText message = qv::reply_text("bench", 1, std::move(*reply));
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (message.view().empty()) failure = "empty reply";
    }
    if (!failure.empty()) {
        std::cerr << name << ": " << failure << "\n";
        return 1;
    }
    std::printf("%.3f %.3f\n", elapsed, process_cpu_ms() - cpu_start);
    return 0;
}

struct Sample {
    double ms = 0;
    double cpu_ms = 0;  // user and system time, all threads
    long peak_kib = 0;
};

// Several runs of one case: time as min, median and max; peak memory as the median.
struct Spread {
    double min_ms = 0, median_ms = 0, max_ms = 0;
    double cpu_ms = 0;  // median
    long peak_kib = 0;
};

// Starts argv (stdin from a file when given, stdout into a file), waits, and answers the
// wall time, CPU time and peak resident memory; with `own_timing` the child prints the wall
// and CPU time of its command call alone, which replace the process's.
Sample measure(const std::vector<std::string>& argv, const std::string& stdin_file, bool own_timing,
               const fs::path& out_file) {
    const auto start = Clock::now();
    const auto child = qv::bench::start_program(argv, {.input = stdin_file, .output = out_file});
    if (!child) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    wait4(*child, &status, 0, &usage);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    Sample sample{wall, ms_of(usage.ru_utime) + ms_of(usage.ru_stime), usage.ru_maxrss};
    if (own_timing) std::istringstream(read_text(out_file)) >> sample.ms >> sample.cpu_ms;
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Spread spread_of(const std::vector<Sample>& samples) {
    std::vector<double> ms, cpu, kib;
    for (const auto& s : samples)
        ms.push_back(s.ms), cpu.push_back(s.cpu_ms), kib.push_back(static_cast<double>(s.peak_kib));
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    return {*low, median(ms), *high, median(cpu), static_cast<long>(median(kib))};
}

std::string spread_text(const Spread& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", s.median_ms, s.min_ms, s.max_ms);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "run")
        return run_case(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 1);
    if (argc == 3 && std::string(argv[1]) == "prepare") {
        prepare(argv[2]);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only_case = argc > 2 ? argv[2] : "";

    char pattern[] = "/tmp/quorvalinde-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    std::cout << "generating the club in " << folder << " ...\n";
    const auto db = folder / "quorvalinde.db";
    const auto out = folder / "out.txt";
    const std::string self = fs::canonical("/proc/self/exe");
    // Generated in a child so that this process stays small: a started child's peak memory
    // counts this process's resident memory up to its exec.
    measure({self, "prepare", folder.string()}, "", false, out);
    std::cout << "database: " << fs::file_size(db) / (1024 * 1024) << " MiB, " << runs
              << " runs per case: median (min-max) ms\n\n";
    // The stored results are at revision 0; every later write of changed rows takes the next.
    int revision = 0;

    auto floor_of = [&](const std::string& sql_file, int changed_rows, bool settings = false) {
        std::vector<Sample> samples;
        for (int i = 0; i < runs; ++i) {
            if (settings) write_floor_settings(folder, folder / sql_file, ++revision);
            else if (changed_rows > 0) write_floor_changes(folder / sql_file, changed_rows, ++revision);
            const auto target = settings ? folder / "settings.db" : db;
            samples.push_back(measure({"sqlite3", target.string()}, (folder / sql_file).string(), false, out));
        }
        return spread_of(samples);
    };
    const Spread start_up = floor_of("floor-start.sql", 0);

    struct Case {
        std::string name, label, floor_sql;
        int changed_rows = 0;
        bool settings = false;  // on the copy with the large settings row
    };
    const std::vector<Case> cases = {
        {"load", "load_local_app_state", "floor-load.sql"},
        {"save-state", "save_local_app_state (whole state)", "floor-save-state.sql"},
        {"changes-1", "save_local_app_changes (1 row)", "floor-changes-1.sql", 1},
        {"changes-500", "save_local_app_changes (500 rows)", "floor-changes-500.sql", 500},
        {"settings-1", "one settings field on the large club", "floor-settings-1.sql", 0, true},
        {"backup", "create_automatic_backup", ""},
    };
    std::printf("%-34s %26s %8s %9s | %26s %9s %8s %9s | %6s\n", "case", "ours ms", "ours CPU", "ours MiB",
                "floor ms", "net ms", "floor CPU", "floor MiB", "ratio");
    for (const auto& c : cases) {
        if (!only_case.empty() && c.name != only_case) continue;
        std::vector<Sample> ours;
        for (int i = 0; i < runs; ++i) {
            std::vector<std::string> run = {self, "run", c.name, folder.string()};
            if (c.changed_rows > 0 || c.settings) run.push_back(std::to_string(++revision));
            ours.push_back(measure(run, "", true, out));
        }
        Spread floor;
        if (c.floor_sql.empty()) {
            std::vector<Sample> samples;
            for (int i = 0; i < runs; ++i) {
                const auto target = folder / ("cli-backup-" + std::to_string(i) + ".db");
                std::ofstream(folder / "floor-backup.sql") << "VACUUM INTO " << sql_text(target.string()) << ";\n";
                samples.push_back(measure({"sqlite3", db.string()}, (folder / "floor-backup.sql").string(), false, out));
                fs::remove(target);
            }
            floor = spread_of(samples);
        } else {
            floor = floor_of(c.floor_sql, c.changed_rows, c.settings);
        }
        const Spread mine = spread_of(ours);
        // A net floor inside the start-up's own noise gives no ratio.
        const double net = floor.median_ms - start_up.median_ms;
        char ratio[16] = "-";
        if (net > start_up.max_ms - start_up.min_ms) std::snprintf(ratio, sizeof ratio, "%.2f", mine.median_ms / net);
        std::printf("%-34s %26s %8.0f %9.1f | %26s %9.2f %8.0f %9.1f | %6s\n", c.label.c_str(),
                    spread_text(mine).c_str(), mine.cpu_ms, mine.peak_kib / 1024.0, spread_text(floor).c_str(), net,
                    floor.cpu_ms, floor.peak_kib / 1024.0, ratio);
    }
    std::printf("\nsqlite3 start-up alone (SELECT 1): %s ms, %.1f MiB\n", spread_text(start_up).c_str(),
                start_up.peak_kib / 1024.0);
    fs::remove_all(folder);
    return 0;
}
