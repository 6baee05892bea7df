// Reads a workbook file with python3-xlrd (tests/support/read_xls.py) and answers what it saw
// as JSON: {codepage, datemode, fonts, sheets: [{name, rows: [[{value, type, xf}]], widths,
// defaultRowHeight, firstRowHeight, frozen, frozenRows, frozenColumns}]}. Throws with xlrd's
// own output when it cannot read the file.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "common/json.hpp"
#include "support/child_process.hpp"

namespace qv::testing {

inline Json read_with_xlrd(const std::filesystem::path& file) {
    // Debian's interpreter, where python3-xlrd is installed.
    const auto run = run_program({"/usr/bin/python3", std::string(QUORVALINDE_SOURCE_DIR) + "/tests/support/read_xls.py", file.string()});
    if (run.exit_code != 0) throw std::runtime_error("xlrd could not read " + file.string() + ":\n" + run.out);
    return Json::parse(run.out);
}

}  // namespace qv::testing
