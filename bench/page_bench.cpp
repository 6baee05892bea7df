// The real program's start-up, hydration, writes and memory on a generated large club,
// each beside its floor measured in the same run. Run under Xvfb:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" page_bench [runs] [soak edits] [clubs]
//
// `clubs` picks some of the clubs by scale, comma-separated (0 the empty database, 1, 4);
// all three without it.
// For the empty database, the 1x club and the 4x club, the benchmark builds a home folder
// (HOME and the XDG folders) holding the club's database, starts the program once on it so
// that its web storage holds what a club that has used the program holds, and then starts
// it `runs` times (default 5) on fresh copies of that folder. Each start is its own process
// ("page_bench start <home> <epoch ms> <edits>"): it runs the program's own shell (the GTK
// windows, the web context, the command table and the setup), waits in both windows until
// the page says it is hydrated, and reports
//   - start -> hydrated: from the moment the benchmark started the process to the page's
//     own clock when its start-up load has gone through (window.quorvalindeStateReady),
//   - start -> first write through: a named edit asked in the main page as it hydrates (in the
//     big-screen page the write its restore queued), to its answer; and the later of the two
//     pages' (both hydrated and written),
//   - the resident memory of the process and every process it started,
//   - one edit through the page's write path: one result changed, then
//     quorvalindePersistSqliteState naming it as changed, timed in the page from the call to
//     its answer (and a few edits whose write looks at every record), beside the write it
//     sends made directly through the bridge (the floor),
//   - the load command alone again from the page: call to answer, and its text's length.
// With QUORVALINDE_BENCH_PAGE_TIMELINE=1 the main window's page also records, from navigation,
// when each of its scripts and style sheets from a file had loaded and run (their load
// events, seen by a script the benchmark adds at document start), its first paint and how long
// each DOMContentLoaded handler took; the benchmark then lists the longest stretches of the
// page's evaluation and the longest handlers (with =2 also every script in order), and the
// performance marks the page made (none in the program itself; a diagnostic build adds them
// where it wants to see the time). Off by default, so the figures above are measured without it.
// With QUORVALINDE_BENCH_MEMORY_LATER_S=N each start also reads the memory of every process N
// seconds after the process started, the program idle until then (the memory once the start's
// garbage has had time to go), beside the floor's windows read as long after their start.
// Each run then also starts the program's own binary on the same home, with nothing of the
// benchmark in its process, and reads its processes as long after its start.
// The floor of start-up and memory is bare_two_windows (two WebKitGTK windows showing a
// static page). Last, one soak start on the 1x club makes `soak edits` edits (default 120)
// and reports the main window's web process before, after and after 30 s idle.
#include <glib.h>
#include <unistd.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "generated_club.hpp"
#include "platform/allocator_arenas.hpp"
#include "page_script.hpp"
#include "process_memory.hpp"
#include "started_program.hpp"
#include "shell_harness.hpp"


namespace {

namespace fs = std::filesystem;
using qv::bench::read_text;
using qv::Json;
using namespace std::chrono_literals;

using qv::bench::database_in;
using qv::bench::point_user_folders_at;

// --- the measured start (child process) ----------------------------------------------------

// Answers, once the page's start-up load has gone through, the page's clock at that moment.
// `late` says the page had already hydrated when asked (its time is then an upper bound).
// Then, at once, the page's first write: in the main window one result changed and written as
// a feature writes it (naming it), in the big-screen window the write its own restore queued;
// `written` is the page's clock when that write has gone through (its answer taken).
std::string hydrated_script(bool main_window) {
    return std::string("const mainWindow = ") + (main_window ? "true" : "false") + R"JS(;
    if (!window.quorvalindeStateReady || typeof sqliteLoadState === 'undefined') return null;
    const late = window.quorvalindeStateLoaded === true;
    await window.quorvalindeStateReady;
    const at = Date.now();
    let written = null, writeError = null;
    try {
      const results = sqliteCollection('results');
      const record = mainWindow && results.length ? results[13 % results.length] : null;
      if (record) record.total = Number(record.total || 0) + 1;
      if (mainWindow) await window.quorvalindePersistSqliteState({ throwOnError: true, changed: record ? [record] : [] });
      else await sqliteWrite;
      written = Date.now();
    } catch (error) {
      writeError = String(error);
    }
    const navigation = performance.getEntriesByType('navigation')[0];
    return { at, written, writeError, late, load: sqliteLoadState, origin: performance.timeOrigin,
             domReady: navigation ? navigation.domContentLoadedEventEnd : null };)JS";
}

