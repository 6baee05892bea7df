// The command read_inrx_people through the real command table: the file dialog it asks for,
// the people and classes of a small inrX database built here with the sqlite3 library, cancel,
// the refusals (a file that is not a database or lacks tables, a column of another storage
// type, a FIFO or folder, a read past its time limit), a chosen name beginning with "file:"
// opened as the plain file it names, and a database in WAL mode read without leaving files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "support/temp_folder.hpp"
#include "inrx_import/inrx_reader.hpp"
#include "support/test_app.hpp"
#include "task_shell.hpp"

namespace qv::testing {
namespace {

std::string fixture_sql() {
    std::ifstream in(std::string(QUORVALINDE_SOURCE_DIR) + "/tests/fixtures/inrx-storage.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a database at path from SQL text with the sqlite3 library itself.
void build_database(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string failure = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << failure;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

Outcome read_with_answer(TestApp& app, const std::optional<std::filesystem::path>& chosen) {
    app.scripted.script({ScriptedAnswer{DialogKind::open, chosen}});
    return app.call("read_inrx_people");
}

TEST(InrxImport, ReadsThePeopleWithShooterIdsAndTheirClassesInQueryOrder) {
    TempFolder folder;
    const auto file = folder.path() / "storage.db3";
    build_database(file, fixture_sql());
    TestApp app;

    auto reply = read_with_answer(app, file);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto& people = reply.value().at("people");
    std::vector<std::string> order;
    for (const auto& p : people) order.push_back(p["lastName"].get<std::string>() + "/" + p["id"].get<std::string>());
    // Blank and missing shooter ids and the participant without a club row are left out;
    // both people with shooter id 100 are read; names in the database's binary text order.
    EXPECT_EQ(order, (std::vector<std::string>{"Berg/400", "Dobbel/100", "Solvik/100", "berg/300", "Øye/500"}));
    EXPECT_EQ(people[2].dump(),
              R"({"id":"100","nsfPersonId":"P-1","firstName":"Anna","lastName":"Solvik","birthDate":"1980",)"
              R"("gender":"K","address":"Vei 1","postcode":"1234","place":"Bergli","email":"anna@example.no",)"
              R"("phone":"99999999","club":"Bergli Pistolklubb","clubId":"3101","organizationId":"ORG-1",)"
              R"("inrxClassifications":[{"exercise":"Finpistol","classification":"A","disciplineId":"D-F",)"
              R"("classId":"","inrxExerciseId":"IX-F","inrxClassId":"","inrxExerciseLocalId":11,)"
              R"("inrxClassLocalId":24,"exerciseCode":0},{"exercise":"Grovpistol","classification":"B",)"
              R"("disciplineId":"D-G","classId":"C-B","inrxExerciseId":"IX-G","inrxClassId":"IK-B",)"
              R"("inrxExerciseLocalId":10,"inrxClassLocalId":20,"exerciseCode":7}],"source":"inrx"})");
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(people[i]["inrxClassifications"], Json::array()) << i;
    EXPECT_EQ(people[1]["club"], "Varden Pistollag");
    EXPECT_EQ(people[1]["clubId"], "");

    const auto asked = app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Velg inrX-databasen storage.db3");
    EXPECT_EQ(asked[0].request["owner"], "main");
    EXPECT_EQ(asked[0].request["filters"], Json::parse(R"([{"name":"inrX-database","extensions":["db3"]}])"));
}

// Run as the shell runs it: the read waits on the pool while its dialog, owned by the calling
// window, is started by a step on the main thread; the main thread stays free meanwhile.
TEST(InrxImport, TheDialogIsStartedOnTheMainThreadWhileTheReadWaitsOffIt) {
    TempFolder folder;
    const auto file = folder.path() / "storage.db3";
    build_database(file, fixture_sql());
    TaskShell shell(command_table());
    bool answered_off_main = false;
    shell.scripted().answer = [&](const std::string&) -> std::optional<std::filesystem::path> {
        answered_off_main = !shell.queue().on_main_thread();
        return file;
    };
    shell.send(shell.main, 1, "read_inrx_people");
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 1; }));
    EXPECT_EQ(shell.scripted().opened(), std::vector<std::string>{"open Velg inrX-databasen storage.db3 @main"});
    EXPECT_TRUE(answered_off_main);
    EXPECT_EQ(shell.main.replies()[0].rfind("1:ok:{\"people\":[{\"id\":\"400\"", 0), 0u) << shell.main.replies()[0];
}

TEST(InrxImport, TheDialogStartsInTheInrXFolderOfProgramFilesWhenItExists) {
    TempFolder folder;
    const auto program_files = folder.path() / "Program Files (x86)";
    const char* home_before = std::getenv("HOME");
    const std::optional<std::string> saved_home = home_before ? std::optional<std::string>(home_before) : std::nullopt;
    ASSERT_EQ(setenv("HOME", folder.path().c_str(), 1), 0);
    struct Case {
        bool inrx_folder_exists;
        std::filesystem::path start;
    };
    for (const auto& c : {Case{false, folder.path()}, Case{true, program_files / "inrX"}}) {
        if (c.inrx_folder_exists) std::filesystem::create_directories(program_files / "inrX");
        ASSERT_EQ(setenv("ProgramFiles(x86)", program_files.c_str(), 1), 0);
        TestApp app;
        auto reply = read_with_answer(app, std::nullopt);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value(), Json(nullptr)) << "a cancelled dialog answers null";
        EXPECT_EQ(app.scripted.asked().at(0).request["startFolder"], c.start.string());
    }
    unsetenv("ProgramFiles(x86)");
    if (saved_home) setenv("HOME", saved_home->c_str(), 1);
    else unsetenv("HOME");
}

TEST(InrxImport, RefusesFilesItCannotReadWithTheTextOfEachStep) {
    TempFolder folder;
    const std::string full = fixture_sql();
    const std::string without_registrations =
        replaced(replaced(full, "TABLE KlasseReg ", "TABLE Registrering "), "INTO KlasseReg ", "INTO Registrering ");
    const std::string not_supported = "Filen er ikke en støttet inrX-database. Velg storage.db3 fra inrX.";
    enum class Made { nothing, text_file, database };
    struct Case {
        std::string name;
        Made made;
        std::string sql;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing", Made::nothing, "", "Kan ikke åpne databasen: unable to open database file"},
        {"text", Made::text_file, "", not_supported},
        {"no-participants", Made::database, "CREATE TABLE Klubb (Id INTEGER PRIMARY KEY, navn TEXT);", not_supported},
        {"no-gender", Made::database, replaced(full, "  gender TEXT, ", "  kjonn TEXT, "), not_supported},
        {"no-class-registrations", Made::database, without_registrations,
         "Kan ikke lese klasseopplysninger: no such table: KlasseReg"},
        {"integer-birth-year", Made::database, replaced(full, "foedselsaar TEXT", "foedselsaar INTEGER"),
         "Kolonnen Deltaker.foedselsaar i inrX-databasen har lagringstypen INTEGER, men TEXT var ventet."},
        {"real-exercise-code", Made::database,
         replaced(full, "(10,'Grovpistol','D-G','IX-G',7)", "(10,'Grovpistol','D-G','IX-G',7.5)"),
         "Kolonnen OvelseDef.lid i inrX-databasen har lagringstypen REAL, men INTEGER var ventet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / (c.name + ".db3");
        if (c.made == Made::text_file) std::ofstream(file) << "Dette er ingen database, bare tekst.\n";
        if (c.made == Made::database) build_database(file, c.sql);
        TestApp app;
        auto reply = read_with_answer(app, file);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.expected);
        if (c.made == Made::nothing) {
            EXPECT_FALSE(std::filesystem::exists(file)) << "the read must not create the file";
        }
    }
}

TEST(InrxImport, AnEmptyDatabaseAnswersAnEmptyList) {
    TempFolder folder;
    const auto file = folder.path() / "storage.db3";
    const std::string full = fixture_sql();
    build_database(file, full.substr(0, full.find("INSERT INTO")));
    TestApp app;
    auto reply = read_with_answer(app, file);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().dump(), R"({"people":[]})");
}

