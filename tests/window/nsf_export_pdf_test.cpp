// The NSF quick-pistol export in the real program: finalized results stored in the database,
// the export started from the page's report entry, the folder picked in the GTK folder
// chooser, and the files read back by independent tools: resultater.json parsed, the PDF's
// page size from pdfinfo and its text from pdftotext.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell_harness.hpp"
#include "local_store/schema.hpp"
#include "sqlite/sqlite.hpp"
#include "local_store/upsert.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Reads in binary mode so the bytes come back exactly as they lie on disk. A file that can't be
// opened gives an empty string rather than an error, so callers have to check for emptiness
// themselves.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The series values are stored as text, not numbers: {25, 24} becomes {"points": ["25", "24"]}.
Json points(std::vector<int> series) {
    Json texts = Json::array();
    for (int value : series) texts.push_back(std::to_string(value));
    return Json{{"points", texts}};
}

// Everything that ties a result to its athlete is built from the bare id: "1" gives "S-1" and the
// athleteKey "a-1", which is the localKey that athlete("1", ...) writes. The total is stored as
// passed and not summed from the series, so a caller wanting a consistent row has to do the sum.
Json stored_result(const std::string& id, const std::string& name, const std::string& exercise, const std::string& skill_class,
                   int total, std::vector<int> series, const std::string& status = "", const std::string& cause = "") {
    return Json{{"resultId", id}, {"eventId", "2026123"}, {"exercise", exercise}, {"name", name}, {"club", "Ås Pistolklubb"},
                {"id", "S-" + id}, {"status", status}, {"dsqCause", cause}, {"scoring", "points"}, {"values", points(series)},
                {"points", total}, {"zones", 0}, {"skillClass", skill_class}, {"athleteKey", "a-" + id}};
}

// The id has to be the one given to stored_result, or the result finds no athlete with its key. An
// empty person id is allowed and comes out of the export as a null personId.
Json athlete(const std::string& id, const std::string& first, const std::string& last, const std::string& person) {
    return Json{{"localKey", "a-" + id}, {"firstName", first}, {"lastName", last}, {"id", "S-" + id}, {"club", "Ås Pistolklubb"},
                {"nsfPersonId", person}, {"organizationId", "0d9e8f7a-2222-4b3c-8d4e-abcdefabcdef"}};
}

// A completed rapid-fire event with four results: two Grov A (one disqualified), one Grov B
// without an NSF person, one Fin A.
Status seed(const std::filesystem::path& database) {
    // SQLite creates a missing database file but not the folders above it, so the folder has to
    // exist before the database is set up.
    std::filesystem::create_directories(database.parent_path());
    if (auto made = init_local_database(database); !made) return made;
    auto connection = sqlite::Connection::open(database);
    if (!connection) return std::move(connection).take_error();
    const Json event = {{"id", "2026123"}, {"internalName", "Hurtig juni"}, {"externalName", "Vårstevne i hurtigpistol"},
                        {"courseTemplate", "hurtig"}, {"date", "14.06.2026"}, {"time", "10:00"}, {"organizer", "Ås Pistolklubb"},
                        {"place", "Åsmyra"}, {"responsible", "Per Ødegård"}, {"judges", "Liv Berg"}, {"completed", true},
                        {"completedAt", "2026-06-14T16:00:00.000Z"}};
    // The totals agree with the series where the result counts: Kari has five pairs of 25 + 24,
    // which is 245, and 23 + 23 on top gives 291. Ola keeps his twelve series of 20 but has a
    // total of 0, being disqualified. The Fin result is stored last although the export is
    // expected to list it first, so the order of the output can't simply be the order of storing.
    std::vector<std::pair<LocalTable, Json>> rows = {
        {LocalTable::events, event},
        {LocalTable::athletes, athlete("1", "Kari", "Nordmann", "5f1d7c0a-1111-4a2b-9c3d-0123456789ab")},
        {LocalTable::athletes, athlete("2", "Ola", "Ødegård", "6a2e8d1b-2222-4b3c-8d4e-123456789abc")},
        {LocalTable::athletes, athlete("3", "Åse", "Li", "")},
        {LocalTable::athletes, athlete("4", "Berit", "Fjell", "7b3f9e2c-3333-4c4d-9e5f-23456789abcd")},
        {LocalTable::results, stored_result("1", "Kari Nordmann", "Grov", "A", 291, {25, 24, 25, 24, 25, 24, 25, 24, 25, 24, 23, 23})},
        {LocalTable::results, stored_result("2", "Ola Ødegård", "Grov", "A", 0, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
                                            "DSQ", "Regel 8.4.2")},
        {LocalTable::results, stored_result("3", "Åse Li", "Grov", "B", 270, {23, 22, 23, 22, 23, 22, 23, 22, 23, 22, 22, 23})},
        {LocalTable::results, stored_result("4", "Berit Fjell", "Fin", "A", 288, {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24})},
    };
    // The first row that fails ends the seeding and its error goes back to the test, which then
    // stops before starting the program on half a data set.
    for (const auto& [table, record] : rows)
        if (auto written = upsert_local_row(*connection, table, record); !written) return written;
    return {};
}

