/*
 * Reads a BIFF8 workbook into records that can be edited and lays them out again as a new compound
 * file. Workbook::parse picks the workbook stream and reads the globals first, because their
 * BOUNDSHEET records tell where the sheets begin; then it splits each sheet into head, cells and
 * tail. set_text and set_number replace cells in that model, and cell_text looks them up. write
 * works out afresh what depends on positions or counts: SST, EXTSST, DBCELL, the sheet offsets,
 * and INDEX and DIMENSIONS where a sheet has them. Records that need no such change keep the bytes
 * they were read with.
 */
#include "xls/workbook.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xls/bytes.hpp"
#include "xls/utf16.hpp"

namespace qv::xls {
namespace {

// The most data one BIFF8 record may hold, not counting its 4-byte header; longer content has to
// run on in CONTINUE records.
constexpr std::size_t max_record_data = 8224;
constexpr std::size_t rows_per_block = 32;
// The 4-byte header and the 16 data bytes of a ROW record; cell_table measures a block's first
// cell offset from this far into the block.
constexpr std::size_t row_record_size = 20;

// These records all begin with row, column and format index, which lets read_sheet key them alike.
// MULRK and MULBLANK cover several columns and also end with their last column.
bool is_cell_record(std::uint16_t type) {
    switch (type) {
    case record::labelsst: case record::label: case record::rstring: case record::number: case record::rk:
    case record::mulrk: case record::blank: case record::mulblank: case record::boolerr: case record::formula:
        return true;
    default:
        return false;
    }
}

// Records that belong to the cell before them, such as the cached text of a formula. read_sheet
// stores them with that cell, so they are written straight after it and disappear when the cell is
// replaced.
bool follows_formula(std::uint16_t type) {
    return type == record::string || type == record::array || type == record::shrfmla || type == record::table;
}

// The records of one substream, from its BOF at `offset` to the EOF that closes it (embedded
// substreams such as charts nest inside).
Result<std::vector<Record>> read_substream(std::string_view stream, std::size_t offset) {
    std::vector<Record> records;
    // Counts the substreams still open: BOF, BOF, EOF, EOF takes it through 1, 2, 1 and 0, and the
    // last EOF ends the read. Since the first record must be a BOF, the count cannot start by
    // going below zero.
    int depth = 0;
    while (true) {
        if (offset + 4 > stream.size()) return error("arbeidsboken slutter midt i en del");
        Record record{get_u16(stream, offset), {}};
        const std::size_t length = get_u16(stream, offset + 2);
        if (offset + 4 + length > stream.size()) return error("en post går forbi slutten av arbeidsboken");
        record.data = std::string(stream.substr(offset + 4, length));
        offset += 4 + length;
        if (records.empty() && record.type != record::bof) return error("en del av arbeidsboken begynner ikke med BOF");
        if (record.type == record::bof) ++depth;
        if (record.type == record::eof) --depth;
        records.push_back(std::move(record));
        if (depth == 0) return records;
    }
}

// Reads strings that may run on from an SST record into its CONTINUE records: bytes cross a
// record boundary freely, except character data, which starts each new record with a fresh
// flag byte telling whether its units are one or two bytes.
class SegmentReader {
public:
    // There must be at least one segment, as the methods index the current one without a check;
    // read_globals passes the SST's own data first. That segment may be empty.
    explicit SegmentReader(std::vector<std::string> segments) : segments_(std::move(segments)) {}

