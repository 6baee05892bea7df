// The XLS module: the compound file written and read back (mini stream, several FAT sectors,
// DIFAT sectors), damaged files refused without reading past their end, and workbook cells
// kept through a write, with the shared strings split over CONTINUE records, checked both by
// the module's own reader and by xlrd.
#include <gtest/gtest.h>

#include <fstream>

#include "norgesfelt_export/norgesfelt_export.hpp"
#include "support/temp_folder.hpp"
#include "support/xls_reader.hpp"
#include "xls/bytes.hpp"
#include "xls/compound_file.hpp"
#include "xls/workbook.hpp"

using namespace qv;
using namespace qv::testing;
using namespace qv::xls;

namespace {

std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace

TEST(CompoundFile, StreamsOfEverySizeComeBackAsWritten) {
    // Mini-stream sizes, the cut-off on both sides, many sectors, and a stream so large that
    // the sector table needs DIFAT sectors (more than 109 FAT sectors).
    const std::vector<CompoundStream> streams = {
        {"Workbook", pattern(70000, 1)},      {"\x05SummaryInformation", pattern(200, 2)},
        {"Empty", ""},                        {"JustUnder", pattern(4095, 3)},
        {"JustAt", pattern(4096, 4)},         {"Tiny", pattern(1, 5)},
        {"Large", pattern(8 * 1024 * 1024 + 17, 6)},
    };
    auto file = write_compound_file(streams);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_GT(get_u32(*file, 72), 0u) << "expected DIFAT sectors";
    auto read = read_compound_file(*file);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), streams.size());
    for (const auto& expected : streams) {
        auto found = std::find_if(read->begin(), read->end(), [&](const CompoundStream& s) { return s.name == expected.name; });
        ASSERT_NE(found, read->end()) << expected.name;
        EXPECT_TRUE(found->bytes == expected.bytes) << expected.name << ": " << found->bytes.size() << " bytes";
    }
}

// The directory fills its last sector with unused entries: all zero but the three links,
// which point nowhere.
TEST(CompoundFile, UnusedDirectoryEntriesAreWrittenAsUnallocated) {
    for (std::size_t stream_count : {1u, 2u, 5u}) {
        SCOPED_TRACE(stream_count);
        std::vector<CompoundStream> streams;
        for (std::size_t i = 0; i < stream_count; ++i) streams.push_back({"S" + std::to_string(i), pattern(5000 + i, 1)});
        auto file = write_compound_file(streams);
        ASSERT_TRUE(file.ok()) << file.error();
        const std::size_t directory = 512 * (get_u32(*file, 48) + 1);
        const std::size_t used = stream_count + 1;
        const std::size_t slots = (used + 3) / 4 * 4;
        ASSERT_LT(used, slots) << "the case must leave unused entries";
        for (std::size_t entry = used; entry < slots; ++entry) {
            const std::size_t at = directory + entry * 128;
            for (std::size_t k = 0; k < 128; ++k) {
                const bool link = k >= 68 && k < 80;
                ASSERT_EQ(static_cast<unsigned char>((*file)[at + k]), link ? 0xFF : 0x00) << "entry " << entry << " byte " << k;
            }
        }
        auto read = read_compound_file(*file);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read->size(), stream_count);
    }
}

TEST(CompoundFile, DamagedFilesAreRefused) {
    const std::string good = *write_compound_file({{"Workbook", pattern(9000, 1)}, {"Small", pattern(300, 2)}});
    auto with = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        set_u32(bytes, at, value);
        return bytes;
    };
    const std::uint32_t directory_sector = get_u32(good, 48);
    const std::size_t first_fat = 512;  // the FAT is sector 0
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not a compound file", std::string(4096, 'x')},
        {"header only", good.substr(0, 512)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"a chain that loops", with(first_fat + 4 * directory_sector, directory_sector)},
        {"a chain that leaves the file", with(first_fat + 4 * directory_sector, 0x00FFFFFF)},
        {"a directory past the end", with(48, 0x7FFFFFFF)},
        {"a FAT sector past the end", with(76, 0x7FFFFFFF)},
        {"a directory tree that loops", with(512 * (directory_sector + 1) + 76, 0)},
    };
    for (const auto& c : cases) {
        auto read = read_compound_file(c.bytes);
        EXPECT_FALSE(read.ok()) << c.what;
        auto book = Workbook::parse(c.bytes);
        EXPECT_FALSE(book.ok()) << c.what;
    }
}

