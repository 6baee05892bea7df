// The NSF quick-pistol export through the real command table: the folder dialog, the two
// files in the final folder, and every failure leaving nothing under a final name. The web
// view's printing is played by a window double that writes a file where the PDF goes and
// answers as told.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "nsf_export/export_folder.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Turns either outcome into text, so a call that wrongly succeeds shows its reply in the failed
// comparison and the test does not stop on a missing error.
std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

// Gives the bytes unchanged. A file that cannot be opened reads as an empty string, the same as an
// empty one.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The directory iterator promises no order, so the names are sorted to compare with a fixed list.
// Names that start with a dot are listed too, so a leftover working folder would show.
std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The calling window: printing writes a partial file where the PDF goes, as a web view may
// before it fails, then answers the scripted outcome.
class PrintingWindow : public RecordingWindow {
public:
    // cannot_start fails the call itself, before any file exists. The other four start the print
    // and differ in what the channel delivers, with no_answer delivering nothing.
    enum class Answer { done, failed, unfinished, no_answer, cannot_start };
    PrintingWindow() : RecordingWindow("main", true) {}

    Answer answer = Answer::done;
    std::string failure_text;
    std::vector<PdfRequest> requests;

    Result<OneSlotReceiver<PrintOutcome>> print_to_pdf(const PdfRequest& request) override {
        // Recorded before the cannot_start return, so a refused start still counts as one request.
        requests.push_back(request);
        if (answer == Answer::cannot_start) return error("Utskriften kunne ikke startes.");
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // an answer is sent. Every answer but done leaves only "%PDF-", which gives the failure
        // tests something to find if the export does not tidy up.
        std::ofstream(request.file, std::ios::binary) << (answer == Answer::done ? "%PDF-1.4 resultatliste" : "%PDF-");
        auto [sender, receiver] = make_one_slot_channel<PrintOutcome>();
        if (answer == Answer::done) sender.send({PrintOutcome::Kind::done, {}});
        if (answer == Answer::failed) sender.send({PrintOutcome::Kind::failed, failure_text});
        if (answer == Answer::unfinished) sender.send({PrintOutcome::Kind::unfinished, {}});
        // A structured binding is not moved on return by itself, so the move is spelled out.
        return std::move(receiver);  // no_answer: the sender goes without a message
    }
};

// Points XDG_STATE_HOME at a folder of the test while it lives, so that the notes of running
// exports are kept there.
struct StateHomeHere {
    TempFolder folder{"quorvalinde-state"};
    // Empty when the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty string.
    std::optional<std::string> saved;
    StateHomeHere() {
        // The value is copied at once, since the setenv below may invalidate the pointer from
        // getenv.
        if (const char* value = std::getenv("XDG_STATE_HOME")) saved = value;
        setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
    }
    // This body runs before the members are destroyed, so the variable stops naming the folder
    // before the folder object goes.
    ~StateHomeHere() {
        if (saved) setenv("XDG_STATE_HOME", saved->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
    }
    std::filesystem::path notes() const { return folder.path() / "no.quorvalinde.test" / "nsf-exports"; }
};

// Member order matters: state comes first, so XDG_STATE_HOME points at the test's folder before
// the app is built and until after it is destroyed.
struct ExportFixture {
    StateHomeHere state;
    TestApp app;
    PrintingWindow window;
    TempFolder chosen{"quorvalinde-nsf"};