    // Appends to `out` without clearing it, taking what each segment has left until the count is
    // met. On false the segments ran out, and `out` may already hold part of the bytes.
    bool bytes(std::size_t count, std::string& out) {
        while (count > 0) {
            if (!next_segment_if_done()) return false;
            const std::size_t take = std::min(count, segments_[segment_].size() - at_);
            out.append(segments_[segment_], at_, take);
            at_ += take;
            count -= take;
        }
        return true;
    }
    // `high_byte` is only the starting width, since each new segment's flag byte sets it again.
    // Ten characters may thus be six one-byte units, then a flag byte and four two-byte units in
    // the next segment.
    bool characters(std::size_t count, bool high_byte, std::u16string& out) {
        while (count > 0) {
            // The check stands inside the loop so that a string ending exactly at a boundary does
            // not take a flag byte: what follows it there is run data or the next string's head,
            // which carry none.
            if (at_ == segments_[segment_].size()) {
                if (segment_ + 1 >= segments_.size()) return false;
                ++segment_;
                at_ = 0;
                std::string flag;
                if (!bytes(1, flag)) return false;
                high_byte = (flag[0] & 0x01) != 0;
            }
            const std::string& data = segments_[segment_];
            const std::size_t width = high_byte ? 2 : 1;
            // A two-byte unit is not split over two records, so a single byte left over here means
            // damaged data.
            if ((data.size() - at_) < width) return false;
            out.push_back(high_byte ? static_cast<char16_t>(get_u16(data, at_)) : static_cast<unsigned char>(data[at_]));
            at_ += width;
            --count;
        }
        return true;
    }

private:
    bool next_segment_if_done() {
        // A loop rather than a single test, so that empty CONTINUE records are passed over as
        // well.
        while (at_ == segments_[segment_].size()) {
            if (segment_ + 1 >= segments_.size()) return false;
            ++segment_;
            at_ = 0;
        }
        return true;
    }
    std::vector<std::string> segments_;
    std::size_t segment_ = 0;
    std::size_t at_ = 0;
};

// A string as BIFF8 writes it inside one record (LABEL, RSTRING, BOUNDSHEET, FONT ...):
// its length of `length_bytes` bytes, a flag byte and the characters.
std::optional<std::u16string> inline_string(std::string_view data, std::size_t at, std::size_t length_bytes) {
    if (at + length_bytes + 1 > data.size()) return std::nullopt;
    const std::size_t count = length_bytes == 1 ? static_cast<unsigned char>(data[at]) : get_u16(data, at);
    const bool high_byte = data[at + length_bytes] & 0x01;
    // With a one-byte length at 6, the flags are at 7 and the characters start at 8. The optional
    // size fields push the start further on; the run and phonetic data they measure lie after the
    // characters and are not read.
    std::size_t p = at + length_bytes + 1;
    if (data[at + length_bytes] & 0x08) p += 2;  // rich-text run count
    if (data[at + length_bytes] & 0x04) p += 4;  // phonetic block size
    if (p + count * (high_byte ? 2 : 1) > data.size()) return std::nullopt;
    std::u16string out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(high_byte ? static_cast<char16_t>(get_u16(data, p + 2 * i)) : static_cast<unsigned char>(data[p + i]));
    return out;
}

// Whole numbers below 1e15 are written out without an exponent, and negative zero as "0". Others
// get the fewest digits that read back as the same double: 1234.5 fails at precisions 1 to 4 and
// passes at 5. Seventeen digits are enough for any finite double; NaN equals nothing, so it ends
// as an empty text.
std::string number_text(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return std::string(buffer) == "-0" ? "0" : buffer;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) return buffer;
    }
    return "";
}

// The two low bits are flags: 0x02 marks a signed 30-bit integer, 0x01 a value stored times 100.
// For example 49383 is 12345 * 4 + 3, so both flags are set and the result is 12345 / 100 =
// 123.45.
double rk_value(std::uint32_t rk) {
    double value;
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The 30 high bits of the double's upper half.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

// The length field has 16 bits and nothing is split here, so callers must keep the data within a
// record's limit.
void append_record(std::string& out, std::uint16_t type, std::string_view data) {
    put_u16(out, type);
    put_u16(out, static_cast<unsigned>(data.size()));
    out.append(data);
}

// Zero-based positions become the form a user sees: row 9, column 27 gives 27 % 26 = 1, "B", then
// 27 / 26 - 1 = 0, "A", so "AB10". Two letters reach as far as column 701, "ZZ".
std::string cell_position_text(std::size_t row, std::uint16_t column) {
    std::string name(1, static_cast<char>('A' + column % 26));
    if (column >= 26) name.insert(name.begin(), static_cast<char>('A' + column / 26 - 1));
    return name + std::to_string(row + 1);
}

}  // namespace

// Unlike read_substream this pays no heed to BOF and EOF and takes the records as one flat list.
// Zero bytes count as padding only when nothing else follows them; before other data they are read
// as records of type 0.
Result<std::vector<Record>> split_records(std::string_view stream) {
    std::vector<Record> records;
    std::size_t offset = 0;
    while (offset < stream.size()) {
        // The stream may be padded with zero bytes after its last record.
        if (stream.find_first_not_of('\0', offset) == std::string_view::npos) break;
        if (offset + 4 > stream.size()) return error("en post går forbi slutten av arbeidsboken");
        const std::size_t length = get_u16(stream, offset + 2);
        if (offset + 4 + length > stream.size()) return error("en post går forbi slutten av arbeidsboken");
        records.push_back({get_u16(stream, offset), std::string(stream.substr(offset + 4, length))});
        offset += 4 + length;
    }
    return records;
}

