// A competition day through the real controls of the real program, on the generated club, each
// click beside its floor measured in the same run. Run under Xvfb:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" day_bench [runs] [finalizes] [clubs]
//
// For each club (`clubs` picks scales, comma-separated, default 1,4) the benchmark stores the
// generated club, starts the program once to prepare the day (the first active event becomes a
// T-96 event and gets `finalizes` + 20 registrations of its own at the end of "Aktive
// påmeldinger", written through the page) and then, on fresh copies of that home:
//   - `runs` starts, each measuring in the main window's page, through the controls a club
//     official uses: "Sluttfør resultat" on score cards opened from "Aktive påmeldinger" (five
//     per start), "Lagre endringer" of a local athlete (once as the store's first write of the
//     settings row in the process, which costs the store more than its later ones, and once
//     after it) and of an NSF athlete in
//     "Utøverregister", one registration added in "Påmelding" and "Lagre stevne" of an event
//     opened from "Stevneregister". Each click is timed from the click to its write's answer
//     (the row committed) and to the page being idle (the write queue empty, the next frame
//     drawn and a task after it run). The floor of each is the very change set the click sent,
//     sent again directly through the bridge with the click's own token changed, so that it
//     writes the same rows with new content; for the register's edits, whose settings row
//     changes its length, the change set sent again from the state before the click;
//   - one start that finalizes `finalizes` results in a row and reads the main web process's
//     resident memory after every 50 and after 30 s idle.
// For "Sluttfør resultat" it also prints where the time after the write's answer went (the page's
// script, the wait for the next frame, that frame's style and layout, its painting) and a bare
// switch from the card's view to "Påmelding", laid out at once. Two settings of the environment
// serve a diagnosis: DAY_BENCH_SWITCH_LAYOUT lays out a finalize's own view switch at once and
// times it (its style and layout then come twice), and DAY_BENCH_PAGE_JS is a script run in the
// page before the helpers (an experiment's change, as a style rule).
// The page's dialogs (the saved event's note) are answered at once; nothing else is changed.
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "shell_harness.hpp"
#include "started_program.hpp"