// Added at document start of the main window's page when the timeline is asked for: the
// load event of a script from a file fires once it has run, that of a style sheet once it
// is parsed. The stretch up to one such event also holds the inline scripts and the
// document's parsing, layout and paint since the one before. Each DOMContentLoaded handler of
// the document is timed, named by the script file that added it (an inline script's handler by
// the start of its source).
constexpr const char* timeline_recorder = R"JS(
    window.__benchTimeline = [];
    window.__benchContentLoaded = [];
    document.addEventListener('load', (event) => {
      const node = event.target;
      const source = node && (node.tagName === 'SCRIPT' ? node.src : node.tagName === 'LINK' ? node.href : '');
      if (source) window.__benchTimeline.push([new URL(source).pathname.slice(1), performance.now()]);
    }, true);
    {
      const add = EventTarget.prototype.addEventListener;
      EventTarget.prototype.addEventListener = function (type, listener, options) {
        if (type !== 'DOMContentLoaded' || this !== document || typeof listener !== 'function') return add.call(this, type, listener, options);
        const script = document.currentScript;
        const from = script && script.src ? new URL(script.src).pathname.slice(1)
          : `inline: ${String(listener).replace(/\s+/g, ' ').slice(0, 60)}`;
        return add.call(this, type, function (event) {
          const began = performance.now();
          try {
            return listener.call(this, event);
          } finally {
            window.__benchContentLoaded.push([from, performance.now() - began]);
          }
        }, options);
      };
    })JS";

constexpr const char* timeline_script = R"JS(
    const navigation = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint');
    return { loads: window.__benchTimeline || [], firstPaint: paint ? paint.startTime : null,
             contentLoaded: window.__benchContentLoaded || [],
             marks: performance.getEntriesByType('mark').map((mark) => [mark.name, mark.startTime]),
             responseEnd: navigation ? navigation.responseEnd : null,
             domContentLoadedStart: navigation ? navigation.domContentLoadedEventStart : null,
             domContentLoadedEnd: navigation ? navigation.domContentLoadedEventEnd : null };)JS";

// QUORVALINDE_BENCH_PAGE_TIMELINE=1 records the timeline and lists its longest stretches; 2 also
// lists every script in the document's order with when it had run.
bool timeline_asked() {
    const char* asked = std::getenv("QUORVALINDE_BENCH_PAGE_TIMELINE");
    return asked && (std::string(asked) == "1" || std::string(asked) == "2");
}

bool whole_timeline_asked() {
    const char* asked = std::getenv("QUORVALINDE_BENCH_PAGE_TIMELINE");
    return asked && std::string(asked) == "2";
}

constexpr const char* settle_script = R"JS(
    await sqliteWrite;
    return sqliteLoadState;)JS";

// One result changed per edit, each write awaited; the page's time from the call to the answer.
// `named`: the edit names the record it changed, as a feature does; otherwise the write looks
// at every record.
std::string edit_script(int edits, bool named = true) {
    return "const named = " + std::string(named ? "true" : "false") + ", edits = " + std::to_string(edits) + R"JS(;
    const results = sqliteCollection('results');
    const times = [];
    let last = null;
    try {
      for (let i = 0; i < edits; i += 1) {
        const record = results[(i * 7919 + 13) % results.length];
        if (!record) throw new Error('the page holds no results');
        record.total = Number(record.total || 0) + 1;
        const start = performance.now();
        await window.quorvalindePersistSqliteState(named ? { throwOnError: true, changed: [record] } : { throwOnError: true });
        times.push(performance.now() - start);
        last = { key: record.resultId, total: record.total };
      }
    } catch (error) {
      return { times, last, error: String(error) };
    }
    return { times, last };)JS";
}

// The same kind of write sent directly through the bridge: one changed result.
std::string floor_write_script(int writes) {
    return "const writes = " + std::to_string(writes) + R"JS(;
    const results = sqliteCollection('results');
    const times = [];
    for (let i = 0; i < writes; i += 1) {
      const record = results[(i * 7919 + 17) % results.length];
      if (!record) return times;
      record.total = Number(record.total || 0) + 1;
      const changes = { rows: [{ table: 'results', upserts: [JSON.parse(JSON.stringify(record))], deletes: [] }] };
      const start = performance.now();
      await quorvalindePage.invoke('save_local_app_changes', { changes });
      times.push(performance.now() - start);
    }
    return times;)JS";
}

// Where hydration's time goes, each part done again on the hydrated page: the load command
// from call to answer (the reply is parsed inside), parsing its text alone, indexing the whole
// state (the baseline a load makes) and a write's look at every record; and where a named
// edit's goes: filling keys (every record, and only what a named edit looks at) and finding
// what a named edit changed.
constexpr const char* reload_script = R"JS(
    const timed = (work) => { const start = performance.now(); work(); return performance.now() - start; };
    const start = performance.now();
    const value = await quorvalindePage.invoke('load_local_app_state');
    const roundtrip = performance.now() - start;
    const text = JSON.stringify(value);
    const parse = timed(() => JSON.parse(text));
    const changes = window.stevneLocalStateChanges;
    // First the parts of a named edit, while the settings are those of the last write (a
    // whole snapshot makes the stored NSF baselines again, which the next look serializes).
    const named = new Set();
    const namedPrepare = timed(() => prepareSqliteState(changes.lookSince(savedSqliteState, sqliteStateParts(named), named)));
    const keysOnly = timed(() => changes.changesSince(savedSqliteState, sqliteStateParts(named), named));
    const index = timed(() => changes.snapshot(sqliteStateSnapshot(), null, null));
    const look = timed(() => changes.changesSince(savedSqliteState, sqliteStateSnapshot(), null));
    const prepare = timed(() => prepareSqliteState());
    return { roundtrip, chars: text.length, parse, index, look, prepare, namedPrepare, keysOnly };)JS";

