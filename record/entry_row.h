// The columns of an entry as both stores keep them, in one order, and an entry read back from a
// row of them: the SQLite file and the server hold the same words and the same exports.
#pragma once

#include <cstdint>
#include <string>

#include "record/transfer_record.h"

namespace pgm {

inline constexpr const char* entry_columns =
    "id, time_utc, program, model, version, port, login, batch_id, operation, file, sha256,"
    " address1, type1, activation1, address2, type2, activation2, address3, type3, activation3,"
    " address4, type4, activation4, result, duration_ms, differences, timing, released_utc, released_by,"
    " cause, station, list_row, list_columns, hook";

// The entry in a row whose columns are entry_columns from column `first` on: `row.column_text(i)`
// and `row.column_int(i)` read column i. A word this build does not know makes `unknown(e,
// column, word)` the answer, e as far as it was read.
template <class Row, class Unknown>
result<transfer_entry> entry_from_row(Row& row, int first, Unknown unknown) {
    transfer_entry e;
    int i = first;
    e.id = row.column_int(i++);
    for (std::string* t : {&e.time_utc, &e.program, &e.model, &e.version, &e.port, &e.login, &e.batch_id})
        *t = row.column_text(i++);
    const std::string operation = row.column_text(i++);
    for (std::string* t : {&e.file, &e.sha256}) *t = row.column_text(i++);
    for (auto& a : e.addresses) {
        a.number = row.column_text(i++);
        const std::string type = row.column_text(i++);
        const std::string activation = row.column_text(i++);
        const auto t = address_type_of(type);
        if (!t) return unknown(e, "address type", type);
        const auto act = activation_of(activation);
        if (!act) return unknown(e, "activation", activation);
        a.type = *t;
        a.activation = *act;
    }
    const std::string result_word = row.column_text(i++);
    e.duration_ms = row.column_int(i++);
    e.differences = row.column_int(i++);
    const std::string timing = row.column_text(i++);
    for (std::string* t : {&e.released_utc, &e.released_by}) *t = row.column_text(i++);
    const std::string cause = row.column_text(i++);
    e.station = row.column_text(i++);
    e.list_row = row.column_int(i++);
    for (std::string* t : {&e.list_columns, &e.hook}) *t = row.column_text(i++);
    const auto why = cause_of(cause);
    if (!why) return unknown(e, "cause", cause);
    e.cause = *why;
    const auto op = operation_of(operation);
    if (!op) return unknown(e, "operation", operation);
    const auto res = result_of(result_word);
    if (!res) return unknown(e, "result", result_word);
    const auto tm = timing_of(timing);
    if (!tm) return unknown(e, "timing", timing);
    e.operation = *op;
    e.result = *res;
    e.timing = *tm;
    return e;
}

}  // namespace pgm
