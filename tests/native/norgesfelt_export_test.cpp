// export_norgesfelt_xlsx through the real command table with scripted save dialogs: the
// workbook read back with xlrd, cancelling, targets that cannot be written, the checks before
// the dialog, the decoder's refusals, and templates that fail their checks. No failure leaves
// a file under the chosen name, nor a temporary file beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "norgesfelt_export/norgesfelt_export.hpp"
#include "support/test_app.hpp"
#include "support/xls_reader.hpp"
#include "xls/bytes.hpp"
#include "xls/workbook.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The start of each refusal text that the decoder test expects; a case then adds only its own
// detail after it.
const std::string decoder_prefix = "invalid args `export` for command `export_norgesfelt_xlsx`: ";

// A valid export with one result row, returned by value so a test can spoil one thing in it. As
// the rest stays valid, a refusal comes from that one change.
Json one_row_export() {
    return Json{{"eventDate", "14.06.2025"},
                {"eventNumber", "123456"},
                {"rows", Json::array({Json{{"exercise", "Fin"}, {"name", "Ola Nordmann"}, {"club", "Oslo PK"},
                                           {"points", 312}, {"innerHits", 41}, {"remark", ""}}})}};
}

// An answer that unexpectedly succeeds becomes a marked text instead of being asked for an error
// it does not hold, so a failed comparison prints what the command answered.
std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

// Directory iteration has no fixed order, so the names are sorted to compare with a written list.
// Every entry counts, so a temporary file left behind makes the comparison fail.
std::vector<std::string> entries_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds this fixture anew for each test, so the count of dialogs and the target folder
// start fresh and no test depends on another's order.
class NorgesfeltExportCommand : public ::testing::Test {
protected:
    // The dialog's answer must be scripted before the call, as the command asks while it runs; no
    // value plays a user who cancels. A refusal that comes before the dialog leaves the answer
    // unused, which the tests tell from `dialogs_asked`.
    Outcome export_with(const Json& data, std::optional<std::filesystem::path> chosen) {
        app.scripted.script({ScriptedAnswer{DialogKind::save, std::move(chosen), false}});
        return app.call("export_norgesfelt_xlsx", Json{{"export", data}});
    }
    // Counts over the whole test and not per call: two exports that reach the dialog and one
    // refused before it give 2.
    std::size_t dialogs_asked() const { return app.scripted.asked().size(); }

    TestApp app;
    // Holds the export's targets, apart from the app's own data, so a listing shows nothing but
    // what the test or the export put there.
    TempFolder folder{"norgesfelt-export"};
};

}  // namespace