Json parsed(const qv::bench::PageScript& script) {
    if (!script.ok) return {{"error", script.text}};
    auto value = qv::parse_json(script.text);
    return value ? *value : Json{{"error", "not JSON: " + script.text}};
}

// Asks both windows again and again until each page answers that it is hydrated.
std::map<std::string, Json> wait_until_hydrated(const std::map<std::string, WebKitWebView*>& views) {
    std::map<std::string, Json> answers;
    std::map<std::string, std::shared_ptr<qv::bench::PageScript>> asking;
    qv::bench::iterate_until([&] {
        for (const auto& [label, view] : views) {
            if (answers.count(label)) continue;
            auto& pending = asking[label];
            if (pending && !pending->finished) continue;
            if (pending && pending->ok && pending->text != "null") {
                answers[label] = parsed(*pending);
                continue;
            }
            if (pending) g_usleep(2000);  // not there yet: ask again
            pending = qv::bench::start_page_script(view, hydrated_script(label == "main"));
        }
        return answers.size() == views.size();
    }, 300s);
    for (const auto& [label, view] : views)
        if (!answers.count(label)) answers[label] = {{"error", "not hydrated within 300 s"}};
    return answers;
}

Json memory_json(const std::vector<qv::bench::ProcessMemory>& tree) {
    Json processes = Json::array();
    for (const auto& process : tree)
        processes.push_back({{"pid", process.pid}, {"name", process.name}, {"rss", process.rss_mib},
                             {"pss", process.pss_mib}, {"cpu", process.cpu_seconds}});
    return {{"rss", qv::bench::total_rss_mib(tree)}, {"pss", qv::bench::total_pss_mib(tree)}, {"processes", processes}};
}

struct Started {
    qv::StateRegistry states;
    std::unique_ptr<qv::GtkShell> shell;
    WebKitWebView* main = nullptr;
    Json hydrated;
};