namespace {

namespace fs = std::filesystem;
using qv::Json;
using namespace std::chrono_literals;

using qv::bench::database_in;
using qv::bench::point_user_folders_at;

// The page's helpers, installed once the page has hydrated:
// - benchIdle(): until the write queue stays empty, a frame is drawn and a task after it ran;
// - benchClick(button): the click, its write's answer and the idle page, timed from the click,
//   with every change set the click's writes sent (a write that found nothing counts in `looks`);
// - benchFloor(changes, token, other): the change set sent directly, `token` replaced;
// - benchFinalize(hits): a card opened from the first row of "Aktive påmeldinger", a value
//   typed, "Sluttfør resultat" clicked.
constexpr const char* helpers_script = R"JS(
    if (window.benchClick) return true;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    window.benchFrame = frame;
    window.benchIdle = async () => {
      for (;;) {
        const seen = sqliteWrite;
        await seen;
        await frame();
        if (seen === sqliteWrite) return;
      }
    };
    const computation = window.stevneLocalStateChanges;
    window.benchSent = [];
    window.stevneLocalStateChanges = {
      ...computation,
      changesSince(...args) {
        const pending = computation.changesSince(...args);
        const { rows, settings, sync } = pending.changes;
        window.benchSent.push(rows.length || settings || sync ? pending.changes : null);
        window.benchMade = performance.now();
        return pending;
      },
    };
    window.alert = () => {};
    window.confirm = () => true;
    // With DAY_BENCH_SWITCH_LAYOUT set, the view switch at the end of a finalize is laid out at
    // once and timed (a diagnosis: the style and layout then come twice).
    window.benchPoints = null;
    if (window.benchSwitchLayout) {
      const showView = window.scoreCardShowView;
      window.scoreCardShowView = (id) => {
        const points = window.benchPoints;
        if (points) points.switching = performance.now() - points.start;
        showView(id);
        if (points) {
          void document.documentElement.getBoundingClientRect();
          points.switched = performance.now() - points.start;
        }
      };
    }
    window.benchClick = async (button) => {
      await window.benchIdle();
      window.benchSent.length = 0;
      window.benchMade = null;
      const start = performance.now();
      button.click();
      await sqliteWrite;
      const committed = performance.now() - start;
      // Where the time after the write's answer goes, as points from the click: the page's
      // script after the answer (until the first task after it runs), the start of the next
      // frame, its style and layout (forced as the frame starts) and its painting (until a task
      // after the frame).
      const points = {};
      window.benchPoints = points;
      points.start = start;
      setTimeout(() => { points.script = performance.now() - start; }, 0);
      requestAnimationFrame(() => {
        points.frame = performance.now() - start;
        void document.documentElement.getBoundingClientRect();
        points.laidOut = performance.now() - start;
        setTimeout(() => { points.painted = performance.now() - start; }, 0);
      });
      // The page's own part before its write: from the click until the last change set was made
      // (the bridge then serializes it and the store writes it, as for the floor).
      const made = window.benchMade === null ? null : window.benchMade - start;
      await window.benchIdle();
      const idle = performance.now() - start;
      const sent = window.benchSent.filter(Boolean);
      window.benchPoints = null;
      const phases = points.painted === undefined ? {} : {
        script: points.script - committed, to_frame: points.frame - points.script,
        style_layout: points.laidOut - points.frame, paint: points.painted - points.laidOut,
        ...(points.switched === undefined ? {} : { before_switch: points.switching - committed, switch_laid_out: points.switched - points.switching }),
      };
      return { committed, idle, made, sent, looks: window.benchSent.length, phases };
    };
    window.benchFloor = async (sent, token, other) => {
      const payloads = sent.map((changes) => JSON.parse(JSON.stringify(changes).split(token).join(other)));
      const start = performance.now();
      for (const changes of payloads) await quorvalindePage.invoke('save_local_app_changes', { changes });
      return performance.now() - start;
    };
    // What the rows and settings a click may change hold before it, as JSON texts: the athletes
    // given (by row key) and the settings named. Texts, taken before the page is let idle, so
    // that the copies leave no garbage for the click's time; the settings are read as a write
    // that names nothing changed reads them, so that no owner makes its value anew for this.
    window.benchBefore = (athletes, settingNames) => {
      const settings = sqliteSettingsSnapshot(new Set());
      return {
        athletes: new Map(athletes.map((athlete) => [athlete.localKey, JSON.stringify(athlete)])),
        settings: new Map(settingNames.filter((name) => settings[name] !== undefined).map((name) => [name, JSON.stringify(settings[name])])),
        settingNames: new Set(settingNames),
      };
    };
    // The floor of the very change sets a click sent, from the stored state before the click:
    // the rows and settings they change are first written back as they were (not timed), then
    // the change sets are sent again as they are. The store so makes the same change of the same
    // rows as the click's write did (a settings row whose text grows or shrinks is written anew,
    // one of the same length is overwritten in place), and ends holding what the page holds.
    window.benchReplayFloor = async (sent, before) => {
      const undo = sent.map((changes) => {
        const rows = changes.rows.map(({ table, upserts }) => {
          if (table !== 'athletes') throw new Error('no copy of the table ' + table + ' before the click');
          if (upserts.some((record) => !before.athletes.has(record.localKey))) throw new Error('no copy of an athlete before the click');
          return { table, upserts: upserts.map((record) => JSON.parse(before.athletes.get(record.localKey))), deletes: [] };
        });
        const undone = { rows };
        if (changes.settings) {
          const set = {};
          const deletes = [];
          for (const key of Object.keys(changes.settings.set)) {
            if (!before.settingNames.has(key)) throw new Error('no copy of the setting ' + key + ' before the click');
            if (before.settings.has(key)) set[key] = JSON.parse(before.settings.get(key));
            else deletes.push(key);
          }
          undone.settings = { set, deletes };
        }
        return undone;
      });
      for (const changes of undo.reverse()) await quorvalindePage.invoke('save_local_app_changes', { changes });
      const payloads = sent.map((changes) => JSON.parse(JSON.stringify(changes)));
      const start = performance.now();
      for (const changes of payloads) await quorvalindePage.invoke('save_local_app_changes', { changes });
      return performance.now() - start;
    };
    // The first drawn row of the day's own registrations; the long list is scrolled to its end
    // (where they stand) when none is drawn.
    const benchButton = () => [...document.querySelectorAll('#activeRegistrations button.registration-result-button')]
      .find((button) => String(button.dataset.registrationId).startsWith('bench-'));
    window.benchOpenButton = async () => {
      let button = benchButton();
      for (let tries = 0; !button && tries < 20; tries += 1) {
        const rows = document.querySelector('#activeRegistrations');
        if (rows && rows.lastElementChild) rows.lastElementChild.scrollIntoView({ block: 'end' });
        await frame();
        await frame();
        button = benchButton();
      }
      return button;
    };
    window.benchFinalize = async (hits) => {
      document.querySelector('header nav [data-view="registration"]').click();
      await frame();
      const open = await window.benchOpenButton();
      if (!open) throw new Error('no registration of the day listed');
      const registrationId = open.dataset.registrationId;
      open.click();
      const input = document.querySelector('#rounds input[data-metric="hits"][data-hold="0"]');
      if (!document.getElementById('results').classList.contains('active') || !input) throw new Error('the card did not open');
      input.value = String(hits);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const clicked = await window.benchClick(document.getElementById('finish'));
      const stored = finalizedResults.some((result) => result.registrationId === registrationId);
      if (!stored) throw new Error('the result was not finalized: ' + document.getElementById('resultSaveStatus').textContent);
      return { ...clicked, registrationId };
    };
    return true;)JS";