// The library is built with URI names on: without care, "file:storage.db3?mode=memory" would
// open an empty database in memory instead of the file of that name.
TEST(InrxImport, ANameBeginningWithFileIsThePlainFileOfThatName) {
    TempFolder folder;
    const std::string name = "file:storage.db3?mode=memory";
    build_database(folder.path() / name, fixture_sql());
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    TestApp app;
    auto reply = read_with_answer(app, std::filesystem::path(name));
    std::filesystem::current_path(before);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().at("people").size(), 5u);
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A FIFO or a folder is refused at once without waiting for a writer; the read never blocks.
TEST(InrxImport, OnlyARegularFileIsOpenedAndAFifoNeverHoldsTheRead) {
    TempFolder folder;
    const auto fifo = folder.path() / "storage.db3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "mappe.db3");
    for (const auto& chosen : {fifo, folder.path() / "mappe.db3"}) {
        SCOPED_TRACE(chosen.filename().string());
        auto reading = std::async(std::launch::async, [&] {
            TestApp app;
            return read_with_answer(app, chosen);
        });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Releases a read stuck in open, so that the test ends.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            FAIL() << "the read waited on the chosen file";
        }
        auto reply = reading.get();
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), "Kan ikke åpne databasen: unable to open database file");
    }
}

// A database whose person table is a view that never ends is stopped at the time limit.
TEST(InrxImport, AReadPastItsTimeLimitIsStoppedAndRefused) {
    TempFolder folder;
    const auto file = folder.path() / "storage.db3";
    build_database(file, R"SQL(
        CREATE TABLE Klubb (Id INTEGER PRIMARY KEY, navn TEXT, nsfId TEXT, sa2Id TEXT);
        INSERT INTO Klubb VALUES (1, 'Oslo PK', '', '');
        CREATE VIEW Deltaker AS WITH RECURSIVE r(Id) AS (SELECT 1 UNION ALL SELECT Id + 1 FROM r)
          SELECT Id, CAST(Id AS TEXT) AS nsfId, '' AS sa2Id, '' AS fnavn, '' AS enavn, '' AS foedselsaar, '' AS gender,
                 '' AS addresse, '' AS postkode, '' AS sted, '' AS epost, '' AS telefon, 1 AS KlubbId FROM r WHERE Id < 0;
        CREATE TABLE OvelseDef (Id INTEGER PRIMARY KEY, navn TEXT, sa2Id TEXT, inrxId TEXT, lid INTEGER);
        CREATE TABLE Klasse (Id INTEGER PRIMARY KEY, navn TEXT, sa2Id TEXT, inrxId TEXT);
        CREATE TABLE KlasseReg (DeltakerId INTEGER, OvelseDefId INTEGER, KlasseId INTEGER);)SQL");
    const auto started = std::chrono::steady_clock::now();
    auto reply = inrx::read_inrx_database(file, std::chrono::milliseconds(300));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Filen er ikke en støttet inrX-database. Velg storage.db3 fra inrX.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the read was not stopped";
}

