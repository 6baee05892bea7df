/*
 * Reads an export request from JSON, judges its values and derives a name for the resulting sheet.
 * Decoding checks only shape and types and answers in technical terms that name the field, while
 * validation looks at dates, numbers and blanks and answers in Norwegian with the sheet's row
 * number. The three public functions do not call one another, so a caller must validate after
 * decoding. The file name function copes with data that has not passed validation.
 */
#include "norgesfelt_export/export_record.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "common/utf8.hpp"
#include "xls/utf16.hpp"

namespace qv {
namespace {

constexpr std::size_t max_rows = 65535;  // under the heading row, in a sheet of 65,536 rows

std::string with_field(std::string_view field, const std::string& detail) {
    return "field `" + std::string(field) + "`: " + detail;
}

// Yields the names quoted and separated by commas, such as "`eventDate`, `eventNumber`, `rows`".
std::string expected_fields(const std::vector<std::string_view>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", `" : "`") + std::string(fields[i]) + "`";
    return out;
}

// The members of an object with exactly these keys, in declaration order; or the six values
// of an array when the record accepts that form.
Result<std::vector<const Json*>> exact_members(const Json& value, std::string_view record,
                                               const std::vector<std::string_view>& fields, bool array_form) {
    // The pointers borrow from `value`, which must outlive them. A null slot means the field has
    // not been seen, which serves both the duplicate and the missing check.
    std::vector<const Json*> members(fields.size(), nullptr);
    // In array form position alone decides the meaning, so the length must match exactly before
    // the elements are assigned.
    if (array_form && value.is_array()) {
        if (value.size() != fields.size())
            return error("invalid length " + std::to_string(value.size()) + ", expected struct " + std::string(record) +
                         " with " + std::to_string(fields.size()) + " elements");
        for (std::size_t i = 0; i < fields.size(); ++i) members[i] = &value[i];
        return members;
    }
    if (!value.is_object()) return error(invalid_type(value, "struct " + std::string(record)));
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i] != it.key()) ++i;
        if (i == fields.size())
            return error("unknown field `" + shortened_for_message(it.key()) + "`, expected one of " + expected_fields(fields));
        // The key is one of the known field names at this point, so it needs no shortening as the
        // unknown one does.
        if (members[i]) return error("duplicate field `" + it.key() + "`");
        members[i] = &*it;
    }
    // Runs after all keys are placed, so an unknown field is reported ahead of a missing one, and
    // the first missing one in declaration order is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!members[i]) return error("missing field `" + std::string(fields[i]) + "`");
    }
    return members;
}

Result<std::string> text_member(const Json& value, std::string_view field) {
    if (!value.is_string()) return error(with_field(field, invalid_type(value, "a string")));
    return value.get<std::string>();
}

// Takes integers and fractions, negative ones too; whether the value makes sense is left to
// `validate_norgesfelt_export`.
Result<double> number_member(const Json& value, std::string_view field) {
    if (!value.is_number()) return error(with_field(field, invalid_type(value, "f64")));
    return value.get<double>();
}

Result<NorgesfeltExportRow> decode_row(const Json& value) {
    // This order is relied on twice: by the indexes below and by rows sent as arrays. A new field
    // must be added in both places.
    static const std::vector<std::string_view> fields = {"exercise", "name", "club", "points", "innerHits", "remark"};
    auto members = exact_members(value, "NorgesfeltExportRow", fields, true);
    if (!members) return std::move(members).take_error();
    NorgesfeltExportRow row;
    // Points at the first three members in the order of `fields`, so the loop can move each text
    // straight into the row.
    std::string* texts[] = {&row.exercise, &row.name, &row.club};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = text_member(*(*members)[i], fields[i]);
        if (!text) return std::move(text).take_error();
        *texts[i] = std::move(*text);
    }
    auto points = number_member(*(*members)[3], fields[3]);
    if (!points) return std::move(points).take_error();
    auto inner = number_member(*(*members)[4], fields[4]);
    if (!inner) return std::move(inner).take_error();
    auto remark = text_member(*(*members)[5], fields[5]);
    if (!remark) return std::move(remark).take_error();
    row.points = *points;
    row.inner_hits = *inner;
    row.remark = std::move(*remark);
    return row;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty or only white space. Every white-space character lies in the basic plane, so one