// Prepares the day on the club's first start: the first active event as a T-96 event, and
// `count` registrations of its own, a local athlete, an override of an NSF athlete and an internal
// T-96 event to edit.
std::string prepare_script(int count) {
    return "const count = " + std::to_string(count) + R"JS(;
    const event = eventDatabase.find((item) => item.id === 'ev-0');
    Object.assign(event, { courseTemplate: 't-96', internalName: 'Dagens stevne', startGroupsEnabled: false });
    const mine = [];
    for (let i = 0; i < count; i += 1) {
      const athlete = athleteRecords[(i * 37) % athleteRecords.length];
      mine.push({ registrationId: `bench-${i}`, eventId: 'ev-0', name: `${athlete.firstName} ${athlete.lastName}`,
                  id: athlete.id, club: athlete.club, exercise: 'Fin', event: 'Dagens stevne', athleteKey: athlete.localKey });
    }
    registrationDatabase.push(...mine);
    persistRegistrations();
    // A local athlete, an NSF athlete with a local override, and an internal T-96 event to edit.
    const local = { localKey: 'local:bench', firstName: 'Benk', lastName: 'Lokal', club: 'Klubb 1', id: '', nsfId: '',
                    birthDate: '01.01.1980', gender: 'K', manual: true };
    athleteRecords.push(local);
    manualAthletes.push(local);
    // The generated names repeat within a club: the overridden athlete gets a name of its own,
    // so that its edit is not refused as a second athlete of the same name and club.
    const nsf = athleteRecords.find((athlete) => athlete.nsfId === '100001');
    nsf.lastName = 'Overstyrt';
    athleteOverrides[nsf.nsfId] = { ...nsf };
    // The athlete the registration case adds: the view refuses a second registration of the
    // same name in the same exercise of the event, and the day's own registrations hold every
    // generated name, so this one gets a name of its own too.
    const entrant = athleteRecords.find((athlete) => athlete.nsfId === '105000');
    entrant.lastName = 'Påmeldt';
    athleteOverrides[entrant.nsfId] = { ...entrant };
    Object.assign(eventDatabase.find((item) => item.id === 'ev-10'), { localEvent: true, courseTemplate: 't-96' });
    await quorvalindePersistSqliteState({ throwOnError: true });
    return { registrations: registrationDatabase.length };)JS";
}