// Refuses data over the limit instead of splitting it, since where a record may be continued
// depends on its type.
Result<std::string> record_bytes(const Record& record) {
    if (record.data.size() > max_record_data) return error("en post er for lang");
    std::string out;
    append_record(out, record.type, record.data);
    return out;
}

Result<Workbook> Workbook::parse(std::string_view file) {
    auto streams = read_compound_file(file);
    if (!streams) return std::move(streams).take_error();
    Workbook book;
    std::optional<std::string> stream;
    for (auto& entry : *streams) {
        std::string upper = entry.name;
        // Names are compared without regard to case, as compound files do; the stored name of the
        // other streams is left alone.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "WORKBOOK" && !stream) {
            // The place is counted among the other streams: with A, Workbook, B it is 1, and write
            // inserts the stream before B again.
            book.workbook_position_ = book.other_streams_.size();
            stream = std::move(entry.bytes);
        } else {
            book.other_streams_.push_back(std::move(entry));
        }
    }
    if (!stream) return error("filen har ingen Workbook-strøm (ikke en BIFF8-arbeidsbok)");
    auto globals = read_substream(*stream, 0);
    if (!globals) return std::move(globals).take_error();
    if (auto read = book.read_globals(*globals); !read) return std::move(read).take_error();
    for (auto& sheet : book.sheets_) {
        // The first four bytes of a BOUNDSHEET are the stream position of the sheet's BOF.
        // read_globals has already checked that the record has at least 8 bytes.
        const std::uint32_t position = get_u32(book.globals_[sheet.boundsheet].data, 0);
        auto records = read_substream(*stream, position);
        if (!records) return std::move(records).take_error();
        if (auto read = book.read_sheet(sheet, *records); !read) return std::move(read).take_error();
    }
    return book;
}

// Fills globals_, sheets_ and the shared strings. SST, its CONTINUE records and EXTSST are left
// out of globals_, because shared_strings builds them anew from strings_.
Status Workbook::read_globals(const std::vector<Record>& records) {
    const Record& bof = records.front();
    // 0x0600 is the BIFF8 version and 0x0005 the type of a globals substream; older formats lay
    // out their strings differently and are refused.
    if (bof.data.size() < 4 || get_u16(bof.data, 0) != 0x0600 || get_u16(bof.data, 2) != 0x0005)
        return error("ikke en BIFF8-arbeidsbok");
    std::vector<std::string> sst_segments;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.type == record::sst) {
            if (!sst_segments.empty()) return error("arbeidsboken har to tabeller med delte tekster");
            // An index into globals_, not into the records read: the new SST goes in before the
            // entry that gets this index next.
            sst_position_ = globals_.size();
            sst_segments.push_back(r.data);
            while (i + 1 < records.size() && records[i + 1].type == record::continue_) sst_segments.push_back(records[++i].data);
            continue;
        }
        if (r.type == record::extsst) continue;
        // Without an SST in the file the place is just before EOF, so that texts added later still
        // land inside the globals.
        if (r.type == record::eof && sst_segments.empty()) sst_position_ = globals_.size();
        if (r.type == record::boundsheet) {
            if (r.data.size() < 8) return error("skadet arkoppføring");
            auto name = inline_string(r.data, 6, 1);
            if (!name) return error("skadet arkoppføring");
            // globals_.size() is the index this very record gets when it is pushed below;
            // workbook_stream uses it to patch the sheet's new position.
            sheets_.push_back(Sheet{to_utf8(*name), globals_.size(), {}, {}, {}, {}});
        }
        globals_.push_back(r);
    }
    if (sst_segments.empty()) return {};

    if (sst_segments[0].size() < 8) return error("skadet tabell med delte tekster");
    const std::uint32_t unique = get_u32(sst_segments[0], 4);
    // Drops the reference count and the string count, so the reader begins at the first string.
    // The reference count is not needed, as workbook_stream counts the cells again.
    sst_segments[0].erase(0, 8);
    SegmentReader reader(std::move(sst_segments));
    // Each string takes at least its 3-byte head, so a count that is too high soon runs out of
    // data and is refused. Strings keep their order and their duplicates, because LABELSST cells
    // refer to them by index.
    for (std::uint32_t n = 0; n < unique; ++n) {
        std::string head;
        if (!reader.bytes(3, head)) return error("skadet tabell med delte tekster");
        const std::size_t count = get_u16(head, 0);
        const unsigned flags = static_cast<unsigned char>(head[2]);
        std::string sizes;
        std::size_t runs = 0, ext = 0;
        if (flags & 0x08) {
            if (!reader.bytes(2, sizes)) return error("skadet tabell med delte tekster");
            runs = get_u16(sizes, 0);
        }
        // The sizes come in the order runs, phonetic block, and both come before the characters,
        // while the data they measure follow the characters in that same order.
        if (flags & 0x04) {
            sizes.clear();
            if (!reader.bytes(4, sizes)) return error("skadet tabell med delte tekster");
            ext = get_u32(sizes, 0);
        }
        SharedString string;
        if (!reader.characters(count, flags & 0x01, string.text) || !reader.bytes(runs * 4, string.runs) ||
            !reader.bytes(ext, string.ext))
            return error("skadet tabell med delte tekster");
        // Only strings without formatting may be reused by set_text, or new plain text would take
        // on another cell's runs. Of equal strings the first index is kept.
        if (string.runs.empty() && string.ext.empty()) plain_string_index_.emplace(string.text, n);
        strings_.push_back(std::move(string));
    }
    return {};
}