void start_and_hydrate(Started& started, double start_epoch) {
    started.shell = qv::testing::start_shell(started.states);
    started.main = started.shell->window_handle("main")->view();
    // The pages have been asked for, but neither document exists before the main loop runs.
    if (timeline_asked()) {
        WebKitUserScript* recorder = webkit_user_script_new(timeline_recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(started.shell->window_handle("main")->content_manager(), recorder);
        webkit_user_script_unref(recorder);
    }
    auto* board = started.shell->window_handle("storskjerm")->view();
    auto answers = wait_until_hydrated({{"main", started.main}, {"storskjerm", board}});
    started.hydrated = Json::object();
    for (auto& [label, answer] : answers) {
        if (answer.contains("at")) {
            answer["hydrated_ms"] = answer["at"].get<double>() - start_epoch;
            if (answer["written"].is_number()) answer["first_write_ms"] = answer["written"].get<double>() - start_epoch;
            answer["navigation_ms"] = answer["origin"].get<double>() - start_epoch;
        }
        started.hydrated[label] = answer;
    }
    // Both pages hydrated and each one's first write through: the start as a user meets it.
    double ready = 0;
    for (const auto& [label, answer] : answers) ready = std::max(ready, answer.value("first_write_ms", 1e12));
    if (ready < 1e12) started.hydrated["ready_ms"] = ready;
    started.hydrated["main_settled"] = parsed(qv::bench::page_script(started.main, settle_script, 300s));
    started.hydrated["storskjerm_settled"] = parsed(qv::bench::page_script(board, settle_script, 300s));
    if (timeline_asked()) started.hydrated["timeline"] = parsed(qv::bench::page_script(started.main, timeline_script, 60s));
}

int run_start(const fs::path& home, double start_epoch, int edits) {
    point_user_folders_at(home);
    Started started;
    start_and_hydrate(started, start_epoch);
    Json report = started.hydrated;
    report["memory"] = memory_json(qv::bench::process_tree(getpid()));
    // With QUORVALINDE_BENCH_MEMORY_LATER_S=N, the memory once more N seconds after the process
    // started, the program idle (its main loop running) until then.
    if (const char* later = std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S")) {
        const double until = start_epoch + std::atof(later) * 1000.0;
        qv::bench::iterate_until([&] { return qv::bench::epoch_ms() >= until; }, 600s);
        report["memory_later"] = memory_json(qv::bench::process_tree(getpid()));
    }
    if (edits > 0) {
        report["edits"] = parsed(qv::bench::page_script(started.main, edit_script(edits), 600s));
        report["full_check_edits"] = parsed(qv::bench::page_script(started.main, edit_script(3, false), 600s));
        report["floor_writes"] = parsed(qv::bench::page_script(started.main, floor_write_script(edits), 600s));
        report["reload"] = parsed(qv::bench::page_script(started.main, reload_script, 300s));
    }
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    _Exit(0);
}

// The web process that did the work between two readings: the main window's, when only its
// page was asked to do anything.
const qv::bench::ProcessMemory* busiest_web_process(const std::vector<qv::bench::ProcessMemory>& before,
                                                    const std::vector<qv::bench::ProcessMemory>& after) {
    const qv::bench::ProcessMemory* busiest = nullptr;
    double most = -1;
    for (const auto& process : after) {
        if (process.name.find("WebKitWebProc") == std::string::npos) continue;
        double earlier = 0;
        for (const auto& old : before)
            if (old.pid == process.pid) earlier = old.cpu_seconds;
        if (process.cpu_seconds - earlier > most) {
            most = process.cpu_seconds - earlier;
            busiest = &process;
        }
    }
    return busiest;
}

double rss_of(const std::vector<qv::bench::ProcessMemory>& tree, pid_t pid) {
    for (const auto& process : tree)
        if (process.pid == pid) return process.rss_mib;
    return 0;
}

int run_soak(const fs::path& home, double start_epoch, int edits) {
    point_user_folders_at(home);
    Started started;
    start_and_hydrate(started, start_epoch);
    const auto at_start = qv::bench::process_tree(getpid());
    Json report = started.hydrated;
    report["edits"] = parsed(qv::bench::page_script(started.main, edit_script(edits), 3600s));
    const auto after_edits = qv::bench::process_tree(getpid());
    const auto* web = busiest_web_process(at_start, after_edits);
    if (!web) {
        report["error"] = "no web process found";
    } else {
        const pid_t pid = web->pid;
        report["web_start"] = rss_of(at_start, pid);
        report["web_after_edits"] = rss_of(after_edits, pid);
        qv::bench::iterate_until([] { return false; }, 30s);  // idle, with the main loop running
        report["web_after_idle"] = rss_of(qv::bench::process_tree(getpid()), pid);
    }
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    _Exit(0);
}

// --- the benchmark (parent process) --------------------------------------------------------

// Runs argv with stdout into `out` and stderr into `log`; answers the exit status.
int run_program(const std::vector<std::string>& args, const fs::path& out, const fs::path& log) {
    const auto child = qv::bench::start_program(args, {.output = out, .error_append = log});
    if (!child) return -1;
    int status = 0;
    waitpid(*child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts one measured child and answers its report (the last line it printed).
Json measured_child(const std::vector<std::string>& args, const fs::path& work) {
    const fs::path out = work / "child-out.txt", log = work / "child-log.txt";
    std::vector<std::string> with_time = args;
    char epoch[32];
    std::snprintf(epoch, sizeof epoch, "%.3f", qv::bench::epoch_ms());
    with_time.insert(with_time.begin() + (args.size() > 2 ? 3 : 1), epoch);
    const int status = run_program(with_time, out, log);
    std::string text = read_text(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto line = text.rfind('\n');
    auto report = qv::parse_json(line == std::string::npos ? text : text.substr(line + 1));
    if (status != 0 || !report) return {{"error", "child failed (status " + std::to_string(status) + "), see " + log.string()}};
    return *report;
}

std::string sqlite_value(const fs::path& database, const std::string& sql, const fs::path& work) {
    const fs::path out = work / "sqlite-out.txt";
    if (run_program({"sqlite3", "-batch", database.string(), sql}, out, work / "sqlite-log.txt") != 0) return "error";
    std::string text = read_text(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Spread {
    double min = 0, median = 0, max = 0;
    bool empty = true;
};

Spread spread_of(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back(), false};
}

std::string shown(const Spread& spread, const char* unit, int decimals = 0) {
    if (spread.empty) return "—";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f %s (%.*f–%.*f)", decimals, spread.median, unit, decimals, spread.min,
                  decimals, spread.max);
    return text;
}

// Every number found under `path` (members separated by '/') in each report.
std::vector<double> numbers_at(const std::vector<Json>& reports, const std::string& path) {
    std::vector<double> values;
    for (const auto& report : reports) {
        const Json* node = &report;
        std::istringstream parts(path);
        std::string part;
        while (node && std::getline(parts, part, '/')) node = node->is_object() && node->contains(part) ? &(*node)[part] : nullptr;
        if (!node) continue;
        if (node->is_number()) values.push_back(node->get<double>());
        if (node->is_array())
            for (const auto& item : *node)
                if (item.is_number()) values.push_back(item.get<double>());
    }
    return values;
}

// Copies the folders and plain files of a home (the sockets that session helpers leave are skipped).
// A file may appear in the target while it is filled: a shader cache written by a web process
// of the run before that has not quite ended yet, so an existing file is overwritten.
void copy_home(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (auto entry = fs::recursive_directory_iterator(from); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path target = to / fs::relative(entry->path(), from);
        if (entry->is_directory()) fs::create_directories(target);
        else if (entry->is_regular_file()) fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing);
    }
}

// The program's own binary (beside the benchmark's folder in the build) started on a fresh
// copy of the home `base`, with nothing of the benchmark in its process, and its processes'
// memory read `later_s` seconds after its start; the program is then ended. Null when the
// binary is not built.
Json own_program_memory(const fs::path& program, const fs::path& base, const fs::path& work, double later_s) {
    if (!fs::exists(program)) return nullptr;
    const fs::path home = work / "home-program";
    copy_home(base, home);
    std::vector<std::string> args = {"env"};
    for (const auto& [name, value] : qv::bench::user_folder_variables(home)) args.push_back(name + "=" + value.string());
    args.push_back(program.string());
    const double started = qv::bench::epoch_ms();
    const auto child = qv::bench::start_program(args, {.output = work / "program-out.txt", .error_append = work / "program-log.txt"});
    if (!child) return {{"error", "the program could not be started"}};
    qv::bench::iterate_until([&] { return qv::bench::epoch_ms() >= started + later_s * 1000.0; }, 600s);
    Json report = {{"memory_later", memory_json(qv::bench::process_tree(*child))}};
    kill(*child, SIGTERM);
    int status = 0;
    if (!qv::bench::iterate_until([&] { return waitpid(*child, &status, WNOHANG) == *child; }, 10s)) {
        kill(*child, SIGKILL);
        waitpid(*child, &status, 0);
    }
    return report;
}

// The memory reading `reading` of each report per process: the program's own (the UI process),
// the network process, and the two web processes, the larger first.
void print_processes(const std::vector<Json>& reports, const char* reading) {
    std::map<std::string, std::vector<Json>> per_process;
    for (const auto& report : reports) {
        if (!report.contains(reading)) continue;
        std::vector<Json> web;
        for (const auto& process : report[reading]["processes"]) {
            const std::string name = process["name"].get<std::string>();
            if (name.find("WebKitWebProc") != std::string::npos) web.push_back(process);
            else per_process[name.find("WebKitNetwork") != std::string::npos ? "network process" : "UI process"].push_back(process);
        }
        std::sort(web.begin(), web.end(), [](const Json& a, const Json& b) { return a["rss"] > b["rss"]; });
        for (std::size_t i = 0; i < web.size(); ++i)
            per_process[i == 0 ? "web process, larger" : "web process, smaller"].push_back(web[i]);
    }
    for (const auto& [name, readings] : per_process)
        std::printf("    %-22s %s RSS, %s PSS\n", name.c_str(), shown(spread_of(numbers_at(readings, "rss")), "MiB").c_str(),
                    shown(spread_of(numbers_at(readings, "pss")), "MiB").c_str());
}

// The main page's timeline, when it was recorded: the first paint, the longest stretches up
// to a script's load event (median over the runs, each with its min and max), the
// DOMContentLoaded handlers, and with the whole timeline asked for every script in order.
void print_timeline(const std::vector<Json>& reports) {
    std::map<std::string, std::vector<Json>> stretches, ends, handlers;
    std::vector<std::string> order;
    std::vector<Json> paints, sheet_ends, handler_sums, content_loaded;
    std::map<std::string, std::vector<Json>> marks;
    std::vector<std::string> mark_order;
    for (const auto& report : reports) {
        if (!report.contains("timeline") || !report["timeline"].contains("loads")) continue;
        const Json& timeline = report["timeline"];
        if (timeline["firstPaint"].is_number()) paints.push_back({{"ms", timeline["firstPaint"]}});
        double before = 0;  // navigation
        double sheets = 0;
        for (const auto& load : timeline["loads"]) {
            const std::string file = load[0].get<std::string>();
            const double at = load[1].get<double>();
            // Style sheets load side by side and are parsed as they arrive; the scripts run one
            // after the other in the document's order.
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".css") == 0) {
                sheets = std::max(sheets, at);
                continue;
            }
            if (!ends.count(file)) order.push_back(file);
            stretches[file].push_back({{"ms", at - before}});
            ends[file].push_back({{"ms", at}});
            before = at;
        }
        sheet_ends.push_back({{"ms", sheets}});
        if (timeline["domContentLoadedStart"].is_number())
            stretches["(the rest, to DOMContentLoaded)"].push_back({{"ms", timeline["domContentLoadedStart"].get<double>() - before}});
        if (timeline["domContentLoadedStart"].is_number() && timeline["domContentLoadedEnd"].is_number())
            content_loaded.push_back({{"ms", timeline["domContentLoadedEnd"].get<double>() - timeline["domContentLoadedStart"].get<double>()}});
        if (timeline.contains("contentLoaded")) {
            double sum = 0;
            std::map<std::string, double> per_handler;
            for (const auto& handler : timeline["contentLoaded"]) {
                per_handler[handler[0].get<std::string>()] += handler[1].get<double>();
                sum += handler[1].get<double>();
            }
            for (const auto& [name, ms] : per_handler) handlers[name].push_back({{"ms", ms}});
            handler_sums.push_back({{"ms", sum}});
        }
        if (timeline.contains("marks")) {
            std::map<std::string, int> taken;  // a name made again in one start is counted: "name #2"
            for (const auto& mark : timeline["marks"]) {
                std::string name = mark[0].get<std::string>();
                if (const int count = ++taken[name]; count > 1) name += " #" + std::to_string(count);
                if (!marks.count(name)) mark_order.push_back(name);
                marks[name].push_back({{"ms", mark[1]}});
            }
        }
    }
    if (stretches.empty()) return;
    std::vector<std::pair<double, std::string>> longest;
    for (const auto& [name, readings] : stretches) longest.push_back({spread_of(numbers_at(readings, "ms")).median, name});
    std::sort(longest.rbegin(), longest.rend());
    std::printf("  main page, from navigation: first paint %s, the last style sheet parsed %s; the longest\n"
                "  stretches up to a script's load event (since the script before it):\n",
                shown(spread_of(numbers_at(paints, "ms")), "ms").c_str(),
                shown(spread_of(numbers_at(sheet_ends, "ms")), "ms").c_str());
    for (std::size_t i = 0; i < longest.size() && i < 12; ++i)
        std::printf("    %-40s %s\n", longest[i].second.c_str(),
                    shown(spread_of(numbers_at(stretches[longest[i].second], "ms")), "ms").c_str());
    if (!handler_sums.empty()) {
        std::printf("  DOMContentLoaded: the event %s, its handlers %s; the longest handlers:\n",
                    shown(spread_of(numbers_at(content_loaded, "ms")), "ms").c_str(),
                    shown(spread_of(numbers_at(handler_sums, "ms")), "ms", 1).c_str());
        std::vector<std::pair<double, std::string>> slowest;
        for (const auto& [name, readings] : handlers) slowest.push_back({spread_of(numbers_at(readings, "ms")).median, name});
        std::sort(slowest.rbegin(), slowest.rend());
        for (std::size_t i = 0; i < slowest.size() && i < 8; ++i)
            std::printf("    %-72s %s\n", slowest[i].second.c_str(),
                        shown(spread_of(numbers_at(handlers[slowest[i].second], "ms")), "ms", 1).c_str());
    }
    if (!mark_order.empty()) {
        std::printf("  the page's performance marks (from navigation):\n");
        for (const auto& name : mark_order)
            std::printf("    %-40s %s\n", name.c_str(), shown(spread_of(numbers_at(marks[name], "ms")), "ms").c_str());
    }
    if (!whole_timeline_asked()) return;
    std::printf("  every script in the document's order: when it had run (from navigation), and since the one before\n");
    for (const auto& file : order)
        std::printf("    %-40s %-22s %s\n", file.c_str(), shown(spread_of(numbers_at(ends[file], "ms")), "ms").c_str(),
                    shown(spread_of(numbers_at(stretches[file], "ms")), "ms").c_str());
}

struct Club {
    std::string label;
    int scale = 0;  // 0: no database yet
    std::vector<Json> reports;
    std::vector<Json> own_program;  // own_program_memory of each run
};

}  // namespace

