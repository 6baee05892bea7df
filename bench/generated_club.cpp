/*
 * Generates a club as JSON and saves it to a database through the app's own command dispatch.
 * Every field is computed from a record's index, with no randomness, so equal sizes give equal
 * data and runs stay comparable. The per-record builders feed club_state, whose result store_club
 * saves. Registrations, drafts and results refer to athletes and events by keys wrapped to the
 * club's size, so those references always hit a generated record.
 */
#include "generated_club.hpp"

#include <stdexcept>
#include <string>

#include "support/test_app.hpp"
#include "local_store/schema.hpp"

namespace qv::bench {
namespace {

// athlete indexes these arrays with the literals 10 and 8, so a changed length needs the matching
// modulus changed too. The name pairs repeat every 40 athletes.
const char* first_names[] = {"Ada", "Lars", "Kari", "Ola", "Åse", "Tore", "Ingrid", "Per", "Marte", "Jonas"};
const char* last_names[] = {"Berg", "Granli", "Lie", "Solberg", "Hansen", "Dahl", "Moen", "Haugen"};

// Must build the same text as localKey in athlete. With 10,000 athletes, index 10,003 wraps to
// "nsf:100003", the key of athlete 3. A size of zero athletes would divide by zero here.
std::string athlete_key(const ClubSize& size, int i) { return "nsf:" + std::to_string(100000 + i % size.athletes); }
std::string event_id(const ClubSize& size, int i) { return "ev-" + std::to_string(i % size.events); }

Json athlete(int i) {
    return {{"localKey", "nsf:" + std::to_string(100000 + i)}, {"id", std::to_string(100000 + i)},
            {"nsfId", std::to_string(100000 + i)}, {"firstName", first_names[i % 10]},
            {"lastName", last_names[i % 8]}, {"club", "Klubb " + std::to_string(i % 150)},
            {"birthDate", "15.05." + std::to_string(1950 + i % 60)}, {"gender", i % 2 ? "M" : "K"},
            {"ageClass", i % 3 ? "V55" : "Senior"},
            {"classes", {{"Fin", "A"}, {"Grov", "B"}, {"Revolver", "C"}}}, {"manual", i % 20 == 0}};
}

Json event(int i) {
    Json exercises = Json::array();
    for (int k = 0; k < 6; ++k) exercises.push_back({{"name", "Øvelse " + std::to_string(k)}, {"shots", 30}, {"series", 6}});
    Json groups = Json::array();
    // Starting the minutes at 10 keeps them two digits: group 1 is at 10:10 and group 20 at 10:29.
    for (int g = 0; g < 20; ++g) groups.push_back({{"group", g + 1}, {"time", "10:" + std::to_string(10 + g)}, {"seats", 10}});
    return {{"id", "ev-" + std::to_string(i)}, {"internalName", "Stevne " + std::to_string(i)},
            {"externalName", "Klubbstevne " + std::to_string(i)}, {"date", "2026-05-01"}, {"active", i < 3},
            {"organizer", "Klubb 1"}, {"exercises", exercises}, {"startGroups", groups}};
}

Json registration(const ClubSize& size, int i) {
    // The moduli follow event: six exercise names, groups 1 to 20 and seats 1 to 10.
    return {{"registrationId", "reg-" + std::to_string(i)}, {"eventId", event_id(size, i)},
            {"athleteKey", athlete_key(size, i)}, {"name", "Utøver " + std::to_string(i)},
            {"club", "Klubb " + std::to_string(i % 150)}, {"exercise", "Øvelse " + std::to_string(i % 6)},
            {"className", "A"}, {"group", i % 20 + 1}, {"seat", i % 10 + 1}};
}

Json draft(const ClubSize& size, int i) {
    return {{"draftId", "draft-" + std::to_string(i)}, {"eventId", event_id(size, i)},
            {"athleteKey", athlete_key(size, i)}, {"series", {40, 41, 42}}};
}

}  // namespace

ClubSize club_size(int scale) {
    ClubSize size;
    size.athletes *= scale;
    size.events *= scale;
    size.registrations *= scale;
    size.results *= scale;
    size.drafts *= scale;
    return size;
}

Json club_result(const ClubSize& size, int i, int version) {
    Json series = Json::array();
    // Scores stay within 40 to 50. For result 0, raising version from 0 to 1 turns the first score
    // from 40 into 41 and the total from 270 into 271, while inner stays the same. The total is
    // computed on its own, not summed from the series.
    for (int s = 0; s < 6; ++s) series.push_back({{"score", 40 + (i + s + version) % 11}, {"inner", (i + s) % 4}});
    return {{"resultId", "res-" + std::to_string(i)}, {"eventId", event_id(size, i)},
            {"athleteKey", athlete_key(size, i)}, {"name", "Utøver " + std::to_string(i)},
            {"series", series}, {"total", 270 + (i + version) % 30}, {"status", "finalized"},
            {"finalizedAt", "2026-05-01T10:00:00.000Z"}};
}

Json club_state(const ClubSize& size) {
    Json state = Json::object();
    auto fill = [&](const char* name, int count, auto make) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i) list.push_back(make(i));
        state[name] = std::move(list);
    };
    fill("athletes", size.athletes, [](int i) { return athlete(i); });
    fill("events", size.events, [](int i) { return event(i); });
    fill("registrations", size.registrations, [&](int i) { return registration(size, i); });
    fill("drafts", size.drafts, [&](int i) { return draft(size, i); });
    // The stored results are version 0, so a caller wanting a changed record passes another
    // version.
    fill("results", size.results, [&](int i) { return club_result(size, i, 0); });
    state["settings"] = {{"nsfEventCache", Json::array()}, {"pcSync", nullptr}, {"activeEventId", "ev-0"},
                         {"eventCount", 3}, {"teams", Json::array()}, {"teamSequences", Json::object()}};
    return state;
}

void store_club(const std::filesystem::path& database, const ClubSize& size) {
    std::filesystem::create_directories(database.parent_path());
    // The database is initialised before the app is constructed on it, and a failure stops here
    // with its own error text.
    if (auto ready = init_local_database(database); !ready) throw std::runtime_error(ready.error());
    testing::TestApp app(database);
    if (auto saved = app.dispatch("save_local_app_state", {{"state", club_state(size)}}); !saved)
        throw std::runtime_error(saved.error());
}

}  // namespace qv::bench