// Five finalizes, each beside the floor of its own change set.
constexpr const char* finalize_cases_script = R"JS(
    const out = [];
    // The view switch alone: from the card's view to "Påmelding", laid out at once, as a
    // finalize's switch is with DAY_BENCH_SWITCH_LAYOUT (the two views as they stand now).
    const switches = [];
    for (let i = 0; i < 5; i += 1) {
      scoreCardShowView('results');
      void document.documentElement.getBoundingClientRect();
      await window.benchFrame();
      const start = performance.now();
      scoreCardShowView('registration');
      void document.documentElement.getBoundingClientRect();
      switches.push(performance.now() - start);
      await window.benchFrame();
    }
    for (const ms of switches) out.push({ bare_switch: ms });
    for (let i = 0; i < 5; i += 1) {
      const clicked = await window.benchFinalize(1 + (i % 5));
      const result = finalizedResults[finalizedResults.length - 1];
      const floor = await window.benchFloor(clicked.sent, result.resultId, `${result.resultId}-gulv`);
      out.push({ committed: clicked.committed, idle: clicked.idle, looks: clicked.looks, writes: clicked.sent.length, floor,
                 ...clicked.phases });
    }
    return out;)JS";

// `count` finalizes in a row: each one's idle time.
std::string finalize_run_script(int count, int from) {
    return "const count = " + std::to_string(count) + ", from = " + std::to_string(from) + R"JS(;
    const idle = [];
    for (let i = 0; i < count; i += 1) idle.push((await window.benchFinalize(1 + ((from + i) % 5))).idle);
    return idle;)JS";
}

// "Lagre endringer" of an athlete found through the register's search, its phone changed.
// The NSF athlete is the one with a local override. Its floor is the click's change set sent
// again from the stored state before the click (benchReplayFloor); the earlier floor, the same
// change set with the phone number changed to another of the same length written over the
// click's (benchFloor), is reported beside it as `overwrite_floor`: the store overwrites a
// settings row of unchanged length in place, which an edit that changes its length does not get.
// The phone number gets `digits` digits, so that an edit after an earlier one of the same athlete
// changes the row's length too.
std::string register_edit_script(bool local, int digits) {
    return "const local = " + std::string(local ? "true" : "false") + ", digits = " + std::to_string(digits) + R"JS(;
    const query = local ? 'Benk' : Object.keys(athleteOverrides)[0];
    document.querySelector('header nav [data-view="athletes"]').click();
    await window.benchFrame();
    const search = document.getElementById('athleteSearch');
    search.value = query;
    search.dispatchEvent(new Event('input'));
    await window.benchIdle();
    const row = document.querySelector('#athleteList .athlete-row');
    if (!row) throw new Error('no athlete row for ' + query);
    row.click();
    const before = window.benchBefore([selectedAthlete],
      ['athleteOverrides', 'importedAthletes', 'manualAthletes', 'deletedLocalAthletes', 'nsfBaselines']);
    document.getElementById('editAthlete').click();
    await window.benchIdle();
    const token = `9${String(Date.now()).slice(-(digits - 1)).padStart(digits - 1, '0')}`;
    document.querySelector('[data-athlete-field="phone"]').value = token;
    const clicked = await window.benchClick(document.getElementById('saveAthlete'));
    const overwrite = await window.benchFloor(clicked.sent, token, `8${token.slice(1)}`);
    const floor = await window.benchReplayFloor(clicked.sent, before);
    search.value = '';
    search.dispatchEvent(new Event('input'));
    await window.benchIdle();
    return { committed: clicked.committed, idle: clicked.idle, made: clicked.made, looks: clicked.looks, writes: clicked.sent.length,
             floor, overwrite_floor: overwrite, local };)JS";
}