int main(int argc, char** argv) {
    qv::use_one_allocator_arena();  // as the program's own main does, for the started program measured here
    if (argc == 5 && std::string(argv[1]) == "start") return run_start(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    if (argc == 5 && std::string(argv[1]) == "soak") return run_soak(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int soak_edits = argc > 2 ? std::max(0, std::atoi(argv[2])) : 120;
    constexpr int edits_per_start = 10;
    if (!std::getenv("DISPLAY")) {
        std::cerr << "page_bench needs a display: run it under xvfb-run\n";
        return 2;
    }
    char pattern[] = "/tmp/quorvalinde-page-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    const std::string self = fs::canonical("/proc/self/exe");
    const std::string floor_program = (fs::path(self).parent_path() / "bare_two_windows").string();
    std::cout << "work folder " << work << ", " << runs << " runs per case\n";

    std::vector<Club> clubs;
    for (Club club : {Club{"empty database", 0, {}}, Club{"1x club", 1, {}}, Club{"4x club", 4, {}}}) {
        if (argc <= 3 || ("," + std::string(argv[3]) + ",").find("," + std::to_string(club.scale) + ",") != std::string::npos)
            clubs.push_back(club);
    }
    std::map<int, Json> readbacks;
    for (auto& club : clubs) {
        const fs::path base = work / ("home-" + std::to_string(club.scale));
        fs::create_directories(base);
        if (club.scale > 0) qv::bench::store_club(database_in(base), qv::bench::club_size(club.scale));
        // One start first, so that web storage holds what it holds for a club that uses the program.
        const Json first = measured_child({self, "start", base.string(), "0"}, work);
        std::cout << club.label << ": first start " << (first.contains("error") ? first["error"].dump() : "done") << "\n";
        for (int run = 0; run < runs; ++run) {
            const fs::path home = work / "home-run";
            copy_home(base, home);
            club.reports.push_back(
                measured_child({self, "start", home.string(), std::to_string(club.scale ? edits_per_start : 0)}, work));
            if (const char* later = std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S")) {
                Json own = own_program_memory(fs::path(self).parent_path().parent_path() / "quorvalinde", base, work,
                                              std::atof(later));
                if (!own.is_null()) club.own_program.push_back(std::move(own));
            }
            const Json& report = club.reports.back();
            if (report.contains("edits") && report["edits"].contains("last") && report["edits"]["last"].is_object()) {
                const auto& last = report["edits"]["last"];
                const std::string stored = sqlite_value(
                    database_in(home),
                    "SELECT json_extract(data_json, '$.total') FROM results WHERE result_id = '" +
                        last["key"].get<std::string>() + "';", work);
                readbacks[club.scale] = {{"key", last["key"]}, {"sent", last["total"]}, {"stored", stored}};
            }
            std::cout << "  run " << run + 1 << ": "
                      << (report.contains("error") ? report["error"].dump()
                                                   : report["main"].value("hydrated_ms", -1.0) > 0
                                                         ? std::to_string(report["main"]["hydrated_ms"].get<double>()) + " ms"
                                                         : report["main"].dump())
                      << "\n";
        }
    }

    std::vector<Json> floors;
    for (int run = 0; run < runs; ++run) floors.push_back(measured_child({floor_program}, work));

    Json soak;
    if (soak_edits > 0) {
        const fs::path home = work / "home-run";
        copy_home(work / "home-1", home);
        std::cout << "soak: " << soak_edits << " edits on the 1x club ...\n";
        soak = measured_child({self, "soak", home.string(), std::to_string(soak_edits)}, work);
    }

    const Spread floor_start = spread_of(numbers_at(floors, "hydrated_ms"));
    const Spread floor_rss = spread_of(numbers_at(floors, "rss_mib"));
    const Spread floor_pss = spread_of(numbers_at(floors, "pss_mib"));
    std::printf("\nfloor (bare_two_windows): start %s, memory %s RSS, %s PSS\n", shown(floor_start, "ms").c_str(),
                shown(floor_rss, "MiB").c_str(), shown(floor_pss, "MiB").c_str());
    // The memory N seconds after the start is set beside the bare windows left running as long.
    const Spread floor_later_rss = spread_of(numbers_at(floors, "rss_later_mib"));
    if (!floor_later_rss.empty)
        std::printf("floor %ss after its start: %s RSS, %s PSS\n", std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S"),
                    shown(floor_later_rss, "MiB").c_str(), shown(spread_of(numbers_at(floors, "pss_later_mib")), "MiB").c_str());
    std::printf("\nmedian (min–max) of %d runs\n", runs);
    for (const auto& club : clubs) {
        const Spread start = spread_of(numbers_at(club.reports, "main/hydrated_ms"));
        std::printf("\n%s\n", club.label.c_str());
        std::printf("  start -> main page hydrated        %s   (%.2f x floor)\n", shown(start, "ms").c_str(),
                    start.median / floor_start.median);
        std::printf("  start -> storskjerm hydrated       %s\n",
                    shown(spread_of(numbers_at(club.reports, "storskjerm/hydrated_ms")), "ms").c_str());
        std::printf("  start -> main page's first write   %s (a named edit asked as it hydrated, its answer taken)\n",
                    shown(spread_of(numbers_at(club.reports, "main/first_write_ms")), "ms").c_str());
        std::printf("  start -> storskjerm's first write  %s (the write its restore queued)\n",
                    shown(spread_of(numbers_at(club.reports, "storskjerm/first_write_ms")), "ms").c_str());
        std::printf("  start -> both hydrated and written %s\n",
                    shown(spread_of(numbers_at(club.reports, "ready_ms")), "ms").c_str());
        std::vector<double> waits;
        for (const auto& report : club.reports)
            if (report.contains("main") && report["main"].contains("first_write_ms"))
                waits.push_back(report["main"]["first_write_ms"].get<double>() - report["main"]["hydrated_ms"].get<double>());
        std::printf("  main page hydrated -> its write    %s\n", shown(spread_of(waits), "ms").c_str());
        for (const auto& report : club.reports)
            for (const char* label : {"main", "storskjerm"})
                if (report.contains(label) && report[label].value("writeError", Json()).is_string())
                    std::printf("  %s's first write refused: %s\n", label, report[label]["writeError"].dump().c_str());
        std::printf("  start -> main page navigation      %s\n",
                    shown(spread_of(numbers_at(club.reports, "main/navigation_ms")), "ms").c_str());
        std::printf("  navigation -> DOM content loaded   %s\n",
                    shown(spread_of(numbers_at(club.reports, "main/domReady")), "ms").c_str());
        const Spread rss = spread_of(numbers_at(club.reports, "memory/rss"));
        std::printf("  resident memory, all processes     %s RSS (%.2f x floor), %s PSS\n", shown(rss, "MiB").c_str(),
                    rss.median / floor_rss.median, shown(spread_of(numbers_at(club.reports, "memory/pss")), "MiB").c_str());
        print_processes(club.reports, "memory");
        if (!numbers_at(club.reports, "memory_later/rss").empty()) {
            const Spread later = spread_of(numbers_at(club.reports, "memory_later/rss"));
            std::printf("  resident memory %ss after start     %s RSS (%.2f x the floor as long after its start), %s PSS\n",
                        std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S"), shown(later, "MiB").c_str(),
                        later.median / floor_later_rss.median,
                        shown(spread_of(numbers_at(club.reports, "memory_later/pss")), "MiB").c_str());
            print_processes(club.reports, "memory_later");
        }
        if (!numbers_at(club.own_program, "memory_later/rss").empty()) {
            const Spread own = spread_of(numbers_at(club.own_program, "memory_later/rss"));
            std::printf("  the program's own binary, %ss after start %s RSS (%.2f x the floor as long after its start)\n",
                        std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S"), shown(own, "MiB").c_str(), own.median / floor_later_rss.median);
            print_processes(club.own_program, "memory_later");
        }
        print_timeline(club.reports);
        std::vector<std::string> states;
        for (const auto& report : club.reports) {
            const std::string state = report.contains("main") && report["main"].contains("load")
                                          ? report["main"]["load"].get<std::string>() : "?";
            const std::string settled = report.contains("main_settled") ? report["main_settled"].dump() : "?";
            states.push_back(state + "/" + settled);
        }
        for (const auto& report : club.reports)
            if (report.contains("main") && report["main"].value("late", false))
                std::printf("  (one page had hydrated before it was first asked: its time is an upper bound)\n");
        std::printf("  load state / after the first write ");
        for (const auto& state : states) std::printf(" %s", state.c_str());
        std::printf("\n");
        if (club.scale == 0) continue;
        std::printf("  one edit (page call to answer)     %s\n",
                    shown(spread_of(numbers_at(club.reports, "edits/times")), "ms", 1).c_str());
        std::printf("  one edit, every record looked at   %s\n",
                    shown(spread_of(numbers_at(club.reports, "full_check_edits/times")), "ms", 1).c_str());
        std::printf("  floor: the same write, direct      %s\n",
                    shown(spread_of(numbers_at(club.reports, "floor_writes")), "ms", 1).c_str());
        for (const auto& report : club.reports)
            if (report.contains("edits") && report["edits"].contains("error"))
                std::printf("  edit refused: %s\n", report["edits"]["error"].dump().c_str());
        std::printf("  load command again from the page   %s, %s characters\n",
                    shown(spread_of(numbers_at(club.reports, "reload/roundtrip")), "ms").c_str(),
                    shown(spread_of(numbers_at(club.reports, "reload/chars")), "").c_str());
        std::printf("  parsing the reply text alone       %s; indexing the whole state %s; a write's look at every "
                    "record %s\n",
                    shown(spread_of(numbers_at(club.reports, "reload/parse")), "ms").c_str(),
                    shown(spread_of(numbers_at(club.reports, "reload/index")), "ms").c_str(),
                    shown(spread_of(numbers_at(club.reports, "reload/look")), "ms").c_str());
        std::printf("  filling keys: every record         %s; a named edit %s\n",
                    shown(spread_of(numbers_at(club.reports, "reload/prepare")), "ms", 1).c_str(),
                    shown(spread_of(numbers_at(club.reports, "reload/namedPrepare")), "ms", 1).c_str());
        std::printf("  finding what a named edit changed  %s\n",
                    shown(spread_of(numbers_at(club.reports, "reload/keysOnly")), "ms", 1).c_str());
        if (readbacks.count(club.scale))
            std::printf("  last edit read back with sqlite3   %s\n", readbacks[club.scale].dump().c_str());
    }
    if (!soak.is_null()) {
        std::printf("\nsoak, 1x club, %d edits: ", soak_edits);
        if (soak.contains("web_start"))
            std::printf("main web process %.0f MiB after start, %.0f MiB after the edits, %.0f MiB after 30 s idle; "
                        "edit %s\n",
                        soak["web_start"].get<double>(), soak["web_after_edits"].get<double>(),
                        soak["web_after_idle"].get<double>(),
                        shown(spread_of(numbers_at({soak}, "edits/times")), "ms", 1).c_str());
        else
            std::printf("%s\n", soak.dump().c_str());
    }
    fs::remove_all(work);
    return 0;
}