Status Workbook::read_sheet(Sheet& sheet, const std::vector<Record>& records) {
    // The cell table is the run of ROW, cell and DBCELL records; a sheet without one gets it
    // after DIMENSIONS (else before WINDOW2, else before EOF).
    std::size_t first = records.size(), last = 0;
    // Finds the span from the first table record to just past the last. Everything inside it must
    // be a table record, since the span is taken apart and rebuilt by cell_table.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto type = records[i].type;
        if (type == record::row || type == record::dbcell || is_cell_record(type)) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    if (first == records.size()) {
        // The last record is the EOF that closed the substream, so this default puts the empty
        // table right before it. Head and tail then meet at `split`, and together they hold every
        // record.
        std::size_t split = records.size() - 1;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].type == record::dimensions) { split = i + 1; break; }
            if (records[i].type == record::window2) { split = i; break; }
        }
        first = last = split;
    }
    sheet.head.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(first));
    sheet.tail.assign(records.begin() + static_cast<std::ptrdiff_t>(last), records.end());

    Cell* previous = nullptr;
    for (std::size_t i = first; i < last; ++i) {
        const Record& r = records[i];
        // Dropped because its offsets hold only for the old layout; cell_table writes new ones.
        if (r.type == record::dbcell) continue;
        if (r.type == record::row) {
            if (r.data.size() < 16) return error("skadet radpost");
            sheet.row_records[get_u16(r.data, 0)] = r.data;
            continue;
        }
        // Before the first cell there is nothing to attach such a record to, and it then falls
        // through to the error below.
        if (follows_formula(r.type) && previous) {
            previous->following.push_back(r);
            continue;
        }
        if (!is_cell_record(r.type)) return error("uventet post inne i celletabellen");
        if (r.data.size() < 6) return error("skadet cellepost");
        Cell cell{r, {}, get_u16(r.data, 2)};
        if (r.type == record::mulrk || r.type == record::mulblank) {
            if (r.data.size() < 8) return error("skadet cellepost");
            // A run of cells is kept as one entry under its first column, and the last column,
            // stored in the record's final two bytes, tells how far it reaches.
            cell.last_column = get_u16(r.data, r.data.size() - 2);
        }
        const auto key = std::make_pair<std::uint32_t, std::uint16_t>(get_u16(r.data, 0), get_u16(r.data, 2));
        // A later record for the same position replaces the earlier one, and `previous` points to
        // the stored cell so that the records after it can be attached.
        previous = &(sheet.cells[key] = std::move(cell));
    }
    return {};
}

Status Workbook::check_sheet(std::size_t sheet) const {
    if (sheet >= sheets_.size()) return error("arbeidsboken har ikke ark nummer " + std::to_string(sheet + 1));
    return {};
}

// Steps back from the first key past the wanted one, which gives the last cell starting at or
// before it. With a MULRK over columns 2 to 5 of a row, column 4 finds the key at column 2, and
// its last column 5 confirms the hit. Null means no cell there.
const Workbook::Cell* Workbook::find_cell(const Sheet& sheet, std::uint32_t row, std::uint16_t column) const {
    auto it = sheet.cells.upper_bound({row, column});
    if (it == sheet.cells.begin()) return nullptr;
    --it;
    if (it->first.first != row || it->second.last_column < column) return nullptr;
    return &it->second;
}