    // Queues one folder answer and then makes one call, so it can be used several times on one
    // fixture. Leaving out the folder means the chosen one, not a cancelled dialog.
    Outcome run(const Json& results, const std::string& event_number = "2026001",
                std::optional<std::filesystem::path> folder = std::nullopt) {
        app.scripted.script({{DialogKind::folder, folder ? *folder : chosen.path()}});
        return app.call("export_hurtig_nsf", {{"eventNumber", event_number}, {"results", results}}, &window);
    }
};

// Group 1 is the number part and group 2 the timestamp: "NSF Hurtigpistol 12345
// 20260614-101502-000000042" gives "12345" and "20260614-101502-000000042".
const std::regex final_folder_name(R"(NSF Hurtigpistol (.*) (\d{8}-\d{6}-\d{9}))");

// The order of these assignments is the member order that the export test expects in the file. The
// score is passed as Json, so 291 stays an integer and 288.5 a fraction, and two members are null
// to show that nulls are written out.
Json record(const std::string& first_name, int position, const Json& score) {
    Json r = Json::object();
    r["personId"] = "5f1d7c0a-1111-4a2b-9c3d-0123456789ab";
    r["organizationId"] = nullptr;
    r["disciplineId"] = "2fce2bdb-831c-4ac4-b092-0015cdf1b947";
    r["classId"] = "58d3b4b2-00fc-440f-afd2-5467a1bc0540";
    r["position"] = position;
    r["rankingScore"] = nullptr;
    r["score"] = score;
    r["firstName"] = first_name;
    r["lastName"] = "Ødegård";
    r["organizationName"] = "Ås Pistolklubb";
    r["disciplineName"] = "Hurtig Grov";
    r["className"] = "A";
    return r;
}

}  // namespace

TEST(NsfExport, CancelledFolderDialogAnswersNullAndWritesNothing) {
    ExportFixture fx;
    fx.app.scripted.script({{DialogKind::folder, std::nullopt}});
    // Called directly, because the fixture's run() would script a chosen folder.
    auto reply = fx.app.call("export_hurtig_nsf", {{"eventNumber", "1"}, {"results", Json::array()}}, &fx.window);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), Json(nullptr));
    EXPECT_TRUE(entries_of(fx.chosen.path()).empty());
    EXPECT_TRUE(fx.window.requests.empty());
    const auto asked = fx.app.scripted.asked();
    // Stops here on a wrong count, since the lines below index the first entry.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::folder);
    EXPECT_EQ(asked[0].title, "Velg mappe for NSF-eksport");
    // The owner is the label of the window passed as the caller, not a fixed name in the dialog.
    EXPECT_EQ(asked[0].request["owner"], Json("main"));
}

TEST(NsfExport, ChosenFolderGetsTheFinalFolderWithBothFiles) {
    ExportFixture fx;
    const Json results = Json::array({record("Kari", 1, 291), record("Ola", 2, 288.5)});
    // The slash and the space are dropped from the number, so the folder name carries 12345.
    auto reply = fx.run(results, "12/34 5");
    ASSERT_TRUE(reply.ok()) << reply.error();
    const std::filesystem::path folder = reply.value().get<std::string>();
    EXPECT_EQ(folder.parent_path(), fx.chosen.path());
    std::smatch name;
    const std::string base = folder.filename().string();
    ASSERT_TRUE(std::regex_match(base, name, final_folder_name)) << base;
    EXPECT_EQ(name[1], "12345");
    // Only the final folder is left: the working folder became it.
    EXPECT_EQ(entries_of(fx.chosen.path()), std::vector<std::string>{base});
    // In sorted order "resultater.json" comes first, as the names part at "e" and "l" after
    // "resultat".
    EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"resultater.json", "resultatliste.pdf"}));

    // The list as sent, members in the order received, two spaces per level, a final line feed.
    const std::string text = read_file(folder / "resultater.json");
    // This expectation is built with the same dump call style, so the literal start checked next
    // pins the line breaks and the indentation on its own: 2 + 4 + 4 + 10 + 2 = 22 characters.
    EXPECT_EQ(text, results.dump(2) + "\n");
    EXPECT_EQ(text.substr(0, 22), "[\n  {\n    \"personId\": ");
    const Json parsed = Json::parse(text);
    EXPECT_EQ(parsed, results);
    std::vector<std::string> keys;
    // Walks the parsed members in file order, which equality of the values alone would not spell
    // out.
    for (const auto& [key, value] : parsed[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"personId", "organizationId", "disciplineId", "classId", "position",
                                              "rankingScore", "score", "firstName", "lastName", "organizationName",
                                              "disciplineName", "className"}));
    EXPECT_EQ(read_file(folder / "resultatliste.pdf"), "%PDF-1.4 resultatliste");

    // The calling window printed into the hidden working folder, A4 landscape with backgrounds.
    ASSERT_EQ(fx.window.requests.size(), 1u);
    const PdfRequest& printed = fx.window.requests[0];
    EXPECT_EQ(printed.file.filename(), "resultatliste.pdf");
    // The working and the final folder share one timestamp, so group 2 of the final name predicts
    // the hidden name. That path is only compared as text, since the folder has been renamed by
    // now.
    EXPECT_EQ(printed.file.parent_path().filename().string(), ".quorvalinde-" + std::string(name[2]));
    EXPECT_TRUE(printed.landscape);
    EXPECT_TRUE(printed.backgrounds);
    // 210 mm / 25.4 is 8.2677 inches and 297 mm / 25.4 is 11.6929. The sheet is given upright and
    // the landscape flag turns it, so width stays the short side.
    EXPECT_DOUBLE_EQ(printed.paper_width_inches, 8.267716535433072);
    EXPECT_DOUBLE_EQ(printed.paper_height_inches, 11.692913385826772);

    // The note that named the working folder while it was written is gone with it.
    ASSERT_TRUE(std::filesystem::is_directory(fx.state.notes()));
    EXPECT_TRUE(entries_of(fx.state.notes()).empty());
}

