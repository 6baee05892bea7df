// A change made on the page survives a restart of the program: the real GTK shell with its
// WebKitGTK pages is started over a temporary HOME, a page adds an event and writes it, and a
// second start over the same HOME (with web storage emptied) shows the event, and a draft,
// which has no web-storage copy, again in both windows. The database is read with the sqlite3 tool.
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Output of `sqlite3 -batch database sql` without its final line feeds.
std::string sqlite_output(const std::filesystem::path& database, const std::string& sql) {
    std::string text = tool_output({"sqlite3", "-batch", database.string(), sql});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

constexpr const char* add_event = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push({ id: 'R1', internalName: 'Etter omstart', place: 'Moss', active: true });
    sqliteCollection('drafts').push({ draftId: 'K1', eventId: 'R1', name: 'Kari Nordmann' });
    await window.quorvalindePersistSqliteState({ throwOnError: true });
    localStorage.clear();
    sessionStorage.clear();
    return sqliteLoadState;)JS";

constexpr const char* read_events = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const event = eventDatabase.find((record) => record.id === 'R1') || null;
    return { load: sqliteLoadState, place: event && event.place,
             drafts: sqliteCollection('drafts').map((draft) => draft.draftId + ':' + draft.name),
             mirrored: localStorage.getItem('quorvalinde-events-v1') !== null };)JS";

}  // namespace

TEST(PersistenceRestart, AChangeMadeOnThePageIsThereAfterARestart) {
    TempHome home;
    const auto database = home.data_folder() / "quorvalinde.db";
    {
        // The first start goes at the end of this block, after its pages are told to write
        // nothing more.
        auto first = std::make_unique<ShellStart>(home);
        // Both pages store the empty start state first; the change is made after that.
        for (auto label : {"main", "storskjerm"}) {
            ASSERT_TRUE(wait_for_page(first->view(label)));
            ASSERT_TRUE(run_page_script(first->view(label), "await window.quorvalindeStateReady; await sqliteWrite; return 1;").ok());
        }
        auto added = run_page_script(first->view("main"), add_event);
        ASSERT_TRUE(added.ok()) << added.error();
        EXPECT_EQ(*added, "\"loaded\"");
        ASSERT_TRUE(first->finish_writes().ok());
    }
    EXPECT_EQ(sqlite_output(database, "SELECT event_id, json_extract(data_json, '$.place') FROM events"), "R1|Moss");
    EXPECT_EQ(sqlite_output(database, "SELECT draft_id, event_id FROM drafts"), "K1|R1");

    ShellStart second(home);
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(wait_for_page(second.view(label)));
        auto seen = run_page_script(second.view(label), read_events);
        ASSERT_TRUE(seen.ok()) << seen.error();
        auto parsed = Json::parse(*seen);
        EXPECT_EQ(parsed["load"], "loaded");
        EXPECT_EQ(parsed["place"], "Moss") << *seen;
        // Drafts have no web-storage copy: only the database can have brought this one back.
        EXPECT_EQ(parsed["drafts"], Json::array({"K1:Kari Nordmann"})) << *seen;
        EXPECT_EQ(parsed["mirrored"], true);
    }
    EXPECT_EQ(sqlite_output(database, "PRAGMA integrity_check"), "ok");
}

namespace {

// Creates a manual athlete through the panel "Lokale utøvere" as a user would, and waits for its write.
constexpr const char* create_manual_athlete = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="people"]').click();
    const values = { firstName: 'Åse', lastName: 'Øvrebø', club: 'Bergli Pistolklubb', place: 'Bergli' };
    for (const [field, value] of Object.entries(values)) document.querySelector(`[data-manual-field="${field}"]`).value = value;
    document.getElementById('addManualAthlete').click();
    const status = document.querySelector('.manual-athlete-status');
    while (status.textContent === '') await new Promise((resolve) => setTimeout(resolve, 20));
    await sqliteWrite;
    await new Promise((resolve) => setTimeout(resolve, 0));
    await sqliteWrite;
    localStorage.clear();
    return status.textContent;)JS";

// Finds the athlete with the register's search, opens it, edits the place and saves (the
// question answered with yes), then waits for the write.
constexpr const char* find_and_edit_athlete = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    document.querySelector('header nav [data-view="athletes"]').click();
    const search = document.getElementById('athleteSearch');
    search.value = 'øvre';
    search.dispatchEvent(new Event('input'));
    const visible = [...document.querySelectorAll('.athlete-entry')].filter((entry) => !entry.hidden);
    const found = visible.map((entry) => entry.querySelector('strong').textContent);
    visible[0].querySelector('.athlete-row').click();
    document.getElementById('editAthlete').click();
    document.querySelector('[data-athlete-field="place"]').value = 'Sandvika';
    window.confirm = () => true;
    document.getElementById('saveAthlete').click();
    while (!document.getElementById('athleteDetails').hidden) await new Promise((resolve) => setTimeout(resolve, 20));
    await new Promise((resolve) => setTimeout(resolve, 0));
    await sqliteWrite;
    return { found, tags: visible[0].querySelector('.athlete-status-tags').textContent,
             load: sqliteLoadState, place: athleteRecords[0].place };)JS";

}  // namespace