// Text and number cells give their content; blank, boolean, error and formula cells give an empty
// text, just like a missing cell or a sheet index out of range.
std::string Workbook::cell_text(std::size_t sheet, std::uint16_t row, std::uint16_t column) const {
    if (sheet >= sheets_.size()) return "";
    const Cell* cell = find_cell(sheets_[sheet], row, column);
    if (!cell) return "";
    const std::string& data = cell->record.data;
    switch (cell->record.type) {
    case record::labelsst: {
        if (data.size() < 10) return "";
        const std::uint32_t index = get_u32(data, 6);
        return index < strings_.size() ? to_utf8(strings_[index].text) : "";
    }
    case record::label:
    case record::rstring: {
        auto text = inline_string(data, 6, 2);
        return text ? to_utf8(*text) : "";
    }
    case record::number:
        return data.size() >= 14 ? number_text(get_f64(data, 6)) : "";
    case record::rk:
        return data.size() >= 10 ? number_text(rk_value(get_u32(data, 6))) : "";
    case record::mulrk: {
        // After row and first column come 6 bytes per cell, a format index and then the RK value.
        // With first column 2, column 4 has its entry at 4 + 6 * 2 = 16 and its RK at 18. The test
        // below keeps the closing last-column field from being read as a cell.
        const std::size_t at = 4 + 6 * static_cast<std::size_t>(column - get_u16(data, 2));
        return at + 6 <= data.size() - 2 ? number_text(rk_value(get_u32(data, at + 2))) : "";
    }
    default:
        return "";
    }
}

// Cells are ordered by row, so counting the changes of row number is enough. Blank cells count as
// use; a ROW record without cells does not.
std::size_t Workbook::used_row_count(std::size_t sheet) const {
    std::size_t rows = 0;
    std::optional<std::uint32_t> last;
    if (sheet >= sheets_.size()) return 0;
    for (const auto& [key, cell] : sheets_[sheet].cells) {
        if (last != key.first) ++rows;
        last = key.first;
    }
    return rows;
}

// All checks come before the first change, so an error leaves the workbook as it was. The length
// limit counts UTF-16 units, so a character past U+FFFF counts as two.
Status Workbook::set_text(std::size_t sheet, std::size_t row, std::uint16_t column, std::uint16_t xf, std::string_view text) {
    if (auto found = check_sheet(sheet); !found) return found;
    if (row >= max_rows) return error("rad " + std::to_string(row + 1) + " ligger utenfor arket");
    std::u16string units = to_utf16(text);
    if (units.size() > max_cell_text)
        return error("teksten i celle " + cell_position_text(row, column) + " er lengre enn 32767 tegn");
    // A text already in the table gives its old index; a new one gets the index it is about to
    // have in strings_. The two must grow together, or cells would point to the wrong text.
    auto [it, added] = plain_string_index_.emplace(units, static_cast<std::uint32_t>(strings_.size()));
    if (added) strings_.push_back({std::move(units), {}, {}});
    Record r{record::labelsst, {}};
    put_u16(r.data, static_cast<unsigned>(row));
    put_u16(r.data, column);
    put_u16(r.data, xf);
    put_u32(r.data, it->second);
    // Replaces the whole cell, including records that followed a formula there. The text it
    // referred to stays in strings_, so other indexes do not move.
    sheets_[sheet].cells[{static_cast<std::uint32_t>(row), column}] = Cell{std::move(r), {}, column};
    return {};
}

// Works as set_text does, but the value stands in the record itself, as a full double at offset 6
// where cell_text reads it.
Status Workbook::set_number(std::size_t sheet, std::size_t row, std::uint16_t column, std::uint16_t xf, double value) {
    if (auto found = check_sheet(sheet); !found) return found;
    if (row >= max_rows) return error("rad " + std::to_string(row + 1) + " ligger utenfor arket");
    Record r{record::number, {}};
    put_u16(r.data, static_cast<unsigned>(row));
    put_u16(r.data, column);
    put_u16(r.data, xf);
    put_f64(r.data, value);
    sheets_[sheet].cells[{static_cast<std::uint32_t>(row), column}] = Cell{std::move(r), {}, column};
    return {};
}

namespace {

// Whether the units at `at` and `at + 1` are one character past U+FFFF.
bool surrogate_pair_at(const std::u16string& text, std::size_t at) {
    return at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
           text[at + 1] <= 0xDFFF;
}

}  // namespace

