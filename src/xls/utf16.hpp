// UTF-8 and UTF-16 for the workbook's texts: the workbook stores UTF-16 code units (or their
// low bytes when every unit is below 0x100), the program works in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qv::xls {

// Well-formed UTF-8 to UTF-16 (characters past U+FFFF as surrogate pairs). Bytes that do not
// form UTF-8 become U+FFFD.
std::u16string to_utf16(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view utf16);

}  // namespace qv::xls