TEST(PersistenceRestart, AManualAthleteMadeOnThePageIsFoundAndEditedAfterARestart) {
    TempHome home;
    const auto database = home.data_folder() / "quorvalinde.db";
    {
        auto first = std::make_unique<ShellStart>(home);
        for (auto label : {"main", "storskjerm"}) ASSERT_TRUE(wait_for_page(first->view(label)));
        ASSERT_TRUE(run_page_script(first->view("storskjerm"), "await window.quorvalindeStateReady; await sqliteWrite; return 1;").ok());
        auto created = run_page_script(first->view("main"), create_manual_athlete);
        ASSERT_TRUE(created.ok()) << created.error();
        EXPECT_EQ(*created, "\"Åse Øvrebø er lagt til som lokal utøver.\"");
        ASSERT_TRUE(first->finish_writes().ok());
    }
    EXPECT_EQ(sqlite_output(database, "SELECT athlete_key, first_name, last_name, club FROM athletes"),
              "local:åse|øvrebø|bergli pistolklubb|Åse|Øvrebø|Bergli Pistolklubb");

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    auto edited = run_page_script(second.view("main"), find_and_edit_athlete);
    ASSERT_TRUE(edited.ok()) << edited.error();
    auto parsed = Json::parse(*edited);
    EXPECT_EQ(parsed["found"], Json::array({"Øvrebø, Åse"})) << *edited;
    EXPECT_EQ(parsed["tags"], "LOKALIKKE RAPPORTERES");
    EXPECT_EQ(parsed["load"], "loaded");
    EXPECT_EQ(parsed["place"], "Sandvika");
    EXPECT_EQ(sqlite_output(database, "SELECT athlete_key, json_extract(data_json, '$.place') FROM athletes"),
              "local:åse|øvrebø|bergli pistolklubb|Sandvika");
    EXPECT_EQ(sqlite_output(database, "PRAGMA integrity_check"), "ok");
}

namespace {

// Half of an emoji in outside text (an NSF calendar's title, an event name), written and then
// followed by a second change.
constexpr const char* add_cut_text = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const saved = () => window.quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
    eventDatabase.push({ id: 'R1', internalName: 'Vårstevnet \ud83c', active: true });
    stevneNsfEvents.importCalendars([{ clubId: '12345', organizer: 'O1', fetchedAt: '2027-01-05T10:00:00.000Z',
      items: [{ id: 'N1', organizationId: 'O1', title: 'Vårstevnet \ud83c' }] }]);
    const first = await saved();
    eventDatabase.push({ id: 'R2', internalName: 'Høststevne', active: false });
    const second = await saved();
    localStorage.clear();
    return [first, second];)JS";

constexpr const char* read_cut_text = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const names = eventDatabase.map((event) => event.internalName);
    eventDatabase.push({ id: 'R3', internalName: 'Julestevne', active: false });
    const third = await window.quorvalindePersistSqliteState({ throwOnError: true }).then(() => 'saved', (error) => String(error));
    return { names, third, title: stevneNsfEvents.exportCalendars()[0].items[0].title };)JS";

}  // namespace

TEST(PersistenceRestart, CutOutsideTextIsStoredWellFormedAndHoldsBackNoLaterWrite) {
    TempHome home;
    const auto database = home.data_folder() / "quorvalinde.db";
    {
        auto first = std::make_unique<ShellStart>(home);
        for (auto label : {"main", "storskjerm"}) {
            ASSERT_TRUE(wait_for_page(first->view(label)));
            ASSERT_TRUE(run_page_script(first->view(label), "await window.quorvalindeStateReady; await sqliteWrite; return 1;").ok());
        }
        auto added = run_page_script(first->view("main"), add_cut_text);
        ASSERT_TRUE(added.ok()) << added.error();
        EXPECT_EQ(*added, R"(["saved","saved"])");
        ASSERT_TRUE(first->finish_writes().ok());
    }
    EXPECT_EQ(sqlite_output(database, "SELECT event_id, json_extract(data_json, '$.internalName') FROM events ORDER BY event_id"),
              "R1|Vårstevnet \xEF\xBF\xBD\nR2|Høststevne");

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    auto seen = run_page_script(second.view("main"), read_cut_text);
    ASSERT_TRUE(seen.ok()) << seen.error();
    const auto parsed = Json::parse(*seen);
    EXPECT_EQ(parsed["names"], Json::array({"Vårstevnet \xEF\xBF\xBD", "Høststevne"})) << *seen;
    EXPECT_EQ(parsed["title"], "Vårstevnet \xEF\xBF\xBD");
    EXPECT_EQ(parsed["third"], "saved");
    EXPECT_EQ(sqlite_output(database, "SELECT count(*) FROM events"), "3");
    EXPECT_EQ(sqlite_output(database, "PRAGMA integrity_check"), "ok");
}
