// A BIFF8 workbook (the XLS format) read from its compound file, its cells read and added,
// and written out whole again. Every record the workbook holds is kept as it was, except
// those that describe the cells and strings: the shared-string table (SST with its CONTINUE
// records and EXTSST) and each sheet's cell table (ROW and cell records in blocks of 32 rows
// with their DBCELL, DIMENSIONS and INDEX) are rebuilt, and the sheets' positions in the
// stream (BOUNDSHEET) follow. The other streams of the compound file are kept. Failures are
// short Norwegian texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "xls/compound_file.hpp"

namespace qv::xls {

// BIFF8 record types the module reads or writes by number.
namespace record {
inline constexpr std::uint16_t bof = 0x0809, eof = 0x000A, continue_ = 0x003C, codepage = 0x0042,
                               datemode = 0x0022, boundsheet = 0x0085, sst = 0x00FC, extsst = 0x00FF,
                               index = 0x020B, dimensions = 0x0200, defcolwidth = 0x0055, row = 0x0208,
                               dbcell = 0x00D7, labelsst = 0x00FD, label = 0x0204, rstring = 0x00D6,
                               number = 0x0203, rk = 0x027E, mulrk = 0x00BD, blank = 0x0201, mulblank = 0x00BE,
                               boolerr = 0x0205, formula = 0x0006, string = 0x0207, array = 0x0221,
                               shrfmla = 0x04BC, table = 0x0236, window2 = 0x023E;
}

struct Record {
    std::uint16_t type = 0;
    std::string data;
};

// The records of one workbook stream, in order, up to the zero bytes that may pad it; fails
// when a record runs past the end.
Result<std::vector<Record>> split_records(std::string_view stream);
// One record with its four-byte header; data longer than 8,224 bytes is refused.
Result<std::string> record_bytes(const Record& record);

// Largest cell text, in UTF-16 units.
inline constexpr std::size_t max_cell_text = 32767;
// Rows of a sheet (0-based numbers 0 to 65,535).
inline constexpr std::size_t max_rows = 65536;

class Workbook {
public:
    // Reads the compound file and its "Workbook" stream (BIFF8: BOF version 0x0600).
    static Result<Workbook> parse(std::string_view file);

    std::size_t sheet_count() const { return sheets_.size(); }
    // Fails with a text of its own when there is no such sheet.
    Status check_sheet(std::size_t sheet) const;
    const std::string& sheet_name(std::size_t sheet) const { return sheets_.at(sheet).name; }

    // The cell read as text: a shared or inline string as it stands, a number in its
    // shortest form ("312", "12.5"), the empty text for a blank, a missing cell or any other
    // kind of cell (or a sheet that does not exist).
    std::string cell_text(std::size_t sheet, std::uint16_t row, std::uint16_t column) const;
    // Rows that carry any cell record, blank cells included (0 for a sheet that does not exist).
    std::size_t used_row_count(std::size_t sheet) const;

    // Sets a cell (replacing what it held): a text as a shared string, a number as a NUMBER
    // record, each with the format (XF) index given. A text longer than max_cell_text or a
    // row past the last one is refused.
    Status set_text(std::size_t sheet, std::size_t row, std::uint16_t column, std::uint16_t xf, std::string_view text);
    Status set_number(std::size_t sheet, std::size_t row, std::uint16_t column, std::uint16_t xf, double value);

    // The whole compound file, with the workbook stream rebuilt.
    Result<std::string> write() const;

    // The workbook stream alone, as write() puts it into the file.
    Result<std::string> workbook_stream() const;

private:
    struct SharedString {
        std::u16string text;
        std::string runs;  // rich-text runs, four bytes each
        std::string ext;   // phonetic block, kept as read
    };
    struct Cell {
        Record record;
        std::vector<Record> following;  // STRING, ARRAY, SHRFMLA or TABLE after a formula
        std::uint16_t last_column = 0;
    };
    struct Sheet {
        std::string name;
        std::size_t boundsheet = 0;              // its BOUNDSHEET in globals_
        std::vector<Record> head;                // before the cell table
        std::vector<Record> tail;                // after it, to EOF
        std::map<std::uint32_t, std::string> row_records;  // ROW data by row
        std::map<std::pair<std::uint32_t, std::uint16_t>, Cell> cells;  // by (row, first column)
    };

    Status read_globals(const std::vector<Record>& records);
    Status read_sheet(Sheet& sheet, const std::vector<Record>& records);
    const Cell* find_cell(const Sheet& sheet, std::uint32_t row, std::uint16_t column) const;
    std::string cell_table(const Sheet& sheet, std::size_t start, std::vector<std::uint32_t>& dbcells,
                           std::size_t& first_row, std::size_t& end_row) const;
    Result<std::string> shared_strings(std::size_t start, std::size_t references) const;

    std::vector<CompoundStream> other_streams_;
    std::size_t workbook_position_ = 0;  // where the Workbook stream stands among the streams
    std::vector<Record> globals_;        // without SST, its CONTINUE records and EXTSST
    std::size_t sst_position_ = 0;       // where the SST goes back among globals_
    std::vector<SharedString> strings_;
    std::map<std::u16string, std::uint32_t> plain_string_index_;
    std::vector<Sheet> sheets_;
};

}  // namespace qv::xls
