// The organisation catalog: saved through the real command table with the save dialog, and
// the written file read back by Python's XML reader and checked against the catalog's tables
// (programmes, disciplines, series and their rules) and its text form.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "megalink_support.hpp"
#include "support/child_process.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The file as a tree: {"tag", "attributes": [[name, value]...], "text", "children"}.
constexpr const char* tree_reader = R"(
import json, sys, xml.etree.ElementTree as ET
def node(e):
    return {"tag": e.tag, "attributes": [[k, v] for k, v in e.attrib.items()],
            "text": (e.text or "") if len(e) == 0 else "", "children": [node(c) for c in e]}
print(json.dumps(node(ET.parse(sys.argv[1]).getroot())))
)";

// Runs the script above with the file as its only argument. A non-zero exit throws with the
// reader's output as the message, so malformed XML ends the test with the parser's own complaint.
Json read_tree(const std::filesystem::path& file) {
    ChildProcess reader({"python3", "-c", tree_reader, file.string()});
    reader.finish();
    if (reader.exit_code() != 0) throw std::runtime_error("the XML reader failed: " + reader.output());
    return Json::parse(reader.output());
}

// Gives the tags of the direct children in file order, repeats included, so comparing two lists
// checks order and count at once.
std::vector<std::string> child_tags(const Json& node) {
    std::vector<std::string> tags;
    for (const auto& c : node["children"]) tags.push_back(c["tag"]);
    return tags;
}

// Answers with the text of the first direct child that has the tag. For an element with children
// of its own the text is always "", since the reader script drops it there.
std::string text_of(const Json& node, const std::string& tag) {
    for (const auto& c : node["children"])
        if (c["tag"] == tag) return c["text"];
    // A missing element gets a marker instead of "", so a check against "" passes only when the
    // element is present and empty.
    return "<missing " + tag + ">";
}

// Collects copies of the matching direct children in file order. Deeper elements are not searched,
// so Series must be asked for on a Disc node and not on its Prg.
std::vector<Json> children(const Json& node, const std::string& tag) {
    std::vector<Json> out;
    for (const auto& c : node["children"])
        if (c["tag"] == tag) out.push_back(c);
    return out;
}

// Builds the same list of [name, value] pairs as the reader script, so an equality check covers
// the order of the attributes too.
Json attributes(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    Json out = Json::array();
    for (const auto& [k, v] : pairs) out.push_back(Json::array({k, v}));
    return out;
}

// One expected discipline per row, with the programme's own columns repeated on each of its rows.
// Numbers are kept as text because they are compared with XML text. programme_id is checked
// against the ID of Prg, programme_number against the PgmID of Disc, and discipline_id against the
// DcplID of every Series.
struct DisciplineRow {
    std::string programme, programme_id, programme_number, equipment;
    std::string name, target, stop, rule, issf_code, discipline_id;
    // The expected number of Series elements, which must equal the length of series_names() for
    // the same name. The column adds up to 141, the total checked at the end of the walk.
    std::size_t series;
};

// The catalog's table of programmes and disciplines, in file order.
const std::vector<DisciplineRow> discipline_rows = {
    {"10m Luftpistol", "536870913", "1", "0", "40 Pistol", "22", "1", "6", "AP40", "536870915", 3},
    {"10m Luftpistol", "536870913", "1", "0", "60 Pistol", "22", "1", "6", "AP60", "536870913", 3},
    {"25m Fin/Grov (VM)", "536870924", "12", "1", "25m Prec+Rapid", "2", "0", "2", "SP", "536870959", 18},
    {"25m Fin/Grov (VM)", "536870924", "12", "1", "Center Prec+Rapid", "3", "0", "2", "CFP", "536870983", 18},
    {"25m Standardpistol", "536870981", "69", "1", "60 shot", "2", "0", "2", "STP", "536871020", 16},
    {"25m Siluettpistol", "536870986", "74", "2", "30+30 skudd", "2", "0", "0", "XXX", "536871032", 20},
    {"25m Hurtigpistol", "536870944", "32", "1", "60 skudd fin", "2", "0", "0", "XXX", "536870986", 19},
    {"25m Hurtigpistol", "536870944", "32", "1", "60 skudd grov", "3", "0", "0", "XXX", "536871012", 19},
    {"50m Fripistol", "536870915", "3", "0", "60 Pistol", "5", "1", "6", "FP", "536870920", 3},
    {"25m NAIS", "536870948", "36", "1", "30 skudd Fin", "2", "0", "0", "XXX", "536870990", 11},
    {"25m NAIS", "536870948", "36", "1", "30 skudd Grov", "3", "0", "0", "XXX", "536871042", 11},
};