// Follows one export from the page's values to the cells: the answer, the dialog's proposal, the
// template's layout and then every cell. The layout checks matter because filling rows must leave
// the template's fonts, widths and frozen heading as they were.
TEST_F(NorgesfeltExportCommand, WritesTheTemplateWithOneRowPerResult) {
    Json data = one_row_export();
    // A row given as an array of its six values is taken as well.
    data["rows"].push_back(Json::array({"Grov", "Åse Øvrebø", "Zoë 李 skytterlag", 298, 0, "DSQ · § 3"}));
    // The same name the dialog is expected to propose: the year of the event date 14.06.2025, then
    // the event number 123456.
    const auto target = folder.path() / "Norgesfelt 2025 123456.xls";
    auto answer = export_with(data, target);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // On success the command answers the path that was written, where cancelling answers null.
    EXPECT_EQ(answer.value(), target.string());

    const auto asked = app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    const Json dialog = to_json(asked[0]);
    EXPECT_EQ(dialog["proposedName"], "Norgesfelt 2025 123456.xls");
    EXPECT_EQ(dialog["filters"], Json::parse(R"([{"name":"Excel-fil","extensions":["xls"]}])"));
    EXPECT_EQ(entries_in(folder.path()), std::vector<std::string>{"Norgesfelt 2025 123456.xls"});

    // xlrd reads the file independently of the program's own xls code, so a mistake shared by that
    // code's writer and parser would still show here.
    const Json seen = read_with_xlrd(target);
    EXPECT_EQ(seen["codepage"], 1200);
    EXPECT_EQ(seen["datemode"], 0);
    EXPECT_EQ(seen["fonts"], Json::parse(R"(["Calibri","Cambria"])"));
    ASSERT_EQ(seen["sheets"].size(), 1u);
    const Json& sheet = seen["sheets"][0];
    EXPECT_EQ(sheet["name"], "Sheet1");
    // Eight widths for eight columns: the date, the event number and a row's six values.
    EXPECT_EQ(sheet["widths"], Json::parse("[3488,4512,6304,8352,10912,2720,3744,11680]"));
    EXPECT_EQ(sheet["defaultRowHeight"], 315);
    EXPECT_EQ(sheet["firstRowHeight"], 315);
    EXPECT_EQ(sheet["frozen"], true);
    EXPECT_EQ(sheet["frozenRows"], 1);
    EXPECT_EQ(sheet["frozenColumns"], 0);

    // Headings, texts and numbers are all expected to carry format 15. An empty remark is still a
    // text cell with an empty value, not a gap in the row.
    auto cell = [](const char* type, Json value) { return Json{{"value", std::move(value)}, {"type", type}, {"xf", 15}}; };
    Json heading = Json::array();
    for (auto text : norgesfelt_headings) heading.push_back(cell("text", std::string(text)));
    // The date and event number are given once in the export but repeated on every result row.
    // Points and hits must arrive as numbers, so 0 stays a number cell and does not become empty.
    const Json expected = Json::array({
        heading,
        Json::array({cell("text", "14.06.2025"), cell("text", "123456"), cell("text", "Fin"), cell("text", "Ola Nordmann"),
                     cell("text", "Oslo PK"), cell("number", 312.0), cell("number", 41.0), cell("text", "")}),
        Json::array({cell("text", "14.06.2025"), cell("text", "123456"), cell("text", "Grov"), cell("text", "Åse Øvrebø"),
                     cell("text", "Zoë 李 skytterlag"), cell("number", 298.0), cell("number", 0.0),
                     cell("text", "DSQ · § 3")}),
    });
    EXPECT_EQ(sheet["rows"], expected);
}

// Remarks with a character past U+FFFF in every row: the shared strings run over several
// CONTINUE records, and whichever way the records fall, xlrd reads every remark whole.
TEST_F(NorgesfeltExportCommand, RemarksWithEmojiAreReadWholeWhereverTheRecordsEnd) {
    for (const std::size_t row_count : {508u, 509u, 777u}) {
        SCOPED_TRACE(row_count);
        Json data = one_row_export();
        // The row from the base export is dropped, so the sheet holds exactly `row_count` results
        // and its heading.
        data["rows"] = Json::array();
        std::vector<std::string> remarks;
        for (std::size_t i = 0; i < row_count; ++i) {
            // A character past U+FFFF takes two 16-bit units in UTF-16, and a record that ends
            // between them could break it. Each remark has one such character plus `i % 5` more,
            // so row 0 has one and row 4 has five; the changing lengths shift where the records
            // end.
            std::string remark = "Blink \xF0\x9F\x8E\xAF " + std::to_string(i);
            for (std::size_t k = 0; k < i % 5; ++k) remark += "\xF0\x9F\x8E\xAF";
            remarks.push_back(remark);
            data["rows"].push_back(Json{{"exercise", "Fin"}, {"name", "Skytter " + std::to_string(i)}, {"club", "Oslo PK"},
                                        {"points", 300}, {"innerHits", 20}, {"remark", remark}});
        }
        const auto target = folder.path() / ("blink-" + std::to_string(row_count) + ".xls");
        auto answer = export_with(data, target);
        ASSERT_TRUE(answer.ok()) << answer.error();
        const Json seen = read_with_xlrd(target);
        const Json& rows = seen["sheets"][0]["rows"];
        // The size must hold before the loop indexes the rows, hence an assertion that stops the
        // test.
        ASSERT_EQ(rows.size(), row_count + 1);
        // Result `i` lies one row below its index because of the heading, and column 7 is the
        // remark. The message gives the row as a spreadsheet counts it: result 0 is row 2.
        for (std::size_t i = 0; i < row_count; ++i) ASSERT_EQ(rows[i + 1][7]["value"], remarks[i]) << "row " << i + 2;
    }
}