// One registration added in "Påmelding" for an athlete found through the shooter search (the
// one whose name no other registration of the event holds).
constexpr const char* registration_add_script = R"JS(
    document.querySelector('header nav [data-view="registration"]').click();
    await window.benchIdle();
    const lookup = document.getElementById('shooterLookup');
    lookup.value = '105000';
    lookup.dispatchEvent(new Event('input'));
    await window.benchIdle();
    const match = document.querySelector('#shooterMatches .shooter-match');
    if (!match) throw new Error('no shooter match');
    match.click();
    const exercise = document.querySelector('#exerciseChoices input');
    if (!exercise) throw new Error('no exercise to choose');
    if (!exercise.checked) exercise.click();
    const before = registrationDatabase.length;
    const clicked = await window.benchClick(document.getElementById('add'));
    if (registrationDatabase.length !== before + 1) {
      throw new Error('the add was refused: ' + [document.getElementById('registrationMessage').textContent,
        document.getElementById('registrationDuplicate').textContent].filter(Boolean).join(' / '));
    }
    const added = registrationDatabase[registrationDatabase.length - 1];
    const floor = await window.benchFloor(clicked.sent, added.registrationId, `${added.registrationId}-gulv`);
    return { committed: clicked.committed, idle: clicked.idle, looks: clicked.looks, writes: clicked.sent.length, floor };)JS";

// "Lagre stevne" of an inactive event opened with "Rediger" in "Stevneregister", its place changed.
constexpr const char* event_save_script = R"JS(
    document.querySelector('header nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="createEvent"]').click();
    await window.benchIdle();
    const row = document.querySelector('.event-registry-row[data-event-id="ev-10"]');
    if (!row) throw new Error('no register row for ev-10');
    const edit = [...row.querySelectorAll('button')].find((button) => button.textContent === 'Rediger');
    edit.click();
    await window.benchIdle();
    const token = `Sted ${Date.now() % 10000000}`;
    document.getElementById('eventPlaceInput').value = token;
    const clicked = await window.benchClick(document.getElementById('saveEvent'));
    const saved = eventDatabase.find((item) => item.id === 'ev-10');
    if (!saved || saved.place !== token) throw new Error('the event was not saved: ' + document.getElementById('eventSaveError').textContent);
    const floor = await window.benchFloor(clicked.sent, token, `Gulv ${token.slice(5)}`);
    return { committed: clicked.committed, idle: clicked.idle, looks: clicked.looks, writes: clicked.sent.length, floor };)JS";

Json parsed(const qv::bench::PageScript& script) {
    if (!script.ok) return {{"error", script.text}};
    auto value = qv::parse_json(script.text);
    return value ? *value : Json{{"error", "not JSON: " + script.text}};
}

struct Started {
    qv::StateRegistry states;
    std::unique_ptr<qv::GtkShell> shell;
    WebKitWebView* main = nullptr;
};

constexpr const char* hydrated_script = R"JS(
    if (!window.quorvalindeStateReady || typeof sqliteLoadState === 'undefined') return null;
    await window.quorvalindeStateReady;
    await sqliteWrite;
    return sqliteLoadState;)JS";

bool start_and_hydrate(Started& started) {
    started.shell = qv::testing::start_shell(started.states);
    started.main = started.shell->window_handle("main")->view();
    bool loaded = false;
    qv::bench::iterate_until([&] {
        const auto answer = qv::bench::page_script(started.main, hydrated_script, 300s);
        if (answer.ok && answer.text == "\"loaded\"") loaded = true;
        else g_usleep(20000);
        return loaded || (answer.ok && answer.text != "null");
    }, 300s);
    // DAY_BENCH_PAGE_JS: a script run in the page before the helpers are installed (an experiment's change).
    const char* page_js = std::getenv("DAY_BENCH_PAGE_JS");
    const std::string switch_layout = std::string(page_js ? std::string(page_js) + ";\n" : "")
        + (std::getenv("DAY_BENCH_SWITCH_LAYOUT") ? "window.benchSwitchLayout = true;\n" : "");
    return loaded && parsed(qv::bench::page_script(started.main, switch_layout + helpers_script, 60s)) == Json(true);
}