TEST(XlsWorkbook, CellsAndStringsSurviveAWriteAcrossContinueRecords) {
    auto book = Workbook::parse(embedded_norgesfelt_template());
    ASSERT_TRUE(book.ok()) << book.error();
    // Long texts, some Latin-1 only and some not, so that the string table runs over several
    // CONTINUE records and characters of both widths cross their boundaries.
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string text = (i % 2 ? "Åse Øvrebø " : "Zoë 李 ") + std::to_string(i) + " ";
        while (text.size() < 90 + static_cast<std::size_t>(i % 37)) text += i % 3 ? "æøå" : "Ω";
        texts.push_back(text);
        ASSERT_TRUE(book->set_text(0, i + 1, 3, 15, text).ok());
        ASSERT_TRUE(book->set_number(0, i + 1, 5, 15, i * 1.5).ok());
    }
    ASSERT_TRUE(book->set_text(0, 1, 7, 15, "").ok());
    auto file = book->write();
    ASSERT_TRUE(file.ok()) << file.error();

    auto stream = Workbook::parse(*file)->workbook_stream();
    auto records = split_records(*stream);
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_GE(std::count_if(records->begin(), records->end(), [](const Record& r) { return r.type == record::continue_; }), 3);

    auto again = Workbook::parse(*file);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->used_row_count(0), 301u);
    EXPECT_EQ(again->cell_text(0, 0, 2), "Ovelse");
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(again->cell_text(0, i + 1, 3), texts[i]) << "row " << i + 1;
        ASSERT_EQ(again->cell_text(0, i + 1, 5), std::to_string(i * 3 / 2) + (i % 2 ? ".5" : "")) << i;
    }

    TempFolder folder;
    write_bytes(folder.path() / "book.xls", *file);
    const Json seen = read_with_xlrd(folder.path() / "book.xls");
    const Json& rows = seen["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 301u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(rows[i + 1][3]["value"], texts[i]) << "row " << i + 1;
        ASSERT_EQ(rows[i + 1][5]["value"].get<double>(), i * 1.5);
    }
    EXPECT_EQ(rows[1][7]["type"], "text");
    EXPECT_EQ(rows[1][7]["value"], "");
}

TEST(XlsWorkbook, RefusesCellsPastTheSheetAndTextsTooLong) {
    auto book = Workbook::parse(embedded_norgesfelt_template());
    ASSERT_TRUE(book.ok());
    EXPECT_TRUE(book->set_text(0, 65535, 0, 15, "siste rad").ok());
    EXPECT_FALSE(book->set_text(0, 65536, 0, 15, "x").ok());
    EXPECT_FALSE(book->set_number(0, 65536, 5, 15, 1).ok());
    EXPECT_TRUE(book->set_text(0, 2, 0, 15, std::string(max_cell_text, 'a')).ok());
    // Counted in UTF-16 units: a character past U+FFFF takes two.
    auto too_long = book->set_text(0, 3, 0, 15, std::string(max_cell_text - 1, 'a') + "😀");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "teksten i celle A4 er lengre enn 32767 tegn");
    EXPECT_FALSE(book->check_sheet(1).ok());
}

// Every byte of the template's workbook stream overwritten in turn: each damaged workbook is
// refused with a text, or read, edited and written again, never read past its records.
TEST(XlsWorkbook, DamagedWorkbookStreamsAreRefusedOrReadWithoutFault) {
    const std::string stream = *Workbook::parse(embedded_norgesfelt_template())->workbook_stream();
    const std::size_t used = stream.find_last_not_of('\0') + 1;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < used; ++at) {
        for (char value : {'\x00', '\xFF'}) {
            std::string damaged = stream;
            damaged[at] = value;
            auto book = Workbook::parse(*write_compound_file({{"Workbook", damaged}}));
            if (!book) {
                EXPECT_FALSE(book.error().empty());
                ++refused;
                continue;
            }
            for (std::uint16_t column = 0; column < 8; ++column) (void)book->cell_text(0, 0, column);
            (void)book->used_row_count(0);
            (void)book->set_text(0, 1, 0, 15, "Ola Nordmann");
            if (auto written = book->write(); written) {
                EXPECT_TRUE(Workbook::parse(*written).ok()) << "byte " << at;
            }
        }
    }
    EXPECT_GT(refused, 0u);
}