// The SST (split into CONTINUE records) and EXTSST records, for an SST that starts at stream
// position `start`.
Result<std::string> Workbook::shared_strings(std::size_t start, std::size_t references) const {
    std::vector<std::string> segments(1);
    put_u32(segments[0], static_cast<std::uint32_t>(references));
    put_u32(segments[0], static_cast<std::uint32_t>(strings_.size()));
    // Keeps the buckets to at most 128: 2,000 strings give 2000 / 128 + 1 = 16 per bucket and so
    // 125 buckets. At 8 bytes each they always fit in a single EXTSST record.
    const std::size_t per_bucket = std::max<std::size_t>(8, strings_.size() / 128 + 1);
    std::vector<std::pair<std::size_t, std::size_t>> bucket_starts;  // (segment, offset in its data)

    // Space left in the current record's data. It must be asked for again after each append, as a
    // new segment changes the answer.
    auto room = [&] { return max_record_data - segments.back().size(); };
    for (std::size_t n = 0; n < strings_.size(); ++n) {
        const SharedString& string = strings_[n];
        // One unit above 0xFF makes the whole string two bytes wide; the width is not changed
        // part-way, though the format allows it.
        bool high_byte = std::any_of(string.text.begin(), string.text.end(), [](char16_t u) { return u > 0xFF; });
        const std::size_t width = high_byte ? 2 : 1;
        std::string head;
        put_u16(head, static_cast<unsigned>(string.text.size()));
        put_u8(head, (high_byte ? 0x01 : 0) | (string.runs.empty() ? 0 : 0x08) | (string.ext.empty() ? 0 : 0x04));
        if (!string.runs.empty()) put_u16(head, static_cast<unsigned>(string.runs.size() / 4));
        if (!string.ext.empty()) put_u32(head, static_cast<std::uint32_t>(string.ext.size()));
        // The head never splits, and at least one whole character goes with it.
        const std::size_t first_units = string.text.empty() ? 0 : surrogate_pair_at(string.text, 0) ? 2 : 1;
        // A two-byte string with a 3-byte head needs 5 bytes for itself and its first unit: with 5
        // left it stays, with 4 it moves to a new record. No flag byte is added in that case,
        // since the head brings its own.
        if (room() < head.size() + first_units * width) segments.emplace_back();
        // Must come after the possible new segment and before the head is appended, so that the
        // bucket points at the string's first byte.
        if (n % per_bucket == 0) bucket_starts.emplace_back(segments.size() - 1, segments.back().size());
        segments.back() += head;
        std::size_t done = 0;
        while (done < string.text.size()) {
            std::size_t count = std::min(string.text.size() - done, room() / width);
            // A record ends between characters, never inside a surrogate pair: a reader
            // decodes each record's part of the text on its own.
            if (count > 0 && done + count < string.text.size() && surrogate_pair_at(string.text, done + count - 1)) --count;
            // No further character fits, so the text goes on in a new record behind a repeated
            // flag byte. That leaves 8,223 bytes, room for 4,111 two-byte units with one byte
            // unused.
            if (count == 0) {
                segments.emplace_back();
                put_u8(segments.back(), high_byte ? 0x01 : 0);
                continue;
            }
            for (std::size_t k = 0; k < count; ++k) {
                if (high_byte) put_u16(segments.back(), string.text[done + k]);
                else put_u8(segments.back(), string.text[done + k]);
            }
            done += count;
        }
        // Runs split only between runs; the phonetic block anywhere.
        for (std::size_t at = 0; at < string.runs.size(); at += 4) {
            if (room() < 4) segments.emplace_back();
            segments.back().append(string.runs, at, 4);
        }
        for (std::size_t at = 0; at < string.ext.size();) {
            if (room() == 0) segments.emplace_back();
            const std::size_t take = std::min(room(), string.ext.size() - at);
            segments.back().append(string.ext, at, take);
            at += take;
        }
    }

    std::string out;
    std::vector<std::size_t> segment_positions;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        // Recorded before the append, so it is the stream position of the record's header; the
        // bucket entries add 4 to get past it.
        segment_positions.push_back(start + out.size());
        append_record(out, s == 0 ? record::sst : record::continue_, segments[s]);
    }
    std::string ext;
    put_u16(ext, static_cast<unsigned>(per_bucket));
    for (const auto& [segment, offset] : bucket_starts) {
        // Each entry holds the string's position in the stream, its offset from the start of its
        // own record, header included, and two reserved bytes.
        put_u32(ext, static_cast<std::uint32_t>(segment_positions[segment] + 4 + offset));
        put_u16(ext, static_cast<unsigned>(4 + offset));
        put_u16(ext, 0);
    }
    append_record(out, record::extsst, ext);
    return out;
}

