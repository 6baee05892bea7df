#include "inrx_import/inrx_reader.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sqlite/sqlite.hpp"

namespace qv::inrx {
namespace {

constexpr std::string_view person_query =
    "SELECT d.Id,COALESCE(d.nsfId,''),COALESCE(d.sa2Id,''),COALESCE(d.fnavn,''),COALESCE(d.enavn,''),"
    "COALESCE(d.foedselsaar,''),COALESCE(d.gender,''),COALESCE(d.addresse,''),COALESCE(d.postkode,''),"
    "COALESCE(d.sted,''),COALESCE(d.epost,''),COALESCE(d.telefon,''),COALESCE(k.navn,''),COALESCE(k.nsfId,''),"
    "COALESCE(k.sa2Id,'') FROM Deltaker d JOIN Klubb k ON k.Id=d.KlubbId WHERE TRIM(COALESCE(d.nsfId,''))<>'' "
    "ORDER BY d.enavn,d.fnavn";

constexpr std::string_view class_query =
    "SELECT COALESCE(o.navn,''),COALESCE(k.navn,''),\n"
    "    COALESCE(o.sa2Id,''),COALESCE(k.sa2Id,''),COALESCE(o.inrxId,''),COALESCE(k.inrxId,''),\n"
    "    o.Id,k.Id,COALESCE(o.lid,0)\n"
    "    FROM KlasseReg r JOIN OvelseDef o ON o.Id=r.OvelseDefId JOIN Klasse k ON k.Id=r.KlasseId\n"
    "    WHERE r.DeltakerId=?1 AND k.navn<>'' AND k.navn<>'-' ORDER BY o.navn";

// The inrX column behind each result column, for the type-mismatch text.
constexpr std::array<std::string_view, 15> person_columns = {
    "Deltaker.Id",       "Deltaker.nsfId",    "Deltaker.sa2Id",   "Deltaker.fnavn", "Deltaker.enavn",
    "Deltaker.foedselsaar", "Deltaker.gender", "Deltaker.addresse", "Deltaker.postkode", "Deltaker.sted",
    "Deltaker.epost",    "Deltaker.telefon",  "Klubb.navn",       "Klubb.nsfId",    "Klubb.sa2Id",
};
constexpr std::array<std::string_view, 9> class_columns = {
    "OvelseDef.navn",   "Klasse.navn", "OvelseDef.sa2Id", "Klasse.sa2Id", "OvelseDef.inrxId",
    "Klasse.inrxId",    "OvelseDef.Id", "Klasse.Id",      "OvelseDef.lid",
};

constexpr std::array<std::string_view, 14> person_keys = {
    "id",    "nsfPersonId", "firstName", "lastName", "birthDate", "gender",  "address",
    "postcode", "place",    "email",     "phone",    "club",      "clubId",  "organizationId",
};
constexpr std::array<std::string_view, 6> class_text_keys = {
    "exercise", "classification", "disciplineId", "classId", "inrxExerciseId", "inrxClassId",
};
constexpr std::array<std::string_view, 3> class_number_keys = {
    "inrxExerciseLocalId", "inrxClassLocalId", "exerciseCode",
};

std::string_view storage_type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
    }
}

Status expect_type(const sqlite::Statement& row, int index, int wanted, std::string_view column) {
    const int found = row.column_type(index);
    if (found == wanted) return {};
    return error(ErrorKind::invalid, "Kolonnen " + std::string(column) + " i inrX-databasen har lagringstypen " +
                                         std::string(storage_type_name(found)) + ", men " +
                                         std::string(storage_type_name(wanted)) + " var ventet.");
}

Result<std::string> text_column(const sqlite::Statement& row, int index, std::string_view column) {
    if (auto typed = expect_type(row, index, SQLITE_TEXT, column); !typed) return std::move(typed).take_error();
    return row.column_text(index);
}

Result<std::int64_t> integer_column(const sqlite::Statement& row, int index, std::string_view column) {
    if (auto typed = expect_type(row, index, SQLITE_INTEGER, column); !typed) return std::move(typed).take_error();
    return row.column_int(index);
}

// The class registrations of one participant, in the order of the class query.
Result<Json> read_classes(sqlite::Statement& classes, std::int64_t participant) {
    if (auto reset = classes.reset(); !reset) return std::move(reset).take_error();
    if (auto bound = classes.bind_int(1, participant); !bound) return std::move(bound).take_error();
    Json list = Json::array();
    for (;;) {
        auto has_row = classes.step();
        if (!has_row) return std::move(has_row).take_error();
        if (!*has_row) return list;
        Json entry = Json::object();
        for (std::size_t i = 0; i < class_text_keys.size(); ++i) {
            auto value = text_column(classes, static_cast<int>(i), class_columns[i]);
            if (!value) return std::move(value).take_error();
            entry[std::string(class_text_keys[i])] = std::move(*value);
        }
        for (std::size_t i = 0; i < class_number_keys.size(); ++i) {
            const auto index = class_text_keys.size() + i;
            auto value = integer_column(classes, static_cast<int>(index), class_columns[index]);
            if (!value) return std::move(value).take_error();
            entry[std::string(class_number_keys[i])] = *value;
        }
        list.push_back(std::move(entry));
    }
}

}  // namespace

Result<Json> read_inrx_database(const std::filesystem::path& file) {
    auto connection = sqlite::Connection::open_read_only(file);
    if (!connection) return connection.failure().with_text("Kan ikke åpne databasen: " + connection.error());

    auto people_statement = connection->prepare(person_query);
    if (!people_statement)
        return people_statement.failure().with_text(
            "Filen er ikke en støttet inrX-database. Velg storage.db3 fra inrX.");
    auto classes_statement = connection->prepare(class_query);
    if (!classes_statement)
        return classes_statement.failure().with_text("Kan ikke lese klasseopplysninger: " +
                                                     classes_statement.error());

    auto& people = *people_statement;
    Json list = Json::array();
    for (;;) {
        auto has_row = people.step();
        if (!has_row) return std::move(has_row).take_error();
        if (!*has_row) break;
        auto participant = integer_column(people, 0, person_columns[0]);
        if (!participant) return std::move(participant).take_error();
        auto classes = read_classes(*classes_statement, *participant);
        if (!classes) return std::move(classes).take_error();

        Json person = Json::object();
        for (std::size_t i = 0; i < person_keys.size(); ++i) {
            auto value = text_column(people, static_cast<int>(i + 1), person_columns[i + 1]);
            if (!value) return std::move(value).take_error();
            person[std::string(person_keys[i])] = std::move(*value);
        }
        person["inrxClassifications"] = std::move(*classes);
        person["source"] = "inrx";
        list.push_back(std::move(person));
    }
    return Json{{"people", std::move(list)}};
}

}  // namespace qv::inrx
