// The OLE2 compound file that carries an XLS workbook: reading the streams at the top level of
// a file held in memory (sector sizes 512 and 4096, the DIFAT, FAT, directory, mini FAT and
// mini stream), and writing such streams as a new version-3 file. Streams inside sub-storages
// are not read; a damaged file (a chain that loops or leaves the file, a bad header) is
// refused with a short Norwegian text, never read past its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qv::xls {

struct CompoundStream {
    std::string name;   // as stored, UTF-8 ("Workbook", "\x05SummaryInformation")
    std::string bytes;
};

// The streams directly below the root storage, in directory order.
Result<std::vector<CompoundStream>> read_compound_file(std::string_view file);

// A whole compound file holding these streams (names of at most 31 UTF-16 units, no two
// alike ignoring case). Streams under 4,096 bytes go to the mini stream, as readers expect.
Result<std::string> write_compound_file(const std::vector<CompoundStream>& streams);

}  // namespace qv::xls