// The ROW records, cells and DBCELLs of a sheet whose cell table starts at stream position
// `start`; the DBCELL positions and the rows covered are handed back for INDEX.
std::string Workbook::cell_table(const Sheet& sheet, std::size_t start, std::vector<std::uint32_t>& dbcells,
                                 std::size_t& first_row, std::size_t& end_row) const {
    std::map<std::uint32_t, std::vector<const Cell*>> rows;
    // Gives rows that have a ROW record but no cells an empty entry, so that their height and
    // format are written too.
    for (const auto& [row, data] : sheet.row_records) rows[row];
    for (const auto& [key, cell] : sheet.cells) rows[key.first].push_back(&cell);
    first_row = rows.empty() ? 0 : rows.begin()->first;
    end_row = rows.empty() ? 0 : rows.rbegin()->first + 1;

    std::string out;
    auto block = rows.begin();
    while (block != rows.end()) {
        // Blocks follow fixed row numbers, 0 to 31, 32 to 63 and so on, not 32 rows in use.
        // workbook_stream sizes INDEX by the same division, so the two must stay alike.
        const std::uint32_t block_number = block->first / rows_per_block;
        auto block_end = block;
        while (block_end != rows.end() && block_end->first / rows_per_block == block_number) ++block_end;

        const std::size_t first_row_record = out.size();
        for (auto it = block; it != block_end; ++it) {
            std::string data;
            auto known = sheet.row_records.find(it->first);
            if (known != sheet.row_records.end()) {
                data = known->second;
            } else {
                put_u16(data, it->first);
                put_u16(data, 0);
                put_u16(data, 0);
                put_u16(data, 315);        // height in twips, the sheet's default
                put_u32(data, 0);          // reserved
                put_u32(data, 0x000F0100); // reserved bit set, default format XF 15
            }
            if (!it->second.empty()) {
                // The column span is set from the present cells, with the end one past the last
                // column, because edits may have widened the row. A row without cells keeps the
                // span it had.
                set_u16(data, 2, it->second.front()->record.data.size() >= 4 ? get_u16(it->second.front()->record.data, 2) : 0);
                set_u16(data, 4, it->second.back()->last_column + 1u);
            }
            append_record(out, record::row, data);
        }
        std::string offsets;
        std::size_t previous_start = first_row_record + row_record_size;
        for (auto it = block; it != block_end; ++it) {
            const std::size_t cells_start = out.size();
            // The first offset runs from the end of the first ROW record to the first cell, later
            // ones from one row's cells to the next. With two rows of one NUMBER each, 18 bytes
            // with header, the ROW records take 40 bytes and the offsets are 20 and 18.
            put_u16(offsets, static_cast<unsigned>(cells_start - previous_start));
            previous_start = cells_start;
            for (const Cell* cell : it->second) {
                append_record(out, cell->record.type, cell->record.data);
                for (const auto& r : cell->following) append_record(out, r.type, r.data);
            }
        }
        std::string db;
        // The distance back from this DBCELL to the block's first ROW record, 40 + 36 = 76 in the
        // example above.
        put_u32(db, static_cast<std::uint32_t>(out.size() - first_row_record));
        db += offsets;
        dbcells.push_back(static_cast<std::uint32_t>(start + out.size()));
        append_record(out, record::dbcell, db);
        block = block_end;
    }
    return out;
}

