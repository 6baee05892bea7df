/*
 * Reads and writes OLE2 compound files, which hold named streams in chains of sectors linked
 * through a table, the FAT. Reader loads the FAT, then the directory, then the mini FAT and mini
 * stream, since each step needs the tables before it, and finally walks the directory tree to
 * collect the streams. The writer goes the other way: it fixes each part's sector numbers first
 * and then emits the bytes in the same order, so its two halves must stay in step.
 */
#include "xls/compound_file.hpp"

#include <algorithm>
#include <functional>

#include "xls/bytes.hpp"
#include "xls/utf16.hpp"

namespace qv::xls {
namespace {

// These marks take the place of a sector number in the FAT. free_sector and no_stream share a
// value but belong to different tables: the latter marks an absent link in the directory tree.
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
constexpr std::uint32_t difat_sector = 0xFFFFFFFC;
constexpr std::uint32_t no_stream = 0xFFFFFFFF;
// Streams below this size live in 64-byte units of the mini stream; one of exactly 4096 bytes gets
// ordinary sectors.
constexpr std::size_t mini_cutoff = 4096;
// The list of FAT sectors begins at header offset 76, and 76 + 109 * 4 = 512 fills the header
// exactly.
constexpr std::size_t header_difat_entries = 109;
constexpr std::size_t directory_entry_size = 128;
constexpr std::string_view magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

enum EntryType : unsigned char { entry_storage = 1, entry_stream = 2, entry_root = 5 };

// Holds a view of the file, whose bytes must outlive the reader. The tables are filled once by
// read, so an instance serves for a single call.
class Reader {
public:
    explicit Reader(std::string_view file) : file_(file) {}

