/*
 * Turns JSON arguments into the store's records in two steps. read_members() matches a value
 * against a list of declared fields and returns pointers into it in that order; the decoders then
 * check each member's type by its position. Decoding stops at the first fault, and callers wrap
 * the message with the field it came from on the way out. The full state is copied from its input,
 * while changes are moved out of theirs.
 */
#include "local_store/record_decoders.hpp"

#include <iterator>
#include <set>
#include <string_view>

namespace qv {
namespace {

// The position in a field list matters as much as the name: it gives the place in the array form
// and the index the decoders use.
struct Field {
    std::string_view name;
    bool optional = false;
};

// The members of a record, one per declared field: nullptr for an absent optional member
// (missing or null). Of a record decoded from a value it may take parts of, the members are
// that value's own (`Json`), otherwise read only (`const Json`).
template <class J>
using MembersOf = std::vector<J*>;

// Nested calls build a path from the outside in, such as "field `sync`: field `baseline`: field
// `set`: ...".
std::string with_field(std::string_view field, const std::string& detail) {
    return "field `" + std::string(field) + "`: " + detail;
}

// The returned pointers refer to parts of value, so value must outlive them and must not gain or
// lose members while they are in use.
template <class J>
Result<MembersOf<J>> read_members(J& value, std::string_view record, const std::vector<Field>& fields) {
    MembersOf<J> members(fields.size(), nullptr);
    if (value.is_array()) {
        // The array form has no way to leave out an optional member: LocalTableChanges needs four
        // items, with null in fourth place when there is no order.
        if (value.size() != fields.size())
            return error("invalid length " + std::to_string(value.size()) + ", expected struct " + std::string(record) +
                         " with " + std::to_string(fields.size()) + " elements");
        for (std::size_t i = 0; i < fields.size(); ++i) {
            J& item = value[i];
            if (item.is_null() && fields[i].optional) continue;
            members[i] = &item;
        }
        return members;
    }
    if (!value.is_object()) return error(invalid_type(value, "struct " + std::string(record)));

    // Records which declared fields were met, even with null, to catch both repeats and gaps.
    std::set<std::string_view> seen;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != key) continue;
            if (!seen.insert(fields[i].name).second) return error("duplicate field `" + key + "`");
            // A null in a required field still gets a pointer, so it is refused later as a wrong
            // type and not as missing.
            if (!(it->is_null() && fields[i].optional)) members[i] = &*it;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Missing fields are looked for after the whole object is read, and the first one in
        // declared order is reported.
        if (!fields[i].optional && !seen.count(fields[i].name))
            return error("missing field `" + std::string(fields[i].name) + "`");
    }
    return members;
}