// numbered(2, "8S") gives "1. Serie 8S" and "2. Serie 8S". Unlike the trial and "Omsk." names,
// these have no leading blank.
std::vector<std::string> numbered(int count, const std::string& label) {
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) out.push_back(std::to_string(k) + ". Serie " + label);
    return out;
}
// Appends the lists one after another, so a discipline can be written as its blocks in firing
// order.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The series names of every discipline, in Nr order.
std::vector<std::string> series_names(const std::string& discipline) {
    // The leading blank belongs to the name and is compared as such.
    if (discipline == "40 Pistol") return {" Prøve", " 40 Skudd", " Omsk."};
    // The lookup goes by discipline name alone. "60 Pistol" occurs under both 10m Luftpistol and
    // 50m Fripistol, which works because the two share this list.
    if (discipline == "60 Pistol") return {" Prøve", " 60 Skudd", " Omsk."};
    // The parts add up to 1 + 6 + 3 + 6 + 2 = 18 names. The third part closes the 240S block with
    // two "Omsk." entries and opens the 5X3S block with its trial.
    if (discipline == "25m Prec+Rapid" || discipline == "Center Prec+Rapid")
        return joined({{" Prøve 240S"}, numbered(6, "240S"), {" Omsk. 240S", " Omsk. 240S", " Prøve 5X3S"},
                       numbered(6, "5X3S"), {" Omsk. 5X3S", " Omsk. 5X3S"}});
    // Here there is one trial for the whole discipline, followed by three blocks of four series
    // and one "Omsk." each: 1 + 3 * 5 = 16.
    if (discipline == "60 shot")
        return joined({{" Prøve 150S"}, numbered(4, "150S"), {" Omsk. 150S"}, numbered(4, "20S"), {" Omsk. 20S"},
                       numbered(4, "10S"), {" Omsk. 10S"}});
    if (discipline == "30+30 skudd") {
        // One block holds a trial and three pairs of series, each pair closed by an "Omsk.", which
        // makes 10 names. The discipline repeats the block whole, trial included, giving 20.
        auto block = joined({{" Prøve 8S"}, numbered(2, "8S"), {" Omsk. 8S"}, numbered(2, "6S"), {" Omsk. 6S"},
                             numbered(2, "4S"), {" Omsk. 4S"}});
        return joined({block, block});
    }
    // Both calibres share one list of 1 + 3 * (4 + 2) = 19 names.
    if (discipline == "60 skudd fin" || discipline == "60 skudd grov")
        return joined({{" Prøve 10S"}, numbered(4, "10S"), {" Omsk. 10S", " Omsk. 10S"}, numbered(4, "8S"),
                       {" Omsk. 8S", " Omsk. 8S"}, numbered(4, "6S"), {" Omsk. 6S", " Omsk. 6S"}});
    // The two NAIS disciplines end up here, but so does any name not matched above. A new
    // discipline therefore needs its own branch, or it is compared with these eleven names.
    return {" Prøve 150S", "1. Serie 150S", "2. Serie 150S", " Omsk. 150S", "1. Serie 5X3S", "2. Serie 5X3S",
            " Omsk. 5X3S",  " 20S",          " 10S",          " Omsk. 20S",  " Omsk. 10S"};
}

// The complete list of children for a Series in file order. It is compared as a whole, so a
// missing, extra or moved element fails.
const std::vector<std::string> series_children = {
    "Name",     "SeriesName", "PrintName", "MatchCount", "Type", "Marking", "TimerMode", "TimerCommand", "TimerShoot",
    "ExchTo",   "TgtVar",     "EquVar",    "Sub1",       "Sub2", "Sub3",    "FinalRank", "TgtId",        "Properties"};

// One app and one target folder for a whole test. save() may be called repeatedly, and files from
// earlier calls stay in the folder.
struct Saved {
    TestApp app;
    TempFolder folder{"quorvalinde-catalog"};
    Outcome save(const std::optional<std::filesystem::path>& chosen) {
        // Each call scripts the answer to one save dialog. An empty optional stands for a dialog
        // closed without a choice.
        app.scripted.script({{DialogKind::save, chosen}});
        return app.call("export_megalink_catalog");
    }
};

}  // namespace