// Picks `folder` in the first folder chooser that opens, from inside the main loop: the
// chooser is sent to the folder and answered once it shows it as the choice.
struct FolderPicker {
    // Has to stay the first member, since the tests build the picker as FolderPicker{chosen}.
    std::filesystem::path folder;
    // The owner and title are noted when the dialog is found, because after the answer the dialog
    // may be gone.
    GtkWindow* owner = nullptr;
    std::string title;
    // Null while the timer is still looking for a chooser; once set, the timer has moved on to
    // waiting for the folder to be selected.
    GtkWindow* dialog = nullptr;
    bool answered = false;
    guint source = 0;
    // The timer holds a bare pointer to this object, so a picker that never got to answer must
    // take its timer away with it. After an answer the timer has already ended itself, and
    // removing it a second time would make GLib complain about an unknown source.
    ~FolderPicker() {
        if (!answered && source) g_source_remove(source);
    }

    // GTK hands over a newly allocated name, or null while nothing is selected. Null counts as
    // "not yet", so the timer keeps polling, and the name is freed once compared.
    static bool chooses(GtkWindow* dialog, const std::filesystem::path& folder) {
        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool same = name && std::filesystem::path(name) == folder;
        g_free(name);
        return same;
    }
    // Call this before the script that opens the chooser, and leave the picker where it is in
    // memory until it has answered, since the timer is given its address. Each tick does one small
    // step and returns to the main loop, which lets GTK go on working between them.
    void start() {
        source = g_timeout_add(20, [](gpointer self) -> gboolean {
            auto* picker = static_cast<FolderPicker*>(self);
            if (!picker->dialog) {
                // The list belongs to the caller but the windows in it do not, so the list alone
                // is freed. Hidden choosers are passed over; if several were visible, the last one
                // in the list would be taken.
                GList* all = gtk_window_list_toplevels();
                for (GList* it = all; it; it = it->next)
                    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                        picker->dialog = GTK_WINDOW(it->data);
                g_list_free(all);
                if (!picker->dialog) return G_SOURCE_CONTINUE;
                picker->owner = gtk_window_get_transient_for(picker->dialog);
                // A window without a title gives null, which must not reach std::string.
                picker->title = gtk_window_get_title(picker->dialog) ? gtk_window_get_title(picker->dialog) : "";
                // The chooser loads a folder asynchronously, so the request is made once and the
                // answer is left to a later tick. Accepting at once could hand the program
                // whatever folder the chooser showed before.
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(picker->dialog), picker->folder.c_str());
                return G_SOURCE_CONTINUE;
            }
            if (!chooses(picker->dialog, picker->folder)) return G_SOURCE_CONTINUE;
            gtk_dialog_response(GTK_DIALOG(picker->dialog), GTK_RESPONSE_ACCEPT);
            picker->answered = true;
            return G_SOURCE_REMOVE;
        }, this);
    }
};