// The web process that did the work since `before`: the one whose CPU time grew most.
pid_t busiest_web_process(const std::vector<qv::bench::ProcessMemory>& before,
                          const std::vector<qv::bench::ProcessMemory>& after) {
    pid_t busiest = 0;
    double most = -1;
    for (const auto& process : after) {
        if (process.name.find("WebKitWebProc") == std::string::npos) continue;
        double earlier = 0;
        for (const auto& old : before)
            if (old.pid == process.pid) earlier = old.cpu_seconds;
        if (process.cpu_seconds - earlier > most) {
            most = process.cpu_seconds - earlier;
            busiest = process.pid;
        }
    }
    return busiest;
}

double rss_of(pid_t pid) {
    for (const auto& process : qv::bench::process_tree(getpid()))
        if (process.pid == pid) return process.rss_mib;
    return 0;
}

double load_average() {
    double loads[1] = {0};
    return getloadavg(loads, 1) == 1 ? loads[0] : -1;
}

[[noreturn]] void report_and_exit(const Json& report) {
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    _Exit(0);
}

int run_child(const std::string& mode, const fs::path& home, int count) {
    point_user_folders_at(home);
    Started started;
    if (!start_and_hydrate(started)) report_and_exit({{"error", "the page did not hydrate"}});
    Json report = {{"load_before", load_average()}};
    if (mode == "prepare") {
        report["prepared"] = parsed(qv::bench::page_script(started.main, prepare_script(count), 600s));
    } else if (mode == "cases") {
        report["finalize"] = parsed(qv::bench::page_script(started.main, finalize_cases_script, 600s));
        // The store's first write of the settings row in the process costs it more than its
        // later ones (its floor, written after it, is not the first): measured on its own first,
        // then the register's edits beside their floors.
        report["register_first"] = parsed(qv::bench::page_script(started.main, register_edit_script(true, 8), 600s));
        report["register_local"] = parsed(qv::bench::page_script(started.main, register_edit_script(true, 9), 600s));
        report["register_nsf"] = parsed(qv::bench::page_script(started.main, register_edit_script(false, 8), 600s));
        report["registration_add"] = parsed(qv::bench::page_script(started.main, registration_add_script, 600s));
        report["event_save"] = parsed(qv::bench::page_script(started.main, event_save_script, 600s));
    } else if (mode == "soak") {
        const auto at_start = qv::bench::process_tree(getpid());
        // A first finalize finds the main window's web process; it counts as the first of the run.
        Json first = parsed(qv::bench::page_script(started.main, finalize_run_script(1, 0), 600s));
        const pid_t web = busiest_web_process(at_start, qv::bench::process_tree(getpid()));
        double start_rss = 0;
        for (const auto& process : at_start)
            if (process.pid == web) start_rss = process.rss_mib;
        Json memory = Json::array({Json{{"finalized", 0}, {"rss", start_rss}}});
        Json idle = first;
        for (int done = 1; done < count && !idle.contains("error");) {
            const int step = std::min(count - done, done == 1 ? 49 : 50);
            Json times = parsed(qv::bench::page_script(started.main, finalize_run_script(step, done), 3600s));
            if (!times.is_array()) {
                idle = times;
                // A script that cannot answer because its web process is gone says so.
                if (rss_of(web) == 0) idle["web_process"] = "ended after " + std::to_string(done) + " finalizes";
                break;
            }
            for (const auto& time : times) idle.push_back(time);
            done += step;
            memory.push_back({{"finalized", done}, {"rss", rss_of(web)}});
        }
        qv::bench::iterate_until([] { return false; }, 30s);  // idle, with the main loop running
        report["after_idle"] = rss_of(web);
        report["memory"] = memory;
        report["idle"] = idle;
    }
    report["load_after"] = load_average();
    report_and_exit(report);
}

// --- the benchmark (parent process) --------------------------------------------------------