// The read leaves the chosen file's folder as it found it, also for a database in WAL mode, and
// sees what a running inrX has committed to its write-ahead log.
TEST(InrxImport, TheReadLeavesNoFilesBesideTheDatabaseAndSeesItsLog) {
    struct Case {
        const char* name;
        bool writer_open;  // inrX still running, its last change only in the log
        std::size_t people;
    };
    for (const Case c : {Case{"closed in WAL mode", false, 5}, Case{"with a running writer", true, 6}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / "storage.db3";
        build_database(file, "PRAGMA journal_mode=WAL;" + fixture_sql());
        sqlite3* writer = nullptr;
        if (c.writer_open) {
            ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(writer,
                                   "PRAGMA wal_autocheckpoint=0;"
                                   "INSERT INTO Deltaker (Id, nsfId, sa2Id, fnavn, enavn, foedselsaar, gender, addresse, "
                                   "postkode, sted, epost, telefon, KlubbId) SELECT 9999, '99999', '', 'Logg', 'Leser', "
                                   "'1990', 'M', '', '', '', '', '', KlubbId FROM Deltaker LIMIT 1;",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        const auto before = names_in(folder.path());
        TestApp app;
        auto reply = read_with_answer(app, file);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value().at("people").size(), c.people);
        EXPECT_EQ(names_in(folder.path()), before);
        if (writer) sqlite3_close(writer);
    }
}

}  // namespace
}  // namespace qv::testing