// Starts the export from the report entry. The closing panel's status line is added when
// the page has none, so the outcome can be read where the user reads it.
constexpr const char* export_from_report_entry = R"JS(
    await window.quorvalindeStateReady;
    document.documentElement.setAttribute('data-theme', theme);
    let line = document.getElementById('eventClosureStatus');
    if (!line) {
      line = document.createElement('p');
      line.id = 'eventClosureStatus';
      document.body.append(line);
    }
    const done = await window.stevneReportEvent('2026123', 'nsf-hurtig');
    return { done, status: line.textContent, sheetLeft: Boolean(document.getElementById('nsfHurtigPrint')),
             printMode: document.body.classList.contains('nsf-hurtig-printing') };)JS";

}  // namespace

// Runs the same export twice in one running program, once per theme, and holds both the page's own
// account of it and the files on disk against the four seeded results. What the first pass leaves
// behind in the page would therefore show up in the second.
TEST(NsfExportPdf, ExportFromTheReportEntryWritesTheListAndThePrintedResults) {
    // Declared before the program so that it is destroyed after it: the program runs on this home,
    // and the database has to be filled before it starts.
    TempHome home;
    ASSERT_TRUE(seed(home.data_folder() / "quorvalinde.db").ok());
    const auto chosen = home.path() / "Eksport";
    auto started = std::make_unique<ShellStart>(home);
    ASSERT_TRUE(wait_for_page(started->view("main")));
    // The sheet has no theme of its own; neither theme's page may show around it.
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // The second theme needs an empty folder again, or the export of the first would be
        // counted among its results below.
        std::filesystem::remove_all(chosen);
        std::filesystem::create_directories(chosen);
        FolderPicker picker{chosen};
        // The script does not return until the export is over, and the export waits for a folder,
        // so the picker has to be polling before the script is run.
        picker.start();
        // The script text uses a variable named theme without declaring it; the declaration is put
        // in front here.
        auto answer = run_page_script(started->view("main"), "const theme = '" + theme + "';" + export_from_report_entry,
                                      std::chrono::seconds(90));
        ASSERT_TRUE(answer.ok()) << answer.error();
        const Json outcome = Json::parse(*answer);
        ASSERT_TRUE(picker.answered);
        EXPECT_EQ(picker.title, "Velg mappe for NSF-eksport");
        EXPECT_NE(picker.owner, nullptr) << "the folder chooser has the calling window as owner";

        std::vector<std::filesystem::path> made;
        // Whatever the export left in the chosen folder is counted, so a working folder or a loose
        // file beside the finished one fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(chosen)) made.push_back(entry.path());
        ASSERT_EQ(made.size(), 1u) << "only the final folder is left; the page said " << *answer;
        const auto folder = made[0];
        // The digits differ from run to run, so the name is checked for its shape: groups of
        // eight, six and nine digits after the event id, with nothing before or after, as
        // regex_match takes the whole name.
        EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex(R"(NSF Hurtigpistol 2026123 \d{8}-\d{6}-\d{9})")))
            << folder;
        EXPECT_EQ(outcome["done"], true) << *answer;
        EXPECT_EQ(outcome["status"], "JSON og PDF er lagret i " + folder.string() +
                                         ". 1 JSON-post mangler NSF-opplysninger og må kontrolleres før innsending.");
        // The sheet and the body class exist for printing. Both have to be gone afterwards, or the
        // page would stay in its print look for the user and for the next pass.
        EXPECT_EQ(outcome["sheetLeft"], false);
        EXPECT_EQ(outcome["printMode"], false);

        // The disqualified row has no record; Åse Li has no NSF person id and is counted above.
        const std::string json_text = read_file(folder / "resultater.json");
        // Has to stop the test here, since back() on an empty string is undefined.
        ASSERT_FALSE(json_text.empty());
        EXPECT_EQ(json_text.back(), '\n');
        const Json records = Json::parse(json_text);
        ASSERT_EQ(records.size(), 3u) << json_text;
        std::vector<std::string> rows;
        // Each record is folded into one string so that order and content are compared together.
        // Score and person id go through dump(), which keeps their JSON type visible: a number
        // reads 288 while a string would read "288" with its quotes, and a missing person reads
        // null.
        for (const auto& record : records)
            rows.push_back(record["disciplineName"].get<std::string>() + "/" + record["className"].get<std::string>() + "/" +
                           std::to_string(record["position"].get<int>()) + "/" + record["firstName"].get<std::string>() + "/" +
                           record["score"].dump() + "/" + record["personId"].dump());
        // Positions start again at 1 in each exercise and class. Grov A has two stored results but
        // a single record, because the disqualified one is left out.
        EXPECT_EQ(rows, (std::vector<std::string>{
                            "Hurtig Fin/A/1/Berit/288/\"7b3f9e2c-3333-4c4d-9e5f-23456789abcd\"",
                            "Hurtig Grov/A/1/Kari/291/\"5f1d7c0a-1111-4a2b-9c3d-0123456789ab\"",
                            "Hurtig Grov/B/1/Åse/270/null",
                        }));

        const auto pdf = folder / "resultatliste.pdf";
        const std::string info = tool_output({"pdfinfo", pdf.string()});
        std::smatch size;
        ASSERT_TRUE(std::regex_search(info, size, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)"))) << info;
        // A4 lying down is 297 x 210 mm, and 297 / 25.4 * 72 gives 841.89 points. One point of
        // slack allows for rounding to whole points.
        EXPECT_NEAR(std::stod(size[1]), 841.89, 1.0) << info;
        EXPECT_NEAR(std::stod(size[2]), 595.28, 1.0) << info;
        // The line break in the pattern keeps 1 from also matching 10 or 12 pages.
        EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+1\n)"))) << info;

        // With -layout the columns of a table row stay on one text line, which the row patterns
        // below depend on. The heading's "4 starter" includes the disqualified athlete, who is in
        // the printed list although not in the JSON.
        const std::string text = tool_output({"pdftotext", "-layout", pdf.string(), "-"});
        for (const char* expected : {"OFFISIELL RESULTATLISTE", "Vårstevne i hurtigpistol",
                                     "25m Hurtigpistol · Stevnenummer 2026123 · 14.06.2026 · 10:00 · 4 starter", "Stevneleder",
                                     "Per Ødegård", "Fin · Klasse A", "Grov · Klasse A", "Grov · Klasse B", "Kari Nordmann",
                                     "Ola Ødegård", "Regel 8.4.2", "Åse Li", "Berit Fjell"}) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        }
        // Result rows: place, name, club, the twelve series, inner tens and sum on one line.
        const std::vector<std::string> row_patterns = {
            R"(1\s+Kari Nordmann\s+Ås Pistolklubb\s+25\s+24\s+25\s+24\s+25\s+24\s+25\s+24\s+25\s+24\s+23\s+23\s+-\s+291)",
            R"(-\s+Ola Ødegård\s+Ås Pistolklubb(\s+20){12}\s+-\s+DSQ)",
            R"(1\s+Åse Li\s+Ås Pistolklubb\s+23\s+22.*\s+-\s+270)",
            R"(1\s+Berit Fjell\s+Ås Pistolklubb(\s+24){12}\s+-\s+288)",
        };
        // Column gaps vary with the layout, hence \s+ between the cells. Ola's row shows how a
        // disqualification prints: a dash for the place and DSQ for the sum, with his twelve
        // series still shown.
        for (const auto& pattern : row_patterns) EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << "\n" << text;
        // Only the sheet is printed: nothing of the page around it.
        EXPECT_EQ(text.find("Påmelding"), std::string::npos) << text;

        if (auto shots = requested_screenshot_folder()) {
            const auto out = tool_output({"pdftoppm", "-png", "-r", "110", pdf.string(),
                                          (*shots / ("nsf-hurtig-resultatliste-" + theme)).string()});
            // Searching backwards from position 0 can match at the very start alone, so this asks
            // whether the output begins with "error:".
            EXPECT_EQ(out.rfind("error:", 0), std::string::npos) << out;
        }
    }
}