int run_program(const std::vector<std::string>& args, const fs::path& out, const fs::path& log) {
    const auto child = qv::bench::start_program(args, {.output = out, .error_append = log});
    if (!child) return -1;
    int status = 0;
    waitpid(*child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Json measured_child(const std::vector<std::string>& args, const fs::path& work) {
    const fs::path out = work / "child-out.txt", log = work / "child-log.txt";
    const int status = run_program(args, out, log);
    std::string text = qv::bench::read_text(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto line = text.rfind('\n');
    auto report = qv::parse_json(line == std::string::npos ? text : text.substr(line + 1));
    if (status != 0 || !report) return {{"error", "child failed (status " + std::to_string(status) + "), see " + log.string()}};
    return *report;
}

void copy_home(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (auto entry = fs::recursive_directory_iterator(from); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path target = to / fs::relative(entry->path(), from);
        if (entry->is_directory()) fs::create_directories(target);
        else if (entry->is_regular_file()) fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing);
    }
}

struct Spread {
    double min = 0, median = 0, max = 0;
    bool empty = true;
};

Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back(), false};
}

std::string shown(const Spread& spread, int decimals = 1) {
    if (spread.empty) return "—";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", decimals, spread.median, decimals, spread.min, decimals, spread.max);
    return text;
}

// Every number under `member` of the case `name` in each report (a case is one object or a list of them).
std::vector<double> values_of(const std::vector<Json>& reports, const std::string& name, const std::string& member) {
    std::vector<double> values;
    for (const auto& report : reports) {
        if (!report.contains(name)) continue;
        const Json& found = report[name];
        auto take = [&](const Json& item) {
            if (item.is_object() && item.contains(member) && item[member].is_number()) values.push_back(item[member].get<double>());
        };
        if (found.is_array()) for (const auto& item : found) take(item);
        else take(found);
    }
    return values;
}

