// Build-time tool: writes the Norgesfelt workbook template that the program embeds. One
// worksheet "Sheet1" whose only content is row 1 with the eight column headings (shared
// strings, default cell format XF 15), the header row frozen, row height and default row
// height 315 twips, fixed column widths, code page 1200 and the 1900 date system; fonts
// Calibri and Cambria, Norwegian currency formats and the Norwegian country code.
//
// usage: make_norgesfelt_template <out.xls>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "xls/bytes.hpp"
#include "xls/compound_file.hpp"
#include "xls/utf16.hpp"
#include "xls/workbook.hpp"

namespace {

using namespace qv::xls;

constexpr std::uint16_t default_cell_xf = 15;
constexpr unsigned row_height = 315;

const std::vector<std::string> headings = {"Dato", "Stevnenummer", "Ovelse", "Navn", "Forening", "Poeng", "Innertreff", "Merknad"};
const std::vector<unsigned> column_widths = {3488, 4512, 6304, 8352, 10912, 2720, 3744, 11680};

void record(std::string& out, std::uint16_t type, const std::string& data) {
    put_u16(out, type);
    put_u16(out, static_cast<unsigned>(data.size()));
    out += data;
}

// A string as BIFF8 stores it in a record: length of 1 or 2 bytes, flag, UTF-16LE units.
std::string unicode_string(const std::string& text, int length_bytes) {
    const std::u16string units = to_utf16(text);
    std::string out;
    if (length_bytes == 1) put_u8(out, static_cast<unsigned>(units.size()));
    else put_u16(out, static_cast<unsigned>(units.size()));
    put_u8(out, 0x01);
    for (char16_t unit : units) put_u16(out, unit);
    return out;
}

std::string bof(unsigned kind) {
    std::string d;
    put_u16(d, 0x0600);
    put_u16(d, kind);
    put_u16(d, 0x0DBB);  // build
    put_u16(d, 0x07CC);  // year
    put_u32(d, 0x000100C1);
    put_u32(d, 0x00000406);
    return d;
}

std::string u16(unsigned value) {
    std::string d;
    put_u16(d, value);
    return d;
}

std::string font(unsigned height, unsigned weight, unsigned family, const std::string& name) {
    std::string d;
    put_u16(d, height);
    put_u16(d, 0);       // attributes
    put_u16(d, 0x0008);  // colour: black from the palette
    put_u16(d, weight);
    put_u16(d, 0);       // no super- or subscript
    put_u8(d, 0);        // no underline
    put_u8(d, family);
    put_u8(d, 0);        // character set
    put_u8(d, 0);
    return d + unicode_string(name, 1);
}

std::string format(unsigned index, const std::string& code) {
    std::string d;
    put_u16(d, index);
    return d + unicode_string(code, 2);
}

// XF: font, number format, style or cell, and which attributes a cell XF sets itself.
std::string xf(unsigned font_index, bool style, unsigned used_attributes) {
    std::string d;
    put_u16(d, font_index);
    put_u16(d, 0);                               // number format "General"
    put_u16(d, style ? 0xFFF5 : 0x0001);         // locked; a style XF has no parent
    put_u8(d, 0x20);                             // bottom aligned
    put_u8(d, 0);
    put_u8(d, 0);
    put_u8(d, used_attributes << 2);
    put_u32(d, 0);                               // no borders
    put_u32(d, 0);
    put_u16(d, 0x20C0);                          // pattern colours: automatic
    return d;
}

std::string workbook_stream() {
    std::string out;
    std::size_t sheet_position_at = 0;
    record(out, 0x0809, bof(0x0005));
    record(out, 0x00E1, u16(0x04B0));  // INTERFACEHDR, code page 1200
    record(out, 0x00C1, u16(0));       // MMS
    record(out, 0x00E2, "");           // INTERFACEEND
    record(out, 0x0042, u16(1200));    // CODEPAGE: UTF-16
    record(out, 0x0161, u16(0));       // DSF
    record(out, 0x013D, u16(1));       // TABID
    {
        std::string d;
        for (unsigned v : {0x0168u, 0x001Eu, 0x3A98u, 0x1E78u, 0x0038u, 0u, 0u, 1u, 600u}) put_u16(d, v);
        record(out, 0x003D, d);  // WINDOW1
    }
    record(out, 0x0022, u16(0));  // DATEMODE: 1900
    record(out, 0x000E, u16(1));  // PRECISION: as shown
    record(out, 0x00DA, u16(0));  // BOOKBOOL
    record(out, 0x0031, font(220, 400, 2, "Calibri"));
    record(out, 0x0031, font(220, 400, 2, "Calibri"));
    record(out, 0x0031, font(220, 400, 2, "Calibri"));
    record(out, 0x0031, font(220, 400, 2, "Calibri"));
    record(out, 0x0031, font(360, 700, 1, "Cambria"));  // headings
    record(out, 0x0031, font(220, 700, 2, "Calibri"));
    record(out, 0x041E, format(5, "\"kr\"\\ #,##0;\\-\"kr\"\\ #,##0"));
    record(out, 0x041E, format(6, "\"kr\"\\ #,##0;[Red]\\-\"kr\"\\ #,##0"));
    record(out, 0x041E, format(7, "\"kr\"\\ #,##0.00;\\-\"kr\"\\ #,##0.00"));
    record(out, 0x041E, format(8, "\"kr\"\\ #,##0.00;[Red]\\-\"kr\"\\ #,##0.00"));
    record(out, 0x041E, format(42, "_-\"kr\"\\ * #,##0_-;\\-\"kr\"\\ * #,##0_-;_-\"kr\"\\ * \"-\"_-;_-@_-"));
    record(out, 0x041E, format(44, "_-\"kr\"\\ * #,##0.00_-;\\-\"kr\"\\ * #,##0.00_-;_-\"kr\"\\ * \"-\"??_-;_-@_-"));
    for (unsigned i = 0; i < 15; ++i) record(out, 0x00E0, xf(i == 1 || i == 2 ? 1 : 0, true, i == 0 ? 0 : 0x3D));
    record(out, 0x00E0, xf(0, false, 0));  // XF 15: the default cell format
    {
        std::string d;
        put_u16(d, 0x8000);  // built-in style on XF 0: "Normal"
        put_u8(d, 0);
        put_u8(d, 0xFF);
        record(out, 0x0293, d);
    }
    record(out, 0x0160, u16(0));  // USESELFS
    {
        std::string d;
        put_u32(d, 0);  // the sheet's position, set below
        put_u8(d, 0);   // visible
        put_u8(d, 0);   // worksheet
        sheet_position_at = out.size() + 4;
        record(out, 0x0085, d + unicode_string("Sheet1", 1));
    }
    {
        std::string d;
        put_u16(d, 47);  // COUNTRY: Norway, for the program and the settings
        put_u16(d, 47);
        record(out, 0x008C, d);
    }
    record(out, 0x000A, "");
    set_u32(out, sheet_position_at, static_cast<std::uint32_t>(out.size()));

    // The worksheet: its cells are added through the workbook editor below.
    record(out, 0x0809, bof(0x0010));
    record(out, 0x020B, std::string(16, '\0'));  // INDEX, filled when written
    record(out, 0x000D, u16(1));                 // CALCMODE: automatic
    record(out, 0x000C, u16(100));               // CALCCOUNT
    record(out, 0x000F, u16(1));                 // REFMODE: A1
    record(out, 0x0011, u16(0));                 // ITERATION
    {
        std::string d;
        put_u16(d, 0);
        put_u16(d, row_height);
        record(out, 0x0225, d);  // DEFAULTROWHEIGHT
    }
    record(out, 0x0081, u16(0x04C1));  // WSBOOL
    record(out, 0x0055, u16(8));       // DEFCOLWIDTH
    for (unsigned c = 0; c < column_widths.size(); ++c) {
        std::string d;
        put_u16(d, c);
        put_u16(d, c);
        put_u16(d, column_widths[c]);
        put_u16(d, default_cell_xf);
        put_u16(d, 0x0002);  // width set by the user
        put_u16(d, 0);
        record(out, 0x007D, d);  // COLINFO
    }
    record(out, 0x0200, std::string(14, '\0'));  // DIMENSIONS, filled when written
    {
        std::string d;
        for (unsigned v : {0x07BEu, 0u, 0u}) put_u16(d, v);  // frozen panes without split, selected
        put_u32(d, 0x40);
        put_u16(d, 0);
        put_u16(d, 0);
        put_u32(d, 0);
        record(out, 0x023E, d);  // WINDOW2
    }
    {
        std::string d;
        put_u16(d, 0);  // no frozen columns
        put_u16(d, 1);  // one frozen row
        put_u16(d, 1);  // first row shown below it
        put_u16(d, 0);
        put_u8(d, 2);   // the lower pane is active
        put_u8(d, 0);
        record(out, 0x0041, d);  // PANE
    }
    {
        std::string d;
        put_u8(d, 2);
        put_u16(d, 1);
        put_u16(d, 0);
        put_u16(d, 0);
        put_u16(d, 1);
        put_u16(d, 1);
        put_u16(d, 1);
        put_u8(d, 0);
        put_u8(d, 0);
        record(out, 0x001D, d);  // SELECTION: A2
    }
    record(out, 0x000A, "");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_norgesfelt_template <out.xls>\n";
        return 2;
    }
    auto skeleton = write_compound_file({{"Workbook", workbook_stream()}});
    if (!skeleton) return std::cerr << skeleton.error() << "\n", 1;
    auto book = Workbook::parse(*skeleton);
    if (!book) return std::cerr << book.error() << "\n", 1;
    {
        // The heading row keeps the sheet's height in a ROW record of its own.
        for (std::uint16_t c = 0; c < headings.size(); ++c) {
            if (auto set = book->set_text(0, 0, c, default_cell_xf, headings[c]); !set) return std::cerr << set.error() << "\n", 1;
        }
    }
    auto file = book->write();
    if (!file) return std::cerr << file.error() << "\n", 1;
    std::ofstream target(argv[1], std::ios::binary | std::ios::trunc);
    target << *file;
    if (!target.flush()) return std::cerr << "cannot write " << argv[1] << "\n", 1;
    return 0;
}