namespace {

// A completed event with sections of many sizes over several pages (one of them longer than a
// page), so that page ends fall at every kind of place in the list.
Status seed_many_sections(const std::filesystem::path& database) {
    std::filesystem::create_directories(database.parent_path());
    if (auto made = init_local_database(database); !made) return made;
    auto connection = sqlite::Connection::open(database);
    if (!connection) return std::move(connection).take_error();
    // No athletes are stored for this event; the results carry the names that the printed rows are
    // recognised by.
    const Json event = {{"id", "2026123"}, {"internalName", "Hurtig juni"}, {"externalName", "Vårstevne i hurtigpistol"},
                        {"courseTemplate", "hurtig"}, {"date", "14.06.2026"}, {"time", "10:00"}, {"completed", true},
                        {"completedAt", "2026-06-14T16:00:00.000Z"}};
    if (auto written = upsert_local_row(*connection, LocalTable::events, event); !written) return written;
    const std::vector<std::string> exercises = {"Fin", "Grov", "Militær", "Revolver"};
    const std::vector<std::string> classes = {"A", "B", "C", "D", "V55"};
    // One size for each pair of exercise and class, 4 x 5 = 20, adding up to 165 results. Entry
    // 11, the section of 30, falls on exercises[11 / 5] and classes[11 % 5], which is Militær B. A
    // twenty-first size would index past the exercises.
    const std::vector<int> sizes = {9, 4, 13, 2, 7, 11, 5, 1, 12, 6, 3, 30, 8, 10, 2, 14, 3, 9, 5, 11};
    // Counts on across the sections, because results sharing an id would overwrite one another
    // when upserted.
    int next = 0;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        for (int r = 0; r < sizes[s]; ++r) {
            const std::string id = std::to_string(++next);
            const Json result = stored_result(id, "Skytter " + id, exercises[s / classes.size()], classes[s % classes.size()],
                                              200 + r, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20 + r});
            if (auto written = upsert_local_row(*connection, LocalTable::results, result); !written) return written;
        }
    }
    return {};
}

}  // namespace

