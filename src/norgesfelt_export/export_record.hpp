// The argument of export_norgesfelt_xlsx: its strict decoder (exactly the keys of the record,
// a row as an object of its six keys or an array of the six values), the checks every export
// passes before the file is written, and the file name the save dialog offers.
#pragma once

#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

struct NorgesfeltExportRow {
    std::string exercise;
    std::string name;
    std::string club;
    double points = 0;
    double inner_hits = 0;
    std::string remark;
};

struct NorgesfeltExport {
    std::string event_date;    // DD.MM.YYYY
    std::string event_number;  // 1 to 12 ASCII digits
    std::vector<NorgesfeltExportRow> rows;
};

// Refuses a missing, unknown or mistyped key with the decoder's detail text.
Result<NorgesfeltExport> decode_norgesfelt_export(const Json& value);

// The first failing check, with the text shown to the user.
Status validate_norgesfelt_export(const NorgesfeltExport& data);

// "Norgesfelt {year} {number}.xls": the year is what follows the date's last "." when that
// is four ASCII digits, else "Ukjent"; every character of the number that is not an ASCII
// letter or digit becomes "_".
std::string norgesfelt_file_name(const NorgesfeltExport& data);

}  // namespace qv