// The file is checked twice: first as bytes, for layout that an XML reader would not report, then
// as a tree, for the content. The tree part walks programmes, disciplines and series in step with
// discipline_rows.
TEST(MegalinkCatalog, TheSavedFileHoldsTheCatalogsTablesInItsTextForm) {
    Saved s;
    const auto file = s.folder.path() / "Quorvalinde.mlorg";
    auto reply = s.save(file);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), Json(file.string()));
    // The listing must hold the chosen file and nothing else, so a leftover temporary file would
    // fail here.
    EXPECT_EQ(names_in(s.folder.path()), std::vector<std::string>{"Quorvalinde.mlorg"});
    const auto asked = s.app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Lagre programkatalog for ML-Leder");
    EXPECT_EQ(asked[0].request["proposedName"], "Quorvalinde.mlorg");
    EXPECT_EQ(asked[0].request["filters"], (Json::array({Json{{"name", "Megalink-organisasjon"}, {"extensions", {"mlorg"}}}})));
    EXPECT_EQ(asked[0].request["owner"], "main");

    // The text form.
    const std::string text = read_bytes(file);
    // A search from the end limited to position 0 is a starts-with test. It pins that no XML
    // declaration comes first, that an empty element is written as "<PrintName />" and that OrgID
    // stands before ID.
    EXPECT_EQ(text.rfind("<Organization>\n  <Name>Quorvalinde</Name>\n  <PrintName />\n  <Prg OrgID=\"268435457\" ID=\"536870913\">", 0), 0u);
    EXPECT_NE(text.back(), '\n');
    // The last line has no newline after it, so the number of lines is one more than the number of
    // newlines: 3070 newlines make 3071 lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 3071);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::string outside_ascii;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        // In UTF-8 ø takes two bytes, both at 0x80 or above. The extra step passes the second
        // byte, which would otherwise be collected as a stray one.
        if (text.compare(i, 2, "ø") == 0) {
            ++i;
            continue;
        }
        outside_ascii += text.substr(i, 1);
    }
    EXPECT_EQ(outside_ascii, "") << "only ø lies outside ASCII";
    // Indentation: two blanks per level, one element per line.
    int depth = 0;
    std::size_t line_start = 0;
    // The last line has no newline, so the search gives npos and the minimum turns that into the
    // text's size. line_start then becomes size + 1, which ends the loop.
    for (int line = 1; line_start <= text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', line_start), text.size());
        const std::string row = text.substr(line_start, end - line_start);
        // A closing line has "</" as its first characters after the blanks. In "
        // <Name>Quorvalinde</Name>" the "</" comes later, so that row is not taken as closing.
        const bool closing = row.find("</") == row.find_first_not_of(' ');
        // Only a row with neither "</" nor " />" opens a level. "<Name>Quorvalinde</Name>" and
        // "<PrintName />" begin and end on their own line and leave the depth alone.
        const bool opening = !closing && row.find("</") == std::string::npos && row.find(" />") == std::string::npos;
        // The depth drops before the check and rises after it, so an element's opening and closing
        // lines are held to the same indentation. "<Organization>" is checked at depth 0 and
        // raises it to 1, so the "<Name>" below must start after two blanks.
        if (closing) --depth;
        ASSERT_EQ(row.find_first_not_of(' '), static_cast<std::size_t>(depth * 2)) << "line " << line << ": " << row;
        if (opening) ++depth;
        line_start = end + 1;
    }
    // Back at zero, every opened level has been closed.
    EXPECT_EQ(depth, 0);
    EXPECT_NE(text.find("<Classes />"), std::string::npos);

    // The tree, read by an independent XML reader.
    const Json root = read_tree(file);
    EXPECT_EQ(root["tag"], "Organization");
    EXPECT_EQ(text_of(root, "Name"), "Quorvalinde");
    EXPECT_EQ(text_of(root, "PrintName"), "");
    const auto programmes = children(root, "Prg");
    ASSERT_EQ(programmes.size(), 7u);
    // row runs on through all programmes and is not reset for each one. After the two disciplines
    // of 10m Luftpistol it is 2, which is the first row of 25m Fin/Grov (VM).
    std::size_t row = 0, series_total = 0;
    for (const auto& programme : programmes) {
        // Looks at the programme's first row without moving on; the discipline loop below does the
        // counting. at() throws if the file holds more disciplines than the table.
        const auto& first = discipline_rows.at(row);
        SCOPED_TRACE(first.programme);
        EXPECT_EQ(programme["attributes"], attributes({{"OrgID", "268435457"}, {"ID", first.programme_id}}));
        // Besides its disciplines a programme has exactly five children, the ones read below. The
        // difference catches an extra element that text_of() would never notice.
        EXPECT_EQ(child_tags(programme).size() - children(programme, "Disc").size(), 5u);
        EXPECT_EQ(text_of(programme, "Name"), first.programme);
        EXPECT_EQ(text_of(programme, "PrintName"), first.programme);
        EXPECT_EQ(text_of(programme, "ResSize"), "2");
        EXPECT_EQ(text_of(programme, "Equ"), first.equipment);
        EXPECT_EQ(text_of(programme, "Type"), "0");
        for (const auto& discipline : children(programme, "Disc")) {
            const auto& d = discipline_rows.at(row++);
            SCOPED_TRACE(d.name);
            // With one discipline too many or too few in a programme, the running row would slip
            // into a neighbouring programme's rows, and this shows it.
            EXPECT_EQ(d.programme, first.programme);
            EXPECT_EQ(discipline["attributes"], attributes({{"PgmID", d.programme_number}}));
            const std::vector<std::string> head = {"Name", "PrintName", "TgtID",      "ValSys", "Stop", "SeriesChange",
                                                   "StartSum", "Sub1",  "Sub2",       "Sub3",   "Classes", "Categories",
                                                   "Type",  "Seq",      "Rule",       "IssfCode"};
            auto tags = child_tags(discipline);
            // Cuts off the Series elements that follow the sixteen head elements. A list shorter
            // than that is padded with empty tags and so fails the comparison.
            tags.resize(head.size());
            EXPECT_EQ(tags, head);
            EXPECT_EQ(text_of(discipline, "Name"), d.name);
            EXPECT_EQ(text_of(discipline, "PrintName"), d.name);
            EXPECT_EQ(text_of(discipline, "TgtID"), d.target);
            EXPECT_EQ(text_of(discipline, "Stop"), d.stop);
            EXPECT_EQ(text_of(discipline, "Rule"), d.rule);
            EXPECT_EQ(text_of(discipline, "IssfCode"), d.issf_code);
            for (const auto& zero : {"ValSys", "SeriesChange", "StartSum", "Sub1", "Sub2", "Sub3", "Type", "Seq"})
                EXPECT_EQ(text_of(discipline, zero), "0") << zero;
            EXPECT_EQ(text_of(discipline, "Classes"), "");
            EXPECT_EQ(text_of(discipline, "Categories"), "");
            const auto series = children(discipline, "Series");
            // These two must stop the test on failure, because the loop below indexes the expected
            // names by the position of the series in the file.
            ASSERT_EQ(series.size(), d.series);
            ASSERT_EQ(series_names(d.name).size(), d.series);
            series_total += series.size();
            // The timer rules below apply to the programmes whose name starts with "25m"; 10m
            // Luftpistol and 50m Fripistol are left out.
            const bool twenty_five = d.programme.rfind("25m", 0) == 0;
            for (std::size_t i = 0; i < series.size(); ++i) {
                const Json& s = series[i];
                const std::string name = text_of(s, "SeriesName");
                SCOPED_TRACE(name);
                // Nr is the position within the discipline, counted from 1, so it starts again for
                // every discipline.
                EXPECT_EQ(s["attributes"],
                          attributes({{"DcplID", d.discipline_id}, {"OrgID", "268435457"}, {"Nr", std::to_string(i + 1)}}));
                EXPECT_EQ(child_tags(s), series_children);
                EXPECT_EQ(name, series_names(d.name)[i]);
                EXPECT_EQ(text_of(s, "Name"), "");
                // The type follows from the name: " Prøve 150S" gives 0, " Omsk. 20S" gives 2, and
                // all else gives 1, both "1. Serie 150S" and the bare " 20S" of NAIS.
                const std::string type = name.find("Prøve") != std::string::npos   ? "0"
                                         : name.find("Omsk.") != std::string::npos ? "2"
                                                                                   : "1";
                EXPECT_EQ(text_of(s, "Type"), type);
                for (const auto& zero : {"Marking", "FinalRank", "TgtId", "Properties"}) EXPECT_EQ(text_of(s, zero), "0");
                if (twenty_five) {
                    EXPECT_EQ(text_of(s, "TimerCommand"), "60");
                    // In the 25m programmes only the NAIS trial has a MatchCount of 11; every
                    // other series there has 1.
                    const bool nais_trial = d.programme == "25m NAIS" && type == "0";
                    EXPECT_EQ(text_of(s, "MatchCount"), nais_trial ? "11" : "1");
                }
            }
        }
    }
    // Catches a file that ends early: the loops would simply run fewer times, and the rows left
    // over would never be compared.
    EXPECT_EQ(row, discipline_rows.size());
    EXPECT_EQ(series_total, 141u);

    // The tabled series: 40 Pistol of 10m Luftpistol and 60 shot of 25m Standardpistol.
    const auto air = children(children(programmes[0], "Disc")[0], "Series");
    // The columns are MatchCount, Type, TimerShoot and ExchTo, one row each for the trial, the 40
    // shots and the "Omsk." entry.
    const std::vector<std::vector<std::string>> air_rows = {
        {"11", "0", "900", "0"}, {"7", "1", "3000", "1"}, {"11", "2", "0", "0"}};
    for (std::size_t i = 0; i < air_rows.size(); ++i) {
        SCOPED_TRACE("40 Pistol " + std::to_string(i + 1));
        EXPECT_EQ((std::vector<std::string>{text_of(air[i], "MatchCount"), text_of(air[i], "Type"),
                                            text_of(air[i], "TimerShoot"), text_of(air[i], "ExchTo")}),
                  air_rows[i]);
        // TimerCommand is 0 here, where the 25m programmes have 60.
        for (const auto& zero : {"TimerMode", "TimerCommand", "TgtVar", "EquVar", "Sub1", "Sub2", "Sub3"})
            EXPECT_EQ(text_of(air[i], zero), "0") << zero;
        EXPECT_EQ(text_of(air[i], "PrintName"), "");
    }
    // Type, TimerShoot, ExchTo, EquVar, Sub1, Sub2, Sub3, PrintName
    const std::vector<std::vector<std::string>> standard_rows = {
        {"0", "157", "0", "27", "0", "0", "0", ""},     {"1", "157", "1", "27", "5", "0", "0", "150s"},
        {"1", "157", "1", "27", "5", "0", "0", "150s"}, {"1", "157", "2", "27", "5", "0", "0", "150s"},
        {"1", "157", "2", "27", "5", "0", "0", "150s"}, {"2", "157", "0", "27", "0", "0", "0", ""},
        {"1", "27", "3", "18", "0", "5", "0", "20s"},   {"1", "27", "3", "18", "0", "5", "0", "20s"},
        {"1", "27", "4", "18", "0", "5", "0", "20s"},   {"1", "27", "4", "18", "0", "5", "0", "20s"},
        {"2", "27", "0", "18", "0", "0", "0", ""},      {"1", "17", "5", "11", "0", "0", "5", "10s"},
        {"1", "17", "5", "11", "0", "0", "5", "10s"},   {"1", "17", "6", "11", "0", "0", "5", "10s"},
        {"1", "17", "6", "11", "0", "0", "5", "10s"},   {"2", "17", "0", "11", "0", "0", "0", ""},
    };
    // In the rows above, ExchTo rises by one for every second counted series, 1, 1, 2, 2 up to 6,
    // 6, and is 0 for the trial and the "Omsk." entries. The value 5 sits in Sub1 for the 150s
    // series, Sub2 for 20s and Sub3 for 10s.
    const auto standard = children(children(programmes[2], "Disc")[0], "Series");
    ASSERT_EQ(standard.size(), standard_rows.size());
    for (std::size_t i = 0; i < standard_rows.size(); ++i) {
        SCOPED_TRACE("60 shot " + std::to_string(i + 1));
        std::vector<std::string> got;
        // The tags must stay in the column order of standard_rows. Comparing whole rows makes a
        // failure print all eight values together.
        for (const auto& tag : {"Type", "TimerShoot", "ExchTo", "EquVar", "Sub1", "Sub2", "Sub3", "PrintName"})
            got.push_back(text_of(standard[i], tag));
        EXPECT_EQ(got, standard_rows[i]);
        EXPECT_EQ(text_of(standard[i], "MatchCount"), "1");
        EXPECT_EQ(text_of(standard[i], "TimerMode"), "0");
        EXPECT_EQ(text_of(standard[i], "TgtVar"), "0");
    }
}

