/*
 * Assembles a fixed tree of programmes, disciplines and series in memory, renders it as indented
 * XML and saves it to a chosen path. The series builders fill the lists that `programmes` nests
 * into disciplines, and `build_catalog` walks the tree once, writing through `XmlLines`. The text
 * is built at the first request and kept, so later saves reuse it. Most values are given by
 * position, which makes the field order of the structs part of the data.
 */
#include "megalink/organisation_catalog.hpp"

#include <cstdint>
#include <vector>

#include "megalink/exchange_files.hpp"
#include "megalink/folder_choice.hpp"

namespace qv::megalink {
namespace {

constexpr std::int64_t organisation_id = 0x10000001;
// Added to a programme's or a discipline's number to form the written ID, in decimal: programme 12
// becomes 536870924.
constexpr std::int64_t id_base = 0x20000000;

// Filled by position in `precision_series` and `stage`, so moving or inserting a field silently
// shifts the values after it. Trailing fields that are not given keep the defaults here.
struct Series {
    std::string name;
    std::string print_name;
    int match_count = 1;
    int timer_mode = 0;
    int timer_command = 60;
    int timer_shoot = 0;
    int exchange_to = 0;
    int target_variant = 0;
    int equipment_variant = 0;
    // At most one of the three is set in a series, and then to 5.
    int sub1 = 0, sub2 = 0, sub3 = 0;
};

struct Discipline {
    std::string name;
    int target = 0;
    int stop = 0;
    int rule = 0;
    std::string issf_code;
    // Reaches the XML only through the `DcplID` of the series, with `id_base` added; the `Disc`
    // element itself does not carry it.
    int number = 0;
    std::vector<Series> series;
};

struct Programme {
    std::string name;
    // Written twice in different forms: with `id_base` added as the ID of `Prg`, and bare as the
    // `PgmID` of its disciplines.
    int number = 0;
    int equipment = 0;
    std::vector<Discipline> disciplines;
};

// 0 for a trial series, 2 for a sighting-off ("Omsk.") series, 1 for a counting one.
int series_type(const std::string& name) {
    // The type follows from the wording of the name, so renaming a series can change it. " Prøve
    // 8S" gives 0, " Omsk. 8S" gives 2 and "1. Serie 8S" gives 1.
    if (name.find("Prøve") != std::string::npos) return 0;
    if (name.find("Omsk.") != std::string::npos) return 2;
    return 1;
}

// Air and free pistol: a trial, the match and the closing series, timed in seconds.
std::vector<Series> precision_series(const std::string& match, int match_seconds) {
    // The last value is the shooting time, 900 seconds or 15 minutes. Unlike `stage`, these series
    // set the timer command to 0 and add no turning time.
    Series trial{" Prøve", "", 11, 0, 0, 900};
    // The only one of the three with an exchange number, 1; the trial and the closing series stay
    // at 0.
    Series counting{match, "", 7, 0, 0, match_seconds, 1};
    Series closing{" Omsk.", "", 11, 0, 0, 0};
    return {trial, counting, closing};
}

// A 25 m series: the shooting time is the stage's time and 7 seconds of turning.
Series stage(const std::string& name, const std::string& print, int stage_seconds, int exchange, int variant,
             int sub1 = 0, int sub2 = 0, int sub3 = 0) {
    // A 150-second stage is written as 157 and a 3-second one as 10. `variant` lands in the
    // equipment variant, while the target variant stays 0.
    Series s{name, print, 1, 0, 60, stage_seconds + 7, exchange, 0, variant, sub1, sub2, sub3};
    return s;
}

// Numbered series "1. Serie {label}" to "{count}. Serie {label}", two to each exchange from `first`.
void numbered(std::vector<Series>& out, int count, const std::string& label, const std::string& print, int seconds,
              int first_exchange, int variant, int sub) {
    // The integer division pairs the series: six of them from exchange 4 get 4, 4, 5, 5, 6, 6.
    // `sub` chooses which of the three sub fields gets the 5.
    for (int k = 1; k <= count; ++k)
        out.push_back(stage(std::to_string(k) + ". Serie " + label, print, seconds, first_exchange + (k - 1) / 2,
                            variant, sub == 1 ? 5 : 0, sub == 2 ? 5 : 0, sub == 3 ? 5 : 0));
}

std::vector<Series> fin_grov_series() {
    std::vector<Series> out;
    out.push_back(stage(" Prøve 240S", "", 300, 0, 27));
    numbered(out, 6, "240S", "240s", 300, 1, 27, 1);
    out.push_back(stage(" Omsk. 240S", "", 300, 0, 27));
    out.push_back(stage(" Omsk. 240S", "", 300, 0, 27));
    out.push_back(stage(" Prøve 5X3S", "", 3, 0, 3));
    // Starts at exchange 4 because the six series before it take up 1 to 3.
    numbered(out, 6, "5X3S", "5x3s", 3, 4, 3, 2);
    out.push_back(stage(" Omsk. 5X3S", "", 3, 0, 3));
    out.push_back(stage(" Omsk. 5X3S", "", 3, 0, 3));
    return out;
}

// Each time has four numbered series and so fills two exchanges: 1 and 2, then 3 and 4, then 5 and
// 6. A change of a count means moving the start of the groups after it.
std::vector<Series> standard_series() {
    std::vector<Series> out;
    out.push_back(stage(" Prøve 150S", "", 150, 0, 27));
    numbered(out, 4, "150S", "150s", 150, 1, 27, 1);
    out.push_back(stage(" Omsk. 150S", "", 150, 0, 27));
    numbered(out, 4, "20S", "20s", 20, 3, 18, 2);
    out.push_back(stage(" Omsk. 20S", "", 20, 0, 18));
    numbered(out, 4, "10S", "10s", 10, 5, 11, 3);
    out.push_back(stage(" Omsk. 10S", "", 10, 0, 11));
    return out;
}

std::vector<Series> silhouette_series() {
    std::vector<Series> out;
    for (int block = 0; block < 2; ++block) {
        // The first block starts at exchange 1 and the second at 4, and each pair of series inside
        // a block takes one exchange. The names repeat in the second block; the exchange and the
        // running number tell the series apart.
        const int exchange = block * 3 + 1;
        out.push_back(stage(" Prøve 8S", "", 8, 0, 8));
        numbered(out, 2, "8S", "8s", 8, exchange, 8, 1);
        out.push_back(stage(" Omsk. 8S", "", 8, 0, 8));
        numbered(out, 2, "6S", "6s", 6, exchange + 1, 6, 2);
        out.push_back(stage(" Omsk. 6S", "", 6, 0, 6));
        numbered(out, 2, "4S", "4s", 4, exchange + 2, 4, 3);
        out.push_back(stage(" Omsk. 4S", "", 4, 0, 4));
    }
    return out;
}

// Only the first time has a trial series, while each time ends with two closing ones.
std::vector<Series> rapid_series() {
    std::vector<Series> out;
    out.push_back(stage(" Prøve 10S", "", 10, 0, 11));
    numbered(out, 4, "10S", "10s", 10, 1, 11, 1);
    out.push_back(stage(" Omsk. 10S", "", 10, 0, 11));
    out.push_back(stage(" Omsk. 10S", "", 10, 0, 11));
    numbered(out, 4, "8S", "8s", 8, 3, 8, 2);
    out.push_back(stage(" Omsk. 8S", "", 8, 0, 8));
    out.push_back(stage(" Omsk. 8S", "", 8, 0, 8));
    numbered(out, 4, "6S", "6s", 6, 5, 6, 3);
    out.push_back(stage(" Omsk. 6S", "", 6, 0, 6));
    out.push_back(stage(" Omsk. 6S", "", 6, 0, 6));
    return out;
}

std::vector<Series> nais_series() {
    std::vector<Series> out;
    Series trial = stage(" Prøve 150S", "", 150, 0, 27);
    // `stage` gives a match count of 1, so the trial's 11 is set on the copy before it is added.
    trial.match_count = 11;
    out.push_back(trial);
    numbered(out, 2, "150S", "150s", 150, 1, 27, 1);
    out.push_back(stage(" Omsk. 150S", "", 150, 0, 27));
    numbered(out, 2, "5X3S", "5x3s", 3, 2, 3, 2);
    out.push_back(stage(" Omsk. 5X3S", "", 3, 0, 3));
    // Added singly and therefore unnumbered. The name holds neither of the words `series_type`
    // looks for, so it counts, and it shares the third sub field with the 10-second series below.
    out.push_back(stage(" 20S", "20s", 20, 3, 18, 0, 0, 5));
    out.push_back(stage(" 10S", "10s", 10, 4, 11, 0, 0, 5));
    out.push_back(stage(" Omsk. 20S", "", 20, 0, 18));
    out.push_back(stage(" Omsk. 10S", "", 10, 0, 11));
    return out;
}

// Numbers must differ among programmes and among disciplines, because the written IDs come from
// them. Where two disciplines share a 25 m series list, they differ in target, 2 against 3, and in
// number.
std::vector<Programme> programmes() {
    return {
        {"10m Luftpistol", 1, 0,
         {{"40 Pistol", 22, 1, 6, "AP40", 3, precision_series(" 40 Skudd", 3000)},
          {"60 Pistol", 22, 1, 6, "AP60", 1, precision_series(" 60 Skudd", 4500)}}},
        {"25m Fin/Grov (VM)", 12, 1,
         {{"25m Prec+Rapid", 2, 0, 2, "SP", 47, fin_grov_series()},
          {"Center Prec+Rapid", 3, 0, 2, "CFP", 71, fin_grov_series()}}},
        {"25m Standardpistol", 69, 1, {{"60 shot", 2, 0, 2, "STP", 108, standard_series()}}},
        {"25m Siluettpistol", 74, 2, {{"30+30 skudd", 2, 0, 0, "XXX", 120, silhouette_series()}}},
        {"25m Hurtigpistol", 32, 1,
         {{"60 skudd fin", 2, 0, 0, "XXX", 74, rapid_series()}, {"60 skudd grov", 3, 0, 0, "XXX", 100, rapid_series()}}},
        {"50m Fripistol", 3, 0, {{"60 Pistol", 5, 1, 6, "FP", 8, precision_series(" 60 Skudd", 5400)}}},
        {"25m NAIS", 36, 1,
         {{"30 skudd Fin", 2, 0, 0, "XXX", 78, nais_series()}, {"30 skudd Grov", 3, 0, 0, "XXX", 130, nais_series()}}},
    };
}

// Collects lines with two spaces of indent per depth. It does not check that tags are balanced;
// the caller has to close what it opens at the same depth.
class XmlLines {
public:
    // Attributes go out exactly as given, without escaping, so they may only hold values that need
    // none; here they are decimal numbers.
    void open(int depth, const std::string& tag_with_attributes) { line(depth, "<" + tag_with_attributes + ">"); }
    void close(int depth, const std::string& tag) { line(depth, "</" + tag + ">"); }
    void element(int depth, const std::string& tag, const std::string& value) {
        // An empty text becomes a self-closing tag. A number 0 does not, since it arrives as "0".
        if (value.empty()) line(depth, "<" + tag + " />");
        else line(depth, "<" + tag + ">" + escaped(value) + "</" + tag + ">");
    }
    // Plain ints land here too, even a literal 0: the conversion to a wider integer is preferred
    // over building a string from a null pointer.
    void element(int depth, const std::string& tag, std::int64_t value) { element(depth, tag, std::to_string(value)); }
    // Moves the text out, so it belongs at the very end of the writing.
    std::string take() { return std::move(text_); }

private:
    static std::string escaped(const std::string& value) {
        std::string out;
        // Going through the input once keeps the "&" of an added entity from being escaped again.
        // Quotes are left alone, which suits element text but not attributes.
        for (char c : value) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        return out;
    }
    void line(int depth, const std::string& content) {
        // The break goes before each line but the first, which is why the text ends without one.
        if (!text_.empty()) text_ += '\n';
        text_.append(static_cast<std::size_t>(depth) * 2, ' ');
        text_ += content;
    }
    std::string text_;
};

std::string build_catalog() {
    XmlLines xml;
    const std::string org = std::to_string(organisation_id);
    xml.open(0, "Organization");
    xml.element(1, "Name", "Quorvalinde");
    xml.element(1, "PrintName", "");
    for (const auto& programme : programmes()) {
        xml.open(1, "Prg OrgID=\"" + org + "\" ID=\"" + std::to_string(id_base + programme.number) + "\"");
        xml.element(2, "Name", programme.name);
        xml.element(2, "PrintName", programme.name);
        xml.element(2, "ResSize", 2);
        xml.element(2, "Equ", programme.equipment);
        xml.element(2, "Type", 0);
        for (const auto& discipline : programme.disciplines) {
            // The bare number, without `id_base`: programme 12 has `PgmID` 12 here but 536870924
            // in its `Prg` element.
            xml.open(2, "Disc PgmID=\"" + std::to_string(programme.number) + "\"");
            xml.element(3, "Name", discipline.name);
            xml.element(3, "PrintName", discipline.name);
            xml.element(3, "TgtID", discipline.target);
            xml.element(3, "ValSys", 0);
            xml.element(3, "Stop", discipline.stop);
            xml.element(3, "SeriesChange", 0);
            xml.element(3, "StartSum", 0);
            xml.element(3, "Sub1", 0);
            xml.element(3, "Sub2", 0);
            xml.element(3, "Sub3", 0);
            xml.element(3, "Classes", "");
            xml.element(3, "Categories", "");
            xml.element(3, "Type", 0);
            xml.element(3, "Seq", 0);
            xml.element(3, "Rule", discipline.rule);
            xml.element(3, "IssfCode", discipline.issf_code);
            const std::string discipline_id = std::to_string(id_base + discipline.number);
            // Restarts for each discipline and is raised before use, so the first series is number
            // 1.
            int nr = 0;
            for (const auto& series : discipline.series) {
                xml.open(3, "Series DcplID=\"" + discipline_id + "\" OrgID=\"" + org + "\" Nr=\"" +
                                std::to_string(++nr) + "\"");
                xml.element(4, "Name", "");
                xml.element(4, "SeriesName", series.name);
                xml.element(4, "PrintName", series.print_name);
                xml.element(4, "MatchCount", series.match_count);
                xml.element(4, "Type", series_type(series.name));
                xml.element(4, "Marking", 0);
                xml.element(4, "TimerMode", series.timer_mode);
                xml.element(4, "TimerCommand", series.timer_command);
                xml.element(4, "TimerShoot", series.timer_shoot);
                xml.element(4, "ExchTo", series.exchange_to);
                xml.element(4, "TgtVar", series.target_variant);
                xml.element(4, "EquVar", series.equipment_variant);
                xml.element(4, "Sub1", series.sub1);
                xml.element(4, "Sub2", series.sub2);
                xml.element(4, "Sub3", series.sub3);
                xml.element(4, "FinalRank", 0);
                xml.element(4, "TgtId", 0);
                xml.element(4, "Properties", 0);
                xml.close(3, "Series");
            }
            xml.close(2, "Disc");
        }
        xml.close(1, "Prg");
    }
    xml.close(0, "Organization");
    return xml.take();
}

}  // namespace

const std::string& megalink_catalog_xml() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the returned reference stays valid until the program's statics are destroyed.
    static const std::string catalog = build_catalog();
    return catalog;
}

