// The organisation catalog ML-Leder imports (`export_megalink_catalog`): the program's fixed
// catalog of seven shooting programmes, their disciplines (named as the start lists name them)
// and their series, as XML text (UTF-8, LF line ends, none after the last line), saved where
// the user chooses under the extension `.mlorg`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv::megalink {

inline constexpr std::string_view catalog_title = "Lagre programkatalog for ML-Leder";
inline constexpr std::string_view catalog_proposed_name = "Quorvalinde.mlorg";
inline constexpr std::string_view catalog_filter_name = "Megalink-organisasjon";
inline constexpr std::string_view catalog_extension = "mlorg";

// The catalog, the same text on every call.
const std::string& megalink_catalog_xml();

// Writes the catalog to the chosen path through a temporary file beside it, replacing an
// existing file whole; answers the path as text.
Result<std::string> save_megalink_catalog(const std::filesystem::path& chosen);

}  // namespace qv::megalink