TEST(NsfExport, EmptyListIsAnEmptyArrayAndEachExportGetsItsOwnFolder) {
    ExportFixture fx;
    auto first = fx.run(Json::array());
    auto second = fx.run(Json::array());
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    // Both calls use the same event number and folder, so only the timestamp part can keep the
    // names apart.
    EXPECT_NE(first.value(), second.value());
    for (const auto& reply : {first, second}) {
        const std::filesystem::path folder = reply.value().get<std::string>();
        EXPECT_EQ(read_file(folder / "resultater.json"), "[]\n");
    }
    // Exactly the two final folders, so neither run left its working folder.
    EXPECT_EQ(entries_of(fx.chosen.path()).size(), 2u);
}

TEST(NsfExport, NumberPartKeepsOnlyLettersDigitsAndDashes) {
    struct Case {
        std::string number, part;
    };
    // Sixty digits are cut to 50, while the 42 characters of the local id pass whole. Letters
    // means ASCII letters: "Åsen\2026" with a line feed loses the Å, the backslash and the line
    // feed and becomes "sen2026". An empty number stays empty and is not an error.
    const std::vector<Case> cases = {
        {"12/34 5", "12345"},
        {std::string(60, '7'), std::string(50, '7')},
        {"lokal-3f2a9c1e-7b4d-4e8f-9a0b-1c2d3e4f5a6b", "lokal-3f2a9c1e-7b4d-4e8f-9a0b-1c2d3e4f5a6b"},
        {"../../etc/passwd", "etcpasswd"},
        {"Åsen\\2026\n", "sen2026"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(folder_number_part(c.number), c.part);
    }
    // Through the command the dangerous number stays inside the chosen folder.
    ExportFixture fx;
    auto reply = fx.run(Json::array(), "../../x y");
    ASSERT_TRUE(reply.ok()) << reply.error();
    const std::filesystem::path folder = reply.value().get<std::string>();
    EXPECT_EQ(folder.parent_path(), fx.chosen.path());
    // rfind with position 0 can match only at the start, so this is a prefix test: the dots,
    // slashes and space of "../../x y" are gone and "xy" is left.
    EXPECT_EQ(folder.filename().string().rfind("NSF Hurtigpistol xy ", 0), 0u) << folder;
}

TEST(NsfExport, TimestampIsLocalTimeWithNineDigitFraction) {
    const char* before = getenv("TZ");
    // Copied before TZ is changed. Afterwards the old pointer is only tested for null, to choose
    // between restoring and unsetting.
    const std::string saved = before ? before : "";
    setenv("TZ", "Europe/Oslo", 1);
    // Makes the C library read the new TZ before any local time is worked out.
    tzset();
    using namespace std::chrono;
    // 2026-06-14 08:15:02 UTC is 10:15:02 in Oslo (summer time); 2026-01-05 23:30:00 UTC is past midnight.
    const auto summer = system_clock::time_point(seconds(1781424902)) + nanoseconds(42);
    // The largest fraction must not round up into the next second. Oslo is one hour ahead in
    // winter, so 23:30 on 5 January becomes 00:30 on the 6th and the date has to follow local
    // time.
    const auto winter = system_clock::time_point(seconds(1767655800)) + nanoseconds(999999999);
    EXPECT_EQ(export_timestamp(summer), "20260614-101502-000000042");
    EXPECT_EQ(export_timestamp(winter), "20260106-003000-999999999");
    if (before) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Without this second call later tests in the process could still run on Oslo time.
    tzset();
}

TEST(NsfExport, EveryFailureAnswersItsTextAndLeavesNoFolderBehind) {
    using Answer = PrintingWindow::Answer;
    struct Case {
        const char* name;
        Answer answer;
        std::string failure_text;
        std::string expected;
    };
    // Only the failed answer carries its own text to the reply. The unfinished and unanswered
    // prints get fixed texts from the export, and a refused start passes on the window's error.
    const std::vector<Case> cases = {
        {"the web view's error", Answer::failed, "Skriveren er ikke tilgjengelig", "Skriveren er ikke tilgjengelig"},
        {"finished without success", Answer::unfinished, "", "PDF-en kunne ikke opprettes."},
        {"no answer", Answer::no_answer, "", "Kunne ikke fullføre PDF-utskriften."},
        {"printing cannot start", Answer::cannot_start, "", "Utskriften kunne ikke startes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the empty folder and the single request below belong to
        // that case alone.
        ExportFixture fx;
        fx.window.answer = c.answer;
        fx.window.failure_text = c.failure_text;
        EXPECT_EQ(rejection(fx.run(Json::array({record("Kari", 1, 291)}))), c.expected);
        // One request shows that the export got as far as printing, so the failure tested is the
        // print and not an earlier step.
        EXPECT_EQ(fx.window.requests.size(), 1u);
        EXPECT_TRUE(entries_of(fx.chosen.path()).empty()) << "left behind: " << entries_of(fx.chosen.path()).size();
    }
}

TEST(NsfExport, UnwritableFolderAnswersTheSystemsMessage) {
    ExportFixture fx;
    // A plain file offered as the folder: nothing can be created beneath it. The second case shows
    // that a missing folder is reported and not created.
    const auto file = fx.chosen.path() / "ikke-en-mappe";
    std::ofstream(file) << "x";
    struct Case {
        std::filesystem::path folder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {file, "Not a directory"},
        {fx.chosen.path() / "finnes-ikke", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(rejection(fx.run(Json::array(), "1", c.folder)), c.expected);
    }
    // Both cases fail before the window is asked to print.
    EXPECT_TRUE(fx.window.requests.empty());
    EXPECT_EQ(entries_of(fx.chosen.path()), std::vector<std::string>{"ikke-en-mappe"});
}

// An empty folder that already has the final name is never replaced by the rename (a plain
// rename would replace it); the working folder and its files are removed again.
TEST(NsfExport, FinalNameAlreadyTakenIsNeverReplaced) {
    TempFolder chosen{"quorvalinde-nsf"};
    // One fixed time goes to create(), so the test can work out both folder names for itself.
    const auto when = std::chrono::system_clock::now();
    std::filesystem::path target;
    std::filesystem::path working;
    {
        auto folder = ExportFolder::create(chosen.path(), "77", when);
        ASSERT_TRUE(folder.ok()) << folder.error();
        target = folder->target();
        working = folder->working();
        EXPECT_EQ(target.filename().string(), "NSF Hurtigpistol 77 " + export_timestamp(when));
        EXPECT_EQ(working.filename().string(), ".quorvalinde-" + export_timestamp(when));
        // Takes the final name after create() has succeeded, so the clash is first met by the
        // move.
        std::filesystem::create_directory(target);
        ASSERT_TRUE(folder->write_file(hurtig_results_file, "[]\n").ok());
        ASSERT_TRUE(folder->write_file(hurtig_list_file, "%PDF-").ok());
        // A file is created only if its name is free, so a second write to the same name fails and
        // does not overwrite.
        EXPECT_EQ(folder->write_file(hurtig_list_file, "again").error(), "File exists");
        EXPECT_EQ(folder->move_into_place().error(), "File exists");
    }  // the folder goes: what it wrote goes with it
    EXPECT_FALSE(std::filesystem::exists(working));
    // Still empty, so the files were not moved into the folder that held the name either.
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(entries_of(chosen.path()), std::vector<std::string>{target.filename().string()});
}