Result<std::string> save_megalink_catalog(const std::filesystem::path& chosen) {
    const std::string extension = chosen.extension().string();
    // `extension()` includes the dot, hence the one extra character. The length test comes first
    // and stops the loop, so a path without an extension is refused without reading past its end.
    bool fits = extension.size() == catalog_extension.size() + 1;
    for (std::size_t i = 0; fits && i < catalog_extension.size(); ++i) {
        char c = extension[i + 1];
        // Folds ASCII capitals only, so "X.MLORG" is accepted as well as "x.mlorg".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        fits = c == catalog_extension[i];
    }
    if (!fits) return error(ErrorKind::invalid, "Bruk filtypen .mlorg for programkatalogen.");
    const auto folder = chosen.parent_path();
    // A bare file name has no parent path and is refused, because the temporary file needs a
    // folder to be written in.
    if (folder.empty()) return error(ErrorKind::not_found, "Fant ikke valgt mappe.");
    // The finished text goes to the temporary file first, so a failed write ends here with the
    // chosen file not yet touched.
    auto temporary = write_temp_file(folder, megalink_catalog_xml(), FileAccess::shared);
    if (!temporary) return temporary.failure().with_text("Kunne ikke skrive programkatalogen. " + temporary.error());
    if (auto moved = move_replacing(*temporary, chosen); !moved)
        return moved.failure().with_text("Kunne ikke lagre programkatalogen. " + moved.error());
    return path_text(chosen);
}

}  // namespace qv::megalink