// Writes the globals first and the sheets after them, and goes back to fill in positions once they
// are known. Patches must keep their length, as any later shift would spoil positions already
// written.
Result<std::string> Workbook::workbook_stream() const {
    std::size_t references = 0;
    for (const auto& sheet : sheets_) {
        for (const auto& [key, cell] : sheet.cells) references += cell.record.type == record::labelsst;
    }
    std::string out;
    std::vector<std::size_t> boundsheet_at(globals_.size(), 0);
    // Runs one step past the last record so that an SST placed at the very end would be written
    // too. The SST is written even when there are no strings.
    for (std::size_t i = 0; i <= globals_.size(); ++i) {
        if (i == sst_position_) {
            auto strings = shared_strings(out.size(), references);
            if (!strings) return std::move(strings).take_error();
            out += *strings;
        }
        if (i == globals_.size()) break;
        if (globals_[i].data.size() > max_record_data) return error("en post er for lang");
        // Past the 4-byte header, where the sheet position that is patched below begins.
        boundsheet_at[i] = out.size() + 4;
        append_record(out, globals_[i].type, globals_[i].data);
    }

    for (const auto& sheet : sheets_) {
        set_u32(out, boundsheet_at[sheet.boundsheet], static_cast<std::uint32_t>(out.size()));
        // Zero can stand for "not there", because the globals already fill the start of the
        // stream.
        std::size_t index_at = 0, defcolwidth_at = 0, dimensions_at = 0;
        for (const auto& r : sheet.head) {
            if (r.type == record::index) {
                index_at = out.size();
                continue;  // written below, once its size is known
            }
            if (r.type == record::defcolwidth) defcolwidth_at = out.size();
            if (r.type == record::dimensions && r.data.size() >= 12) dimensions_at = out.size();
            append_record(out, r.type, r.data);
        }
        // INDEX holds one position per block, so its size follows from the rows alone.
        std::size_t blocks = 0;
        {
            std::optional<std::uint32_t> last;
            std::vector<std::uint32_t> row_numbers;
            for (const auto& [row, data] : sheet.row_records) row_numbers.push_back(row);
            for (const auto& [key, cell] : sheet.cells) row_numbers.push_back(key.first);
            std::sort(row_numbers.begin(), row_numbers.end());
            for (std::uint32_t row : row_numbers) {
                // Sorted rows make each block appear once as an unbroken stretch, so rows 3, 10
                // and 40 count as two blocks. Duplicates from ROW records and cells do no harm.
                if (last != row / rows_per_block) ++blocks;
                last = row / rows_per_block;
            }
        }
        // Header, 16 fixed bytes and 4 per block: three blocks make 32 bytes, of which 28 are
        // data.
        const std::size_t index_size = index_at ? 4 + 16 + 4 * blocks : 0;
        if (index_at) {
            if (index_size - 4 > max_record_data) return error("arket har for mange rader");
            // The space is made before the cell table is laid out, so that the DBCELL positions
            // already include it. Positions noted after this point in the head have to move along.
            out.insert(index_at, index_size, '\0');
            if (defcolwidth_at > index_at) defcolwidth_at += index_size;
            if (dimensions_at > index_at) dimensions_at += index_size;
        }

        std::vector<std::uint32_t> dbcells;
        std::size_t first_row = 0, end_row = 0;
        out += cell_table(sheet, out.size(), dbcells, first_row, end_row);
        for (const auto& r : sheet.tail) {
            if (r.data.size() > max_record_data) return error("en post er for lang");
            append_record(out, r.type, r.data);
        }

        if (index_at) {
            std::string index;
            put_u16(index, record::index);
            put_u16(index, static_cast<unsigned>(index_size - 4));
            put_u32(index, 0);
            put_u32(index, static_cast<std::uint32_t>(first_row));
            put_u32(index, static_cast<std::uint32_t>(end_row));
            put_u32(index, static_cast<std::uint32_t>(defcolwidth_at));
            for (std::uint32_t position : dbcells) put_u32(index, position);
            // Has the same length as the space kept for it, since cell_table returned one DBCELL
            // per counted block.
            out.replace(index_at, index_size, index);
        }
        // The range is worked out from the cells alone, with both ends one past the last in use.
        // Cells in rows 2 to 5 and columns 1 to 3 give 2, 6, 1 and 4; a sheet without cells gives
        // four zeros.
        if (dimensions_at) {
            std::uint32_t row_min = 0, row_end = 0;
            std::uint16_t column_min = 0, column_end = 0;
            bool any = false;
            for (const auto& [key, cell] : sheet.cells) {
                if (!any) row_min = key.first, column_min = key.second;
                row_min = std::min(row_min, key.first);
                row_end = std::max<std::uint32_t>(row_end, key.first + 1);
                column_min = std::min(column_min, key.second);
                // Uses last_column rather than the key, as a MULRK or MULBLANK reaches further
                // than the column it is stored under.
                column_end = std::max<std::uint16_t>(column_end, static_cast<std::uint16_t>(cell.last_column + 1));
                any = true;
            }
            set_u32(out, dimensions_at + 4, row_min);
            set_u32(out, dimensions_at + 8, row_end);
            set_u16(out, dimensions_at + 12, column_min);
            set_u16(out, dimensions_at + 14, column_end);
        }
    }
    // Readers expect a workbook stream of at least 4,096 bytes in ordinary sectors.
    if (out.size() < 4096) out.resize(4096, '\0');
    return out;
}

// Leaves the workbook itself unchanged by working on a copy of the other streams, so it can be
// edited and written again. The stream is named "Workbook" whatever case the name had when read.
Result<std::string> Workbook::write() const {
    auto stream = workbook_stream();
    if (!stream) return std::move(stream).take_error();
    std::vector<CompoundStream> streams = other_streams_;
    streams.insert(streams.begin() + static_cast<std::ptrdiff_t>(std::min(workbook_position_, streams.size())),
                   CompoundStream{"Workbook", std::move(*stream)});
    return write_compound_file(streams);
}

}  // namespace qv::xls