// Printed on many pages, no section title stands at the foot of a page without its rows: the
// last line of every page is a result row.
TEST(NsfExportPdf, NoSectionTitleIsLeftAloneAtTheFootOfAPage) {
    TempHome home;
    ASSERT_TRUE(seed_many_sections(home.data_folder() / "quorvalinde.db").ok());
    const auto chosen = home.path() / "Eksport";
    std::filesystem::create_directories(chosen);
    auto started = std::make_unique<ShellStart>(home);
    ASSERT_TRUE(wait_for_page(started->view("main")));
    FolderPicker picker{chosen};
    picker.start();
    auto answer = run_page_script(started->view("main"), "const theme = 'light';" + std::string(export_from_report_entry),
                                  std::chrono::seconds(120));
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(Json::parse(*answer)["done"], true) << *answer;
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(chosen)) made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    const auto pdf = made[0] / "resultatliste.pdf";

    const std::string text = tool_output({"pdftotext", "-layout", pdf.string(), "-"});
    std::vector<std::string> pages;
    // pdftotext ends each page with a form feed. "a\fb\f" gives the pages "a" and "b" and no empty
    // third one, since the start then stands at the end of the text. Without a closing form feed,
    // min() turns npos into the text's length and the rest becomes the last page.
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\f', from), text.size());
        pages.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    // With fewer pages there would be too few page ends for the check to mean much.
    ASSERT_GE(pages.size(), 4u) << text;
    // A result row starts with its place and then the seeded name, as in "3  Skytter 12"; a
    // section title or column head does not match.
    const std::regex row(R"(^\s*\d+\s+Skytter \d+)");
    int titles = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<std::string> lines;
        std::istringstream in(pages[p]);
        // Blank lines are dropped so that back() is the last line with print on it, not the
        // spacing under it.
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        if (lines.empty()) continue;
        for (const auto& line : lines) titles += line.find(" · Klasse ") != std::string::npos ? 1 : 0;
        EXPECT_TRUE(std::regex_search(lines.back(), row)) << "page " << p + 1 << " ends with: " << lines.back() << "\n" << pages[p];
    }
    // There are 20 sections, so at least 20 titles must have been seen. Otherwise the check above
    // could pass simply because titles were missing or worded differently.
    EXPECT_GE(titles, 20) << text;
}