// A file exported to a place the user chose is made with the user's umask, as other programs
// would make it there.
TEST_F(NorgesfeltExportCommand, ReplacesAFileTheUserChoseToOverwriteWithTheUsersUmask) {
    const auto target = folder.path() / "resultater.xls";
    std::ofstream(target) << "old";
    // The old file is readable and writable by its owner alone, mode 0600. That differs from what
    // the umask below gives, so keeping the old file's mode would be noticed.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The umask belongs to the whole process. It is put back before the first assertion, since a
    // failing one returns at once and would leave 027 in force for later tests.
    const mode_t saved = umask(027);
    auto answer = export_with(one_row_export(), target);
    umask(saved);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(read_with_xlrd(target)["sheets"][0]["rows"].size(), 2u);
    EXPECT_EQ(entries_in(folder.path()), std::vector<std::string>{"resultater.xls"});
    struct stat written {};
    ASSERT_EQ(stat(target.c_str(), &written), 0);
    // A new file asks for 0666, and umask 027 takes away group write and all access for others,
    // which leaves 0640. The mask 0777 drops the file type bits from the mode.
    EXPECT_EQ(written.st_mode & 0777, 0640u);
}

// A name as long as a file name may be still leaves room for the temporary file beside it.
TEST_F(NorgesfeltExportCommand, TheLongestFileNameIsWritten) {
    // The length counts bytes: 11 for the first word and its space, 236 for the x's, 4 for the two
    // Norwegian letters in UTF-8 and 4 for the extension, 255 together. A temporary name made by
    // adding to this one would be too long for the file system.
    const std::string name = "Norgesfelt " + std::string(236, 'x') + "æø.xls";
    ASSERT_EQ(name.size(), 255u);
    auto answer = export_with(one_row_export(), folder.path() / name);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(entries_in(folder.path()), std::vector<std::string>{name});
}

// Cancelling is a success with null, not an error. The single dialog shows that the data passed
// its checks and that the user's answer ended the export.
TEST_F(NorgesfeltExportCommand, CancellingAnswersNullAndWritesNothing) {
    auto answer = export_with(one_row_export(), std::nullopt);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(dialogs_asked(), 1u);
    EXPECT_TRUE(entries_in(folder.path()).empty());
}

// Each target passes the data checks and is chosen in the dialog, so the failure comes from the
// file system, and its reason ends the message.
TEST_F(NorgesfeltExportCommand, ATargetThatCannotBeWrittenIsReportedAndLeavesNothing) {
    std::filesystem::create_directory(folder.path() / "en mappe.xls");
    // A plain file, used below as if it were a folder, which gives "Not a directory".
    std::ofstream(folder.path() / "fil") << "x";
    struct Case {
        std::filesystem::path target;
        std::string error;
    };
    std::vector<Case> cases = {
        {folder.path() / "mangler" / "Norgesfelt.xls", "Kunne ikke opprette Excel-filen: No such file or directory"},
        {folder.path() / "fil" / "Norgesfelt.xls", "Kunne ikke opprette Excel-filen: Not a directory"},
        {folder.path() / "en mappe.xls", "Kunne ikke opprette Excel-filen: Is a directory"},
    };
    // A folder without write access (the file system's permission check does not hold back root).
    std::filesystem::create_directory(folder.path() / "skrivebeskyttet");
    // Reading and entering stay allowed, so the test can still look inside and see that the folder
    // is empty.
    std::filesystem::permissions(folder.path() / "skrivebeskyttet", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (geteuid() != 0)
        cases.push_back({folder.path() / "skrivebeskyttet" / "Norgesfelt.xls", "Kunne ikke opprette Excel-filen: Permission denied"});
    for (const auto& c : cases) {
        EXPECT_EQ(rejection(export_with(one_row_export(), c.target)), c.error) << c.target;
        // The listing must equal what the test itself set up, so a half-written or temporary file
        // beside a failed target is caught in every case.
        EXPECT_EQ(entries_in(folder.path()), (std::vector<std::string>{"en mappe.xls", "fil", "skrivebeskyttet"})) << c.target;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "skrivebeskyttet"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "en mappe.xls"));
    }
}