    Result<std::vector<CompoundStream>> read() {
        // The size test covers all the fixed header offsets read below, the last of which ends at
        // byte 512.
        if (file_.size() < 512 || file_.substr(0, 8) != magic) return error("ikke en OLE2-fil");
        if (get_u16(file_, 28) != 0xFFFE) return error("ukjent byte-rekkefølge");
        const unsigned shift = get_u16(file_, 30);
        const unsigned mini_shift = get_u16(file_, 32);
        if (shift != 9 && shift != 12) return error("ukjent sektorstørrelse");
        if (mini_shift != 6) return error("ukjent minisektorstørrelse");
        sector_size_ = std::size_t{1} << shift;
        // The header takes up one sector's place and a partial last sector counts: 1300 bytes with
        // 512-byte sectors give 3 - 1 = 2.
        sector_count_ = (file_.size() + sector_size_ - 1) / sector_size_ - 1;

        if (auto fat = read_fat(); !fat) return std::move(fat).take_error();
        auto directory = chain_bytes(get_u32(file_, 48), fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
        if (!directory) return std::move(directory).take_error();
        directory_ = std::move(*directory);
        // Entry 0 must be complete here, because its child, start and size fields are read later
        // without another bounds check.
        if (directory_.size() < directory_entry_size || static_cast<unsigned char>(directory_[66]) != entry_root)
            return error("mangler rotoppføring");

        const std::uint32_t mini_fat_start = get_u32(file_, 60);
        // Either mark is accepted as "no mini FAT"; mini_fat_ then stays empty and a non-empty
        // small stream fails in chain_bytes.
        if (mini_fat_start != end_of_chain && mini_fat_start != free_sector) {
            auto mini_fat = chain_bytes(mini_fat_start, fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
            if (!mini_fat) return std::move(mini_fat).take_error();
            for (std::size_t at = 0; at + 4 <= mini_fat->size(); at += 4) mini_fat_.push_back(get_u32(*mini_fat, at));
        }
        // The root entry's own stream is the mini stream. It is read through the FAT whatever its
        // size, since it can't be stored inside itself.
        auto mini_stream = stream_bytes(0, false);
        if (!mini_stream) return std::move(mini_stream).take_error();
        mini_stream_ = std::move(*mini_stream);

        std::vector<CompoundStream> streams;
        std::vector<bool> visited(directory_.size() / directory_entry_size, false);
        visited[0] = true;  // the root is no child of anything
        // In-order walk of the root's children, with an explicit stack and a visited mark so
        // that a damaged tree cannot loop.
        std::vector<std::uint32_t> stack;
        // Offset 76 of an entry is its child link, 68 its left and 72 its right sibling. Only the
        // root's child link is followed, so streams inside nested storages are not returned.
        std::uint32_t node = get_u32(directory_, 76);
        while (node != no_stream || !stack.empty()) {
            while (node != no_stream) {
                // An index beyond the directory is refused together with a repeated one, before it
                // is used as an offset.
                if (node >= visited.size() || visited[node]) return error("skadet katalog");
                visited[node] = true;
                stack.push_back(node);
                // Going left until there is no link, then taking the entry and turning right,
                // gives name order: a node 2 with left 1 and right 3 yields 1, 2, 3.
                node = get_u32(directory_, node * directory_entry_size + 68);
            }
            const std::uint32_t current = stack.back();
            stack.pop_back();
            const std::size_t at = current * directory_entry_size;
            if (static_cast<unsigned char>(directory_[at + 66]) == entry_stream) {
                auto bytes = stream_bytes(current, true);
                if (!bytes) return std::move(bytes).take_error();
                streams.push_back({entry_name(at), std::move(*bytes)});
            }
            node = get_u32(directory_, at + 72);
        }
        return streams;
    }

private:
    // Sector 0 follows the header, so with 512-byte sectors id 2 starts at 1536. An id past the
    // end gives an empty view and the last sector may be short; callers have to check the length.
    std::string_view sector(std::uint32_t id) const {
        const std::size_t at = (static_cast<std::size_t>(id) + 1) * sector_size_;
        if (at >= file_.size()) return {};
        return file_.substr(at, std::min(sector_size_, file_.size() - at));
    }

    // Gathers the numbers of the FAT's sectors, first from the header and then from the DIFAT
    // chain, and joins those sectors into fat_, where entry n names the sector that follows sector
    // n.
    Status read_fat() {
        std::vector<std::uint32_t> fat_sectors;
        const std::uint32_t fat_count = get_u32(file_, 44);
        for (std::size_t i = 0; i < header_difat_entries && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(get_u32(file_, 76 + 4 * i));
        std::uint32_t next = get_u32(file_, 68);
        std::size_t steps = 0;
        while (fat_sectors.size() < fat_count && next != end_of_chain && next != free_sector) {
            // No valid chain has more links than the file has sectors, so the step count ends a
            // loop.
            if (next >= sector_count_ || ++steps > sector_count_) return error("skadet sektortabell");
            const std::string_view difat = sector(next);
            if (difat.size() < sector_size_) return error("skadet sektortabell");
            // The last four bytes hold the link to the next DIFAT sector, not a FAT sector: a
            // 512-byte sector lists 127 numbers.
            for (std::size_t i = 0; i + 4 < sector_size_ && fat_sectors.size() < fat_count; i += 4)
                fat_sectors.push_back(get_u32(difat, i));
            next = get_u32(difat, sector_size_ - 4);
        }
        if (fat_sectors.size() < fat_count) return error("skadet sektortabell");
        for (std::uint32_t id : fat_sectors) {
            if (id >= sector_count_) return error("skadet sektortabell");
            const std::string_view bytes = sector(id);
            for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) fat_.push_back(get_u32(bytes, i));
        }
        return {};
    }

    // The bytes of the chain that starts at `start` in `table`, unit by unit.
    template <class UnitAt>
    Result<std::string> chain_bytes(std::uint32_t start, const std::vector<std::uint32_t>& table, std::size_t unit,
                                    UnitAt unit_at, std::size_t wanted = SIZE_MAX) const {
        // With the default wanted the whole chain is read and no unit may be short. With a size
        // given, reading stops once enough bytes are there, and later links are not looked at.
        std::string out;
        std::uint32_t id = start;
        std::size_t steps = 0;
        while (id != end_of_chain && out.size() < wanted) {
            // The bounds test also catches a free or special mark in mid-chain, as those values
            // lie far beyond any table; the step count catches cycles.
            if (id >= table.size() || ++steps > table.size()) return error("skadet sektorkjede");
            const std::string_view bytes = unit_at(id);
            // A short unit passes only if it completes the stream: for 700 bytes in 512-byte
            // sectors, a second sector of 188 bytes is enough and one of 187 is not.
            if (bytes.size() < unit && out.size() + bytes.size() < wanted) return error("filen er avkortet");
            out.append(bytes);
            id = table[id];
        }
        if (wanted != SIZE_MAX) {
            if (out.size() < wanted) return error("en strøm er avkortet");
            // Cuts off the padding of the last unit.
            out.resize(wanted);
        }
        return out;
    }

    Result<std::string> stream_bytes(std::uint32_t entry, bool may_be_mini) const {
        const std::size_t at = entry * directory_entry_size;
        const std::uint32_t start = get_u32(directory_, at + 116);
        const std::size_t size = get_u32(directory_, at + 120);  // the high half is unused with 512-byte sectors
        // An empty stream has no chain, so its start field is not looked at.
        if (size == 0) return std::string();
        if (may_be_mini && size < mini_cutoff) {
            // Same walk with other tables: links come from mini_fat_, and unit s is the 64 bytes
            // at s * 64 in mini_stream_.
            return chain_bytes(start, mini_fat_, 64, [this](std::uint32_t s) {
                const std::size_t from = static_cast<std::size_t>(s) * 64;
                return from >= mini_stream_.size() ? std::string_view() : std::string_view(mini_stream_).substr(from, 64);
            }, size);
        }
        return chain_bytes(start, fat_, sector_size_, [this](std::uint32_t s) { return sector(s); }, size);
    }

    std::string entry_name(std::size_t at) const {
        // The length field counts bytes including the final zero, so "Workbook" has 18. The cap of
        // 64 keeps a damaged length inside the name field.
        const std::size_t length = std::min<std::size_t>(get_u16(directory_, at + 64), 64);
        std::u16string name;
        for (std::size_t i = 0; i + 2 <= length; i += 2) {
            const char16_t unit = get_u16(directory_, at + i);
            if (unit == 0) break;
            name.push_back(unit);
        }
        return to_utf8(name);
    }

    std::string_view file_;
    std::size_t sector_size_ = 512;
    std::size_t sector_count_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::string directory_;
    std::string mini_stream_;
};

// Divides rounding up: 513 bytes need two 512-byte sectors, 0 bytes need none.
std::size_t units(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit; }

// Entry names compare by length first, then unit by unit in upper case, as the directory's
// red-black tree is ordered.
bool name_before(const std::u16string& a, const std::u16string& b) {
    // "Book" therefore comes before "Alpha", being shorter.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded; other letters compare as they stand.
        const char16_t x = (a[i] >= u'a' && a[i] <= u'z') ? a[i] - 32 : a[i];
        const char16_t y = (b[i] >= u'a' && b[i] <= u'z') ? b[i] - 32 : b[i];
        if (x != y) return x < y;
    }
    return false;
}

// The defaults describe an empty stream without links, so an entry with no data needs no further
// set-up.
struct Entry {
    std::u16string name;
    unsigned char type;
    std::uint32_t start = end_of_chain;
    std::uint32_t size = 0;
    std::uint32_t left = no_stream, right = no_stream, child = no_stream;
};

// Appends exactly 128 bytes. The name may have at most 31 units, since the 64-byte field must also
// hold its terminating zero; write_compound_file checks this.
void put_entry(std::string& out, const Entry& entry) {
    const std::size_t begin = out.size();
    for (char16_t unit : entry.name) put_u16(out, unit);
    out.resize(begin + 64, '\0');
    // Counts the terminator too: the 10 units of "Root Entry" give 22.
    put_u16(out, static_cast<unsigned>((entry.name.size() + 1) * 2));
    put_u8(out, entry.type);
    put_u8(out, 1);  // black
    put_u32(out, entry.left);
    put_u32(out, entry.right);
    put_u32(out, entry.child);
    out.resize(out.size() + 16 + 4 + 16, '\0');  // class id, state bits, times
    put_u32(out, entry.start);
    put_u32(out, entry.size);
    put_u32(out, 0);
}

}  // namespace

Result<std::vector<CompoundStream>> read_compound_file(std::string_view file) { return Reader(file).read(); }

// Produces a version 3 file with 512-byte sectors and all streams directly under the root. Bad
// names, duplicates and oversized streams are refused before any layout is done.
Result<std::string> write_compound_file(const std::vector<CompoundStream>& streams) {
    constexpr std::size_t sector_size = 512;
    constexpr std::size_t ids_per_sector = sector_size / 4;

    // Entry 0 is the root, so streams[i] belongs to entries[i + 1] throughout; the entries must
    // keep this order, and sorting is done on indices.
    std::vector<Entry> entries(1);
    entries[0].name = u"Root Entry";
    entries[0].type = entry_root;
    for (const auto& stream : streams) {
        Entry entry;
        entry.name = to_utf16(stream.name);
        if (entry.name.empty() || entry.name.size() > 31) return error("ugyldig strømnavn");
        if (stream.bytes.size() > 0x7FFFFFFF) return error("strømmen er for stor");
        entry.type = entry_stream;
        entry.size = static_cast<std::uint32_t>(stream.bytes.size());
        // Two names are equal when neither comes before the other, so "book" and "BOOK" collide.
        // The root is in the list too, which rules out its name for a stream.
        for (const auto& other : entries) {
            if (!name_before(entry.name, other.name) && !name_before(other.name, entry.name))
                return error("strømnavnet finnes fra før");
        }
        entries.push_back(std::move(entry));
    }

    // Small streams in the mini stream, 64-byte units chained in the mini FAT.
    std::string mini_stream;
    std::vector<std::uint32_t> mini_fat;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string& bytes = streams[i].bytes;
        if (bytes.empty() || bytes.size() >= mini_cutoff) continue;
        const std::size_t first = mini_fat.size();
        const std::size_t count = units(bytes.size(), 64);
        // The units of a stream are consecutive: 130 bytes starting at unit 0 give the links 1, 2
        // and end of chain.
        for (std::size_t k = 0; k < count; ++k)
            mini_fat.push_back(k + 1 == count ? end_of_chain : static_cast<std::uint32_t>(first + k + 1));
        entries[i + 1].start = static_cast<std::uint32_t>(first);
        mini_stream += bytes;
        // Fills the last unit so that the next stream starts on its own 64-byte boundary.
        mini_stream.resize(mini_fat.size() * 64, '\0');
    }