// One item that is not a string refuses the whole list. Empty and repeated strings are kept as
// they are.
Result<std::vector<std::string>> decode_texts(const Json& value, std::string_view field) {
    if (!value.is_array()) return error(with_field(field, invalid_type(value, "a sequence")));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return error(with_field(field, invalid_type(item, "a string")));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<LocalTable> decode_table(const Json& value) {
    if (!value.is_string()) return error(with_field("table", invalid_type(value, "enum LocalTable")));
    const auto& text = value.get_ref<const std::string&>();
    if (auto table = local_table_from_text(text)) return *table;
    // The unknown name is shortened so that a very long argument does not fill the message.
    return error(with_field("table", "unknown variant `" + shortened_for_message(text) +
                                         "`, expected one of `athletes`, `events`, `registrations`, `drafts`, "
                                         "`results`"));
}

// The decoders of the changes take the values they keep out of `value` (moved, not copied: a
// set setting may be a large list).
Result<LocalFieldChanges> decode_field_changes(Json& value, std::string_view field) {
    auto members = read_members(value, "LocalFieldChanges", {{"set"}, {"deletes"}});
    if (!members) return error(with_field(field, members.error()));
    LocalFieldChanges changes;
    // Both fields are required, so after read_members() succeeds neither pointer is null.
    Json& set = *(*members)[0];
    if (!set.is_object()) return error(with_field(field, with_field("set", invalid_type(set, "a map"))));
    // The move empties only this member; the pointer to `deletes` stays valid because the
    // surrounding object or array keeps its shape.
    changes.set = std::move(set);
    auto deletes = decode_texts(*(*members)[1], "deletes");
    if (!deletes) return error(with_field(field, deletes.error()));
    changes.deletes = std::move(deletes).value();
    return changes;
}

// Both parts are required, so a caller with nothing to change in one of them still sends an empty
// `set` and `deletes` for it.
Result<LocalSyncChanges> decode_sync_changes(Json& value) {
    auto members = read_members(value, "LocalSyncChanges", {{"fields"}, {"baseline"}});
    if (!members) return error(with_field("sync", members.error()));
    auto fields = decode_field_changes(*(*members)[0], "fields");
    if (!fields) return error(with_field("sync", fields.error()));
    auto baseline = decode_field_changes(*(*members)[1], "baseline");
    if (!baseline) return error(with_field("sync", baseline.error()));
    return LocalSyncChanges{std::move(fields).value(), std::move(baseline).value()};
}

Result<LocalTableChanges> decode_table_changes(Json& value) {
    auto members = read_members(value, "LocalTableChanges",
                                {{"table"}, {"upserts"}, {"deletes"}, {"order", true}});
    // Errors leave here without a wrapper for the row entry, since the caller adds its index.
    if (!members) return std::move(members).take_error();
    LocalTableChanges changes;
    auto table = decode_table(*(*members)[0]);
    if (!table) return std::move(table).take_error();
    changes.table = *table;
    Json& upserts = *(*members)[1];
    if (!upserts.is_array()) return error(with_field("upserts", invalid_type(upserts, "a sequence")));
    // The records are moved out one by one without looking at their type or key.
    changes.upserts.assign(std::make_move_iterator(upserts.begin()), std::make_move_iterator(upserts.end()));
    auto deletes = decode_texts(*(*members)[2], "deletes");
    if (!deletes) return std::move(deletes).take_error();
    changes.deletes = std::move(deletes).value();
    // An absent order and an empty one differ: without it the writer only prunes deleted keys from
    // the stored order, while [] replaces that order with an empty list.
    if (const Json* order = (*members)[3]) {
        auto keys = decode_texts(*order, "order");
        if (!keys) return std::move(keys).take_error();
        changes.order = std::move(keys).value();
    }
    return changes;
}

}  // namespace

Result<LocalAppState> decode_local_app_state(const Json& value) {
    std::vector<Field> fields;
    // The field list follows local_tables(), so member i belongs to table i and `settings` comes
    // after them at index 5.
    for (const auto& table : local_tables()) fields.push_back({table.name});
    fields.push_back({"settings"});
    auto members = read_members(value, "LocalAppState", fields);
    if (!members) return std::move(members).take_error();
    LocalAppState state;
    for (std::size_t i = 0; i < local_tables().size(); ++i) {
        const Json& list = *(*members)[i];
        if (!list.is_array()) return error(with_field(fields[i].name, invalid_type(list, "a sequence")));
        // The input is const, so each list is copied.
        state.lists[i] = list;
    }
    // Settings are taken with any JSON type, null included, because only their presence has been
    // checked.
    state.settings = *(*members)[5];
    return state;
}

Result<LocalAppChanges> decode_local_app_changes(Json&& value) {
    // Inside the function value is an lvalue of type Json, so the pointers are writable and the
    // nested decoders can move from them. After an error value may already be partly emptied.
    auto members = read_members(value, "LocalAppChanges", {{"rows"}, {"settings", true}, {"sync", true}});
    if (!members) return std::move(members).take_error();
    LocalAppChanges changes;
    Json& rows = *(*members)[0];
    if (!rows.is_array()) return error(with_field("rows", invalid_type(rows, "a sequence")));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto entry = decode_table_changes(rows[i]);
        // Entries keep their order, and the index in a message counts from 0: a fault in the third
        // entry is reported under `rows[2]`.
        if (!entry) return error(with_field("rows[" + std::to_string(i) + "]", entry.error()));
        changes.rows.push_back(std::move(entry).value());
    }
    // Missing or null settings stay unset. If sync is unset as well, the writer leaves the stored
    // settings row alone.
    if (Json* settings = (*members)[1]) {
        auto decoded = decode_field_changes(*settings, "settings");
        if (!decoded) return std::move(decoded).take_error();
        changes.settings = std::move(decoded).value();
    }
    if (Json* sync = (*members)[2]) {
        auto decoded = decode_sync_changes(*sync);
        if (!decoded) return std::move(decoded).take_error();
        changes.sync = std::move(decoded).value();
    }
    return changes;
}

}  // namespace qv