// Data of the right shape but with unusable values: the user gets a Norwegian message, and gets it
// before choosing a file.
TEST_F(NorgesfeltExportCommand, ChecksRefuseBeforeTheDialog) {
    auto with = [](const char* key, Json value) {
        Json data = one_row_export();
        data[key] = std::move(value);
        return data;
    };
    // Changes one value of the first result, which the messages call "Rad 2" because the heading
    // is row 1.
    auto with_row = [](const char* key, Json value) {
        Json data = one_row_export();
        data["rows"][0][key] = std::move(value);
        return data;
    };
    const std::string bad_date = "Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ.";
    const std::string bad_number = "Oppgi et gyldig stevnenummer før eksport til Norgesfelt.";
    const std::string missing_text = "Rad 2 mangler øvelse, navn eller klubb.";
    const std::string bad_points = "Rad 2 har ugyldig poengsum eller innertreff. Bruk ikke-negative heltall.";
    struct Case {
        Json data;
        std::string error;
    };
    // The first row stays valid, so the check has to go on to the second, index 1, and name it
    // "Rad 3". Its name is an em space and a tab, which must count as blank although neither is a
    // plain space.
    Json second_row_blank = one_row_export();
    second_row_blank["rows"].push_back(second_row_blank["rows"][0]);
    second_row_blank["rows"][1]["name"] = "\u2003\t";
    // The dates fail in two ways: some have the wrong form, while 31.02.2025 and 29.02.2023 have
    // the right form but are not real days. A trailing space is not trimmed away, full-width
    // digits do not count as digits, and a no-break space alone does not make a club name.
    const std::vector<Case> cases = {
        {with("eventDate", "2025-06-14"), bad_date},
        {with("eventDate", "31.02.2025"), bad_date},
        {with("eventDate", "29.02.2023"), bad_date},
        {with("eventDate", "14.06.2025 "), bad_date},
        {with("eventDate", "140.6.2025"), bad_date},
        {with("eventDate", ""), bad_date},
        {with("eventNumber", "12a"), bad_number},
        {with("eventNumber", "1234567890123"), bad_number},
        {with("eventNumber", ""), bad_number},
        {with("eventNumber", "１２３"), bad_number},
        {with("rows", Json::array()), "Stevnet har ingen sluttførte resultater å eksportere."},
        {with_row("club", "   "), missing_text},
        {with_row("club", "\u00a0"), missing_text},
        {with_row("exercise", ""), missing_text},
        {second_row_blank, "Rad 3 mangler øvelse, navn eller klubb."},
        {with_row("points", 12.5), bad_points},
        {with_row("points", -1), bad_points},
        {with_row("innerHits", -0.5), bad_points},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(export_with(c.data, folder.path() / "x.xls")), c.error) << c.data.dump();
    // An answer was scripted for every case and none was used, which proves that the refusals come
    // before the dialog.
    EXPECT_EQ(dialogs_asked(), 0u);
    EXPECT_TRUE(entries_in(folder.path()).empty());
}

// The accepting side of the checks: minus zero is not negative, 7.0 is a whole number although
// given as a float, and day and month may have one digit.
TEST_F(NorgesfeltExportCommand, AcceptsMinusZeroSingleDigitDatesAndTheLargestSheet) {
    Json data = one_row_export();
    data["eventDate"] = "1.6.2025";
    data["rows"][0]["points"] = -0.0;
    data["rows"][0]["innerHits"] = 7.0;
    ASSERT_TRUE(export_with(data, folder.path() / "a.xls").ok());

    // 65,535 rows fill the sheet under its heading; one more is refused before the dialog.
    Json full = one_row_export();
    // A copy, not a reference, because the next line replaces the array it comes from.
    const Json row = full["rows"][0];
    full["rows"] = Json::array();
    for (int i = 0; i < 65535; ++i) full["rows"].push_back(row);
    auto answer = export_with(full, folder.path() / "full.xls");
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::ifstream file(folder.path() / "full.xls", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // The full sheet is read back with the program's own parser. Indexes start at 0, so row 65535
    // is the last of 65,536, and columns 3 and 5 are the name and the points.
    auto book = xls::Workbook::parse(bytes);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->used_row_count(0), 65536u);
    EXPECT_EQ(book->cell_text(0, 65535, 3), "Ola Nordmann");
    EXPECT_EQ(book->cell_text(0, 65535, 5), "312");

    full["rows"].push_back(row);
    EXPECT_EQ(rejection(export_with(full, folder.path() / "over.xls")), "Resultatlisten er for stor for XLS-formatet.");
    // The two accepted exports asked; the one with 65,536 results did not.
    EXPECT_EQ(dialogs_asked(), 2u);
}