    const std::size_t directory_sectors = units(entries.size() * directory_entry_size, sector_size);
    const std::size_t mini_fat_sectors = units(mini_fat.size() * 4, sector_size);
    const std::size_t mini_stream_sectors = units(mini_stream.size(), sector_size);
    std::size_t data_sectors = directory_sectors + mini_fat_sectors + mini_stream_sectors;
    for (const auto& stream : streams) {
        if (stream.bytes.size() >= mini_cutoff) data_sectors += units(stream.bytes.size(), sector_size);
    }
    // The FAT also has to describe its own sectors and the DIFAT's, so the counts depend on each
    // other and are recomputed until they settle. With 128 data sectors the first pass gives 1 FAT
    // sector, the second 2, because 129 entries no longer fit in one, and the third confirms 2.
    std::size_t fat_count = 0, difat_count = 0;
    for (;;) {
        const std::size_t needed_fat = units(data_sectors + fat_count + difat_count, ids_per_sector);
        const std::size_t needed_difat =
            needed_fat > header_difat_entries ? units(needed_fat - header_difat_entries, ids_per_sector - 1) : 0;
        if (needed_fat == fat_count && needed_difat == difat_count) break;
        fat_count = needed_fat;
        difat_count = needed_difat;
    }

    std::vector<std::uint32_t> fat(fat_count * ids_per_sector, free_sector);
    // Sectors are numbered in this order: FAT, DIFAT, directory, mini FAT, mini stream, large
    // streams. The output below has to follow it, or the links would lead to the wrong bytes.
    std::uint32_t next_sector = 0;
    for (std::size_t i = 0; i < fat_count; ++i) fat[next_sector++] = fat_sector;
    const std::uint32_t first_difat = difat_count ? next_sector : end_of_chain;
    for (std::size_t i = 0; i < difat_count; ++i) fat[next_sector++] = difat_sector;
    // Claims `count` sectors as one chain and answers its first sector.
    auto claim = [&](std::size_t count) -> std::uint32_t {
        if (count == 0) return end_of_chain;
        const std::uint32_t first = next_sector;
        for (std::size_t k = 0; k < count; ++k, ++next_sector)
            fat[next_sector] = k + 1 == count ? end_of_chain : next_sector + 1;
        return first;
    };
    const std::uint32_t directory_start = claim(directory_sectors);
    const std::uint32_t mini_fat_start = claim(mini_fat_sectors);
    // With no small streams the claim is for zero sectors, and the root gets end_of_chain and size
    // 0.
    entries[0].start = claim(mini_stream_sectors);
    entries[0].size = static_cast<std::uint32_t>(mini_stream.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].bytes.size() >= mini_cutoff) entries[i + 1].start = claim(units(streams[i].bytes.size(), sector_size));
    }

    // The root's children as a balanced tree in name order.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 1; i < entries.size(); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return name_before(entries[a].name, entries[b].name); });
    // Takes the middle of the sorted range as the node and builds each half below it, so depth
    // grows only with the logarithm of the count. With three names the second is on top; with two,
    // the second has the first on its left.
    std::function<std::uint32_t(std::size_t, std::size_t)> build = [&](std::size_t from, std::size_t to) -> std::uint32_t {
        if (from >= to) return no_stream;
        const std::size_t middle = from + (to - from) / 2;
        entries[order[middle]].left = build(from, middle);
        entries[order[middle]].right = build(middle + 1, to);
        return order[middle];
    };
    entries[0].child = build(0, order.size());

    std::string out;
    // One sector more than was claimed, for the header.
    out.reserve((next_sector + 1) * sector_size);
    out += magic;
    out.resize(24, '\0');               // class id
    put_u16(out, 0x003E);               // minor version
    put_u16(out, 0x0003);               // major version 3
    put_u16(out, 0xFFFE);               // byte order
    put_u16(out, 9);                    // 512-byte sectors
    put_u16(out, 6);                    // 64-byte mini sectors
    out.resize(40, '\0');
    put_u32(out, 0);                    // directory sectors (version 3: none counted)
    put_u32(out, static_cast<std::uint32_t>(fat_count));
    put_u32(out, directory_start);
    put_u32(out, 0);                    // transaction signature
    put_u32(out, mini_cutoff);
    put_u32(out, mini_fat_start);
    put_u32(out, static_cast<std::uint32_t>(mini_fat_sectors));
    put_u32(out, first_difat);
    put_u32(out, static_cast<std::uint32_t>(difat_count));
    // FAT sectors were numbered from 0, so the i-th one is simply sector i.
    for (std::size_t i = 0; i < header_difat_entries; ++i) put_u32(out, i < fat_count ? static_cast<std::uint32_t>(i) : free_sector);

    // Rounding the total length works because the header is itself exactly 512 bytes.
    auto pad_sector = [&] { out.resize(units(out.size(), sector_size) * sector_size, '\0'); };
    for (std::uint32_t id : fat) put_u32(out, id);
    for (std::size_t d = 0; d < difat_count; ++d) {
        for (std::size_t k = 0; k + 1 < ids_per_sector; ++k) {
            // Continues after the header's 109 numbers: the first DIFAT sector starts with FAT
            // sector 109, the second with 236.
            const std::size_t fat_index = header_difat_entries + d * (ids_per_sector - 1) + k;
            put_u32(out, fat_index < fat_count ? static_cast<std::uint32_t>(fat_index) : free_sector);
        }
        // DIFAT sectors are adjacent, so each links to the next number and the last one ends the
        // chain.
        put_u32(out, d + 1 < difat_count ? first_difat + static_cast<std::uint32_t>(d) + 1 : end_of_chain);
    }
    // Written by index, since the tree links are entry numbers. Four entries fill a sector: a root
    // and four streams need three unused ones after them.
    for (const auto& entry : entries) put_entry(out, entry);
    // An unused entry is all zero but its three links, which point nowhere.
    while ((out.size() - sector_size) % sector_size != 0) {
        const std::size_t begin = out.size();
        out.resize(begin + directory_entry_size, '\0');
        for (std::size_t link = 68; link < 80; link += 4) set_u32(out, begin + link, no_stream);
    }
    // Pads the mini FAT to whole sectors with free marks; with no small streams the loop writes
    // nothing.
    for (std::size_t i = 0; i < mini_fat_sectors * ids_per_sector; ++i)
        put_u32(out, i < mini_fat.size() ? mini_fat[i] : free_sector);
    out += mini_stream;
    pad_sector();
    // Goes through the streams in the order in which their sectors were claimed, skipping those
    // already in the mini stream.
    for (const auto& stream : streams) {
        if (stream.bytes.size() < mini_cutoff) continue;
        out += stream.bytes;
        pad_sector();
    }
    return out;
}

}  // namespace qv::xls