// UTF-16 unit each.
bool blank(std::string_view text) {
    // Comparing UTF-16 units lets a space of several UTF-8 bytes, such as U+00A0, count as one
    // character. Surrogates match no white space, so a text with an emoji is not blank. Empty text
    // skips the loop and is blank.
    for (char16_t unit : xls::to_utf16(text)) {
        if (!is_white_space(unit)) return false;
    }
    return true;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Day and month of one or two digits and a year of at least one digit (a sign allowed),
// separated by ".", naming a day that exists.
bool valid_day_month_year(std::string_view text) {
    std::array<std::int64_t, 3> parts{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        bool negative = false;
        // Only the year may carry a sign, which is stepped over here and applied after the digits
        // are read.
        if (part == 2 && at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        // At most nine digits are read, which keeps the value far from overflow. A tenth digit
        // stays unread and makes the text fail, by the digit limit for day and month or by the end
        // check for the year.
        const std::size_t from = at;
        while (at < text.size() && ascii_digit(text[at]) && at - from < 9) parts[part] = parts[part] * 10 + (text[at++] - '0');
        const std::size_t digits = at - from;
        if (digits == 0 || (part < 2 && digits > 2)) return false;
        if (negative) parts[part] = -parts[part];
        if (part < 2) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    // Refuses whatever follows the year, such as a space or a time of day.
    if (at != text.size()) return false;
    const auto [day, month, year] = parts;
    // The month must be checked before it is used as an index into `days`.
    if (month < 1 || month > 12 || day < 1) return false;
    // 29.02.2024 passes, since 2024 divides by 4 and not by 100. 29.02.1900 fails, since 1900
    // divides by 100 but not by 400, which leaves February 28 days.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The finite test is needed because infinity equals its own floor. 12.0 passes; 12.5, -1 and NaN
// do not.
bool whole_non_negative(double value) { return std::isfinite(value) && value >= 0 && std::floor(value) == value; }

}  // namespace

Result<NorgesfeltExport> decode_norgesfelt_export(const Json& value) {
    static const std::vector<std::string_view> fields = {"eventDate", "eventNumber", "rows"};
    // The outer record is accepted only as an object, whereas each row may be an object or an
    // array of six.
    auto members = exact_members(value, "NorgesfeltExport", fields, false);
    if (!members) return std::move(members).take_error();
    NorgesfeltExport data;
    auto date = text_member(*(*members)[0], fields[0]);
    if (!date) return std::move(date).take_error();
    auto number = text_member(*(*members)[1], fields[1]);
    if (!number) return std::move(number).take_error();
    data.event_date = std::move(*date);
    data.event_number = std::move(*number);
    const Json& rows = *(*members)[2];
    if (!rows.is_array()) return error(with_field("rows", invalid_type(rows, "a sequence")));
    data.rows.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto row = decode_row(rows[i]);
        // Wraps the row's own message, giving for example "field `rows`: element 0: field
        // `points`: ...". Elements count from 0 here, unlike the row numbers in validation.
        if (!row) return error(with_field("rows", "element " + std::to_string(i) + ": " + row.error()));
        data.rows.push_back(std::move(*row));
    }
    return data;
}

// Stops at the first problem, so the user gets one message at a time; the rows are looked at only
// after date, number and row count have passed.
Status validate_norgesfelt_export(const NorgesfeltExport& data) {
    if (!valid_day_month_year(data.event_date)) return error("Oppgi en gyldig stevnedato på formatet DD.MM.ÅÅÅÅ.");
    const auto& number = data.event_number;
    // Kept as text of 1 to 12 digits, so leading zeros survive and no number range applies.
    if (number.empty() || number.size() > 12 || !std::all_of(number.begin(), number.end(), ascii_digit))
        return error("Oppgi et gyldig stevnenummer før eksport til Norgesfelt.");
    if (data.rows.empty()) return error("Stevnet har ingen sluttførte resultater å eksportere.");
    if (data.rows.size() > max_rows) return error("Resultatlisten er for stor for XLS-formatet.");
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        const auto& row = data.rows[i];
        // One is added for counting from 1 and one for the heading row, so the first result is
        // reported as "Rad 2", where it stands in the sheet.
        const std::string line = std::to_string(i + 2);
        if (blank(row.exercise) || blank(row.name) || blank(row.club))
            return error("Rad " + line + " mangler øvelse, navn eller klubb.");
        if (!whole_non_negative(row.points) || !whole_non_negative(row.inner_hits))
            return error("Rad " + line + " har ugyldig poengsum eller innertreff. Bruk ikke-negative heltall.");
    }
    return {};
}

std::string norgesfelt_file_name(const NorgesfeltExport& data) {
    // The year is what follows the last dot: "05.06.2024" gives "2024". Without a dot the whole
    // text is tried.
    const auto dot = data.event_date.rfind('.');
    std::string year = dot == std::string::npos ? data.event_date : data.event_date.substr(dot + 1);
    // A valid date can still have a year that is not four digits, such as "24" or "+2024"; the
    // name then says "Ukjent".
    if (year.size() != 4 || !std::all_of(year.begin(), year.end(), ascii_digit)) year = "Ukjent";
    std::string number;
    const char* p = data.event_number.data();
    const char* end = p + data.event_number.size();
    while (p < end) {
        // The minimum of 1 keeps the loop moving should the sequence length come back as 0.
        const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(p, end));
        const char c = *p;
        // Only ASCII letters and digits stay. Any other character becomes one underscore, however
        // many bytes it has, so "12/å3" turns into "12__3".
        const bool keep = length == 1 && (ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        number += keep ? c : '_';
        p += length;
    }
    return "Norgesfelt " + year + " " + number + ".xls";
}

}  // namespace qv