void print_case(const std::vector<Json>& reports, const std::string& name, const std::string& label) {
    const Spread committed = spread_of(values_of(reports, name, "committed"));
    const Spread idle = spread_of(values_of(reports, name, "idle"));
    const Spread floor = spread_of(values_of(reports, name, "floor"));
    const Spread looks = spread_of(values_of(reports, name, "looks"));
    std::printf("  %-40s committed %s ms, idle %s ms, floor %s ms; committed / floor %.2f, idle / floor %.2f; "
                "writes looked %s\n",
                label.c_str(), shown(committed).c_str(), shown(idle).c_str(), shown(floor).c_str(),
                floor.empty ? 0.0 : committed.median / floor.median, floor.empty ? 0.0 : idle.median / floor.median,
                shown(looks, 0).c_str());
    for (const auto& report : reports)
        if (report.contains(name) && report[name].is_object() && report[name].contains("error"))
            std::printf("    error: %s\n", report[name]["error"].dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    qv::use_one_allocator_arena();  // as the program's own main does, for the started program measured here
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && (mode == "prepare" || mode == "cases" || mode == "soak"))
        return run_child(argv[1], argv[2], std::atoi(argv[3]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int finalizes = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;
    const std::string club_list = argc > 3 ? argv[3] : "1,4";
    if (!std::getenv("DISPLAY")) {
        std::cerr << "day_bench needs a display: run it under xvfb-run\n";
        return 2;
    }
    char pattern[] = "/tmp/quorvalinde-day-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    const std::string self = fs::canonical("/proc/self/exe");
    std::cout << "work folder " << work << ", " << runs << " runs, " << finalizes << " finalizes in the long run\n";

    std::vector<int> scales;
    std::stringstream list(club_list);
    for (std::string part; std::getline(list, part, ',');) scales.push_back(std::atoi(part.c_str()));
    for (const int scale : scales) {
        const fs::path base = work / ("home-" + std::to_string(scale));
        fs::create_directories(base);
        qv::bench::store_club(database_in(base), qv::bench::club_size(scale));
        const Json prepared = measured_child({self, "prepare", base.string(), std::to_string(finalizes + 20)}, work);
        std::cout << "\n" << scale << "x club: prepared " << prepared.dump() << "\n";
        std::vector<Json> reports;
        for (int run = 0; run < runs; ++run) {
            copy_home(base, work / "home-run");
            reports.push_back(measured_child({self, "cases", (work / "home-run").string(), "0"}, work));
            std::cout << "  run " << run + 1 << ": load average " << reports.back().value("load_before", -1.0) << " / "
                      << reports.back().value("load_after", -1.0)
                      << (reports.back().contains("error") ? " " + reports.back()["error"].dump() : "") << "\n";
        }
        std::printf("median (min–max) over %d runs:\n", runs);
        print_case(reports, "finalize", "\"Sluttfør resultat\"");
        {
            std::printf("    after the write's answer:");
            for (const auto& [member, label] : std::vector<std::pair<std::string, std::string>>{
                     {"script", "the page's script"}, {"to_frame", "to the next frame"},
                     {"style_layout", "its style and layout"}, {"paint", "its painting"},
                     {"before_switch", "the script before the view switch"}, {"switch_laid_out", "the switch laid out"},
                     {"bare_switch", "a bare switch from the card to \"Påmelding\" laid out"}})
                std::printf(" %s %s ms;", label.c_str(), shown(spread_of(values_of(reports, "finalize", member))).c_str());
            std::printf("\n");
        }
        print_case(reports, "register_first", "the first settings-row write: a local edit");
        print_case(reports, "register_local", "\"Lagre endringer\", a local athlete");
        print_case(reports, "register_nsf", "\"Lagre endringer\", an NSF athlete");
        for (const char* name : {"register_first", "register_local", "register_nsf"}) {
            const Spread committed = spread_of(values_of(reports, name, "committed"));
            const Spread overwrite = spread_of(values_of(reports, name, "overwrite_floor"));
            const Spread made = spread_of(values_of(reports, name, "made"));
            if (!made.empty) std::printf("    %s: the page's part, click to its change set made, %s ms\n", name, shown(made).c_str());
            if (!overwrite.empty)
                std::printf("    %s: the same change written over the click's in place %s ms; committed / that %.2f\n", name,
                            shown(overwrite).c_str(), committed.median / overwrite.median);
        }
        print_case(reports, "registration_add", "a registration added");
        print_case(reports, "event_save", "\"Lagre stevne\"");
        for (const auto& report : reports)
            for (const char* name : {"finalize"})
                if (report.contains(name) && report[name].is_object() && report[name].contains("error"))
                    std::printf("    finalize error: %s\n", report[name]["error"].dump().c_str());
        if (finalizes == 0) continue;
        copy_home(base, work / "home-run");
        const Json soak = measured_child({self, "soak", (work / "home-run").string(), std::to_string(finalizes)}, work);
        if (!soak.contains("memory")) {
            std::printf("  long run: %s\n", soak.dump().c_str());
            continue;
        }
        std::printf("  %d finalizes in a row, load average %.1f / %.1f: main web process", finalizes,
                    soak.value("load_before", -1.0), soak.value("load_after", -1.0));
        for (const auto& point : soak["memory"])
            std::printf(" %d:%.0f", point["finalized"].get<int>(), point["rss"].get<double>());
        const double start_rss = soak["memory"][0]["rss"].get<double>();
        std::printf(" MiB; after 30 s idle %.0f MiB (%+.0f MiB against its start)\n", soak["after_idle"].get<double>(),
                    soak["after_idle"].get<double>() - start_rss);
        std::vector<double> idle;
        if (soak["idle"].is_array())
            for (const auto& time : soak["idle"])
                if (time.is_number()) idle.push_back(time.get<double>());
        std::printf("  their idle times %s ms%s\n", shown(spread_of(idle)).c_str(),
                    soak["idle"].is_array() ? "" : (" " + soak["idle"].dump()).c_str());
    }
    fs::remove_all(work);
    return 0;
}