// Wrong keys, types or lengths are refused while the arguments are decoded, before the value
// checks, and the message names the path to the fault. Elements count from 0 here, so "element 0"
// is the result that the value checks call "Rad 2".
TEST_F(NorgesfeltExportCommand, TheDecoderRefusesAnyOtherShape) {
    auto with = [](const char* key, Json value) {
        Json data = one_row_export();
        data[key] = std::move(value);
        return data;
    };
    // Replaces the first row as a whole, so that a row may also be an array or a text.
    auto with_row = [](Json row) {
        Json data = one_row_export();
        data["rows"][0] = std::move(row);
        return data;
    };
    Json without_rows = one_row_export();
    without_rows.erase("rows");
    Json row_without_remark = one_row_export()["rows"][0];
    row_without_remark.erase("remark");
    Json row_with_extra = one_row_export()["rows"][0];
    row_with_extra["class"] = "A";
    const std::string row_keys = "expected one of `exercise`, `name`, `club`, `points`, `innerHits`, `remark`";
    struct Case {
        Json data;
        std::string detail;
    };
    // A row may be an array, but the export itself may not. An array row needs all six values, and
    // a wrong one is reported by the field its place stands for: the fourth value, "312" as text,
    // is refused as `points`.
    const std::vector<Case> cases = {
        {with("note", "x"), "unknown field `note`, expected one of `eventDate`, `eventNumber`, `rows`"},
        {without_rows, "missing field `rows`"},
        {Json::array({"14.06.2025", "123456", Json::array()}), "invalid type: sequence, expected struct NorgesfeltExport"},
        {"tekst", "invalid type: string \"tekst\", expected struct NorgesfeltExport"},
        {with("eventNumber", 123456), "field `eventNumber`: invalid type: integer `123456`, expected a string"},
        {with("eventDate", nullptr), "field `eventDate`: invalid type: null, expected a string"},
        {with("rows", Json::object()), "field `rows`: invalid type: map, expected a sequence"},
        {with_row(row_with_extra), "field `rows`: element 0: unknown field `class`, " + row_keys},
        {with_row(row_without_remark), "field `rows`: element 0: missing field `remark`"},
        {with_row(Json::array({"Fin", "Ola", "Oslo PK", 312, 41})),
         "field `rows`: element 0: invalid length 5, expected struct NorgesfeltExportRow with 6 elements"},
        {with_row(Json::array({"Fin", "Ola", "Oslo PK", "312", 41, ""})),
         "field `rows`: element 0: field `points`: invalid type: string \"312\", expected f64"},
        {with_row(Json::array({"Fin", "Ola", "Oslo PK", 312, 41, nullptr})),
         "field `rows`: element 0: field `remark`: invalid type: null, expected a string"},
        {with_row("Fin"), "field `rows`: element 0: invalid type: string \"Fin\", expected struct NorgesfeltExportRow"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(export_with(c.data, folder.path() / "x.xls")), decoder_prefix + c.detail);
    // With no `export` key at all, the refusal still carries the same prefix.
    EXPECT_EQ(rejection(app.call("export_norgesfelt_xlsx", Json::object())), decoder_prefix + "command export_norgesfelt_xlsx missing required key export");
    EXPECT_EQ(dialogs_asked(), 0u);
    EXPECT_TRUE(entries_in(folder.path()).empty());
}

// Templates that fail their checks, made from the real one: the check runs after the dialog,
// and nothing is written.
TEST_F(NorgesfeltExportCommand, ATemplateThatFailsItsChecksIsRefused) {
    using namespace qv::xls;
    // Makes a template variant through the workbook's own setters and returns the bytes of the
    // finished file.
    auto edited = [](auto change) {
        auto book = Workbook::parse(embedded_norgesfelt_template());
        change(*book);
        return *book->write();
    };
    // Edits the workbook stream's records, then wraps them again.
    auto records_edited = [](auto change) {
        auto records = *split_records(*Workbook::parse(embedded_norgesfelt_template())->workbook_stream());
        change(records);
        std::string stream;
        for (const auto& r : records) stream += *record_bytes(r);
        return *write_compound_file({{"Workbook", stream}});
    };
    // Gives the first record of the type as an iterator into the caller's vector; an insertion
    // into that vector makes it invalid.
    auto find = [](std::vector<Record>& records, std::uint16_t type) {
        return std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.type == type; });
    };
    // Adds a second sheet entry that points at the same sheet data. The first six bytes are kept
    // and a new name follows; its length 8 is given explicitly because the text contains a zero
    // byte.
    const std::string two_sheets = records_edited([&](std::vector<Record>& records) {
        auto sheet = find(records, record::boundsheet);
        Record second = *sheet;
        second.data = second.data.substr(0, 6) + std::string("\x06\x00Sheet2", 8);
        // The new record pushes the sheet's data back by its 4-byte header and its 14 bytes of
        // data, so the stored position grows by 18. Both entries must get the new position, and
        // the first is changed before the insertion makes `sheet` invalid.
        const std::uint32_t moved = get_u32(sheet->data, 0) + 4 + static_cast<std::uint32_t>(second.data.size());
        set_u32(sheet->data, 0, moved);
        set_u32(second.data, 0, moved);
        records.insert(sheet + 1, second);
    });
    // A cell with a format but no value, at row index 1 and column 0, put in ahead of the first
    // `dbcell` record. It shows that the check looks for cells of any kind below the heading, not
    // just for values.
    const std::string blank_in_row_2 = records_edited([&](std::vector<Record>& records) {
        Record blank{record::blank, {}};
        put_u16(blank.data, 1);
        put_u16(blank.data, 0);
        put_u16(blank.data, 15);
        records.insert(find(records, record::dbcell), blank);
    });
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    // The setters take sheet, row, column and format, then the value, so 0, 0, 2 is cell C1. The
    // headings must match exactly: a changed word and an emptied last heading are both refused.
    const std::vector<Case> cases = {
        {"two sheets", two_sheets, "Norgesfelt-malen må ha ett ark."},
        {"C1 Øvelse", edited([](Workbook& b) { (void)b.set_text(0, 0, 2, 15, "Øvelse"); }),
         "Norgesfelt-malen har feil kolonneoverskrifter."},
        {"H1 empty", edited([](Workbook& b) { (void)b.set_text(0, 0, 7, 15, ""); }),
         "Norgesfelt-malen har feil kolonneoverskrifter."},
        {"a value in row 2", edited([](Workbook& b) { (void)b.set_number(0, 1, 5, 15, 1); }),
         "Norgesfelt-malen skal bare inneholde overskriftene i rad 1."},
        {"a blank cell in row 2", blank_in_row_2, "Norgesfelt-malen skal bare inneholde overskriftene i rad 1."},
        {"garbage", std::string(2048, '\x5a'), "Kunne ikke lese Norgesfelt-malen: ikke en OLE2-fil"},
    };
    // The test calls the export function directly, because that takes the template's bytes as an
    // argument. The data is valid, so what is refused is the template.
    auto data = decode_norgesfelt_export(one_row_export());
    ASSERT_TRUE(data.ok());
    for (const auto& c : cases) {
        app.scripted.script({ScriptedAnswer{DialogKind::save, folder.path() / "x.xls", false}});
        EXPECT_EQ(rejection(export_norgesfelt_workbook(app.scripted, *data, c.file)), c.error) << c.what;
        EXPECT_TRUE(entries_in(folder.path()).empty()) << c.what;
    }
    // One dialog for each case confirms that the template is checked after the user has chosen a
    // file.
    EXPECT_EQ(dialogs_asked(), cases.size());
}

// The text is one character over the limit of 32767. It passes the decoder and the checks and
// fails when its cell is filled: the second result is row 3 and the remark is the eighth column,
// hence H3. The chosen file must not appear.
TEST_F(NorgesfeltExportCommand, ATextTooLongForACellIsRefusedWhileFilling) {
    Json data = one_row_export();
    data["rows"].push_back(data["rows"][0]);
    data["rows"][1]["remark"] = std::string(32768, 'x');
    EXPECT_EQ(rejection(export_with(data, folder.path() / "x.xls")),
              "Kunne ikke fylle Norgesfelt-malen: teksten i celle H3 er lengre enn 32767 tegn");
    EXPECT_TRUE(entries_in(folder.path()).empty());
}