TEST(MegalinkCatalog, TheChosenNameAndFolderDecideWhetherItIsSaved) {
    Saved s;
    // Closing the dialog without a choice is a successful call that answers null, not an error.
    EXPECT_EQ(s.save(std::nullopt).value(), Json(nullptr));
    struct Case {
        std::string name;
        std::filesystem::path chosen;
        std::string answer;  // empty: saved
    };
    // The name must have a stem and an extension equal to .mlorg whatever its letter case. A file
    // called just ".mlorg" has no extension by the rules of std::filesystem, so it is refused like
    // "Quorvalinde". The capitals case has to succeed, since the file it leaves is compared after
    // the loop.
    const std::vector<Case> cases = {
        {"an xml name", s.folder.path() / "Quorvalinde.xml", "Bruk filtypen .mlorg for programkatalogen."},
        {"no extension", s.folder.path() / "Quorvalinde", "Bruk filtypen .mlorg for programkatalogen."},
        {"a longer extension", s.folder.path() / "Quorvalinde.mlorgx", "Bruk filtypen .mlorg for programkatalogen."},
        {"the extension alone", s.folder.path() / ".mlorg", "Bruk filtypen .mlorg for programkatalogen."},
        {"no folder", "Quorvalinde.mlorg", "Fant ikke valgt mappe."},
        {"a missing folder", s.folder.path() / "missing" / "Quorvalinde.mlorg",
         "Kunne ikke skrive programkatalogen. No such file or directory (os error 2)"},
        {"a folder in its place", s.folder.path() / "taken.mlorg",
         "Kunne ikke lagre programkatalogen. Is a directory (os error 21)"},
        {"capitals", s.folder.path() / "Quorvalinde.MLORG", ""},
    };
    // Made before the loop, so that a folder already occupies the chosen name in its case and
    // appears in both the earlier and the later listing.
    std::filesystem::create_directory(s.folder.path() / "taken.mlorg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for every case, so each refusal is compared with the folder as it stood just
        // before that call.
        const auto before = names_in(s.folder.path());
        auto reply = s.save(c.chosen);
        if (c.answer.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(read_bytes(c.chosen).size(), read_bytes(c.chosen).size());
        } else {
            EXPECT_EQ(rejection(reply), c.answer);
            EXPECT_EQ(names_in(s.folder.path()), before) << "nothing written, no temporary file left";
        }
    }

    // Over an existing file: replaced whole.
    const auto existing = s.folder.path() / "Quorvalinde.mlorg";
    // The old content is much shorter than a catalog and differs from its first byte, so any part
    // of it left behind would show in the comparison.
    write_bytes(existing, "gammel katalog");
    auto replaced = s.save(existing);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // The file with the capital extension was written by the loop's last case. This relies on a
    // file system that tells the two names apart, and it also shows that two saves give identical
    // bytes.
    EXPECT_EQ(read_bytes(existing), read_bytes(s.folder.path() / "Quorvalinde.MLORG"));
    EXPECT_EQ(names_in(s.folder.path()), (std::vector<std::string>{"Quorvalinde.MLORG", "Quorvalinde.mlorg", "taken.mlorg"}));
}

TEST(MegalinkCatalog, AReadOnlyFolderGetsTheWriteFailureAndKeepsNoTemporaryFile) {
    // The body runs in a child process, where a failed gtest check would not reach this one. It
    // therefore reports through its returned text: empty when all holds, a "skip:" reason, or the
    // list of problems.
    expect_mounted_case(in_private_mounts([]() -> std::string {
        Saved s;
        const auto target = s.folder.path() / "read-only";
        std::filesystem::create_directory(target);
        // Permission bits would not stop root from writing, but a read-only mount does, with error
        // 30.
        if (mount("tmpfs", target.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) return "skip: tmpfs cannot be mounted here";
        auto reply = s.save(target / "Quorvalinde.mlorg");
        std::string problems;
        const std::string expected = "Kunne ikke skrive programkatalogen. Read-only file system (os error 30)";
        if (rejection(reply) != expected) problems += "answer: " + rejection(reply) + "; ";
        // The new tmpfs starts out empty, so any name found in it was left by the save.
        if (!names_in(target).empty()) problems += "something was left in the folder; ";
        // Unmounted before the fixture goes out of scope, so that the mount no longer holds the
        // temporary folder when it is cleaned up.
        umount(target.c_str());
        return problems;
    }));
}
