// The export formats of the record, shared by every store, and the words it keeps for the
// operations, results and timings.
#include "record/transfer_record.h"

#include <nlohmann/json.hpp>

#include "text/printable.h"

namespace pgm {

namespace {

// One table of these pairs serves both directions: text_in goes from value to word, value_in from
// word to value. Both take the first match, so a value or a text listed twice would make the later
// row unreachable in that direction.
template <class E>
struct word {
    E value;
    std::string_view text;
};

// The words of the file and the exports: a record written by any earlier build holds these.
constexpr word<record_operation> operation_words[] = {
    {record_operation::f1, "F1"},
    {record_operation::f2, "F2"},
    {record_operation::write_file, "write-file"},
    {record_operation::read_file, "read-file"},
    {record_operation::verify, "verify"},
    {record_operation::batch, "batch"},
};
constexpr word<transfer_result> result_words[] = {
    {transfer_result::ok, "ok"},
    {transfer_result::fail, "fail"},
    {transfer_result::supply, "supply"},
    {transfer_result::interrupted, "interrupted"},
    {transfer_result::unknown, "unknown"},
    {transfer_result::released, "released"},
};
constexpr word<transfer_timing> timing_words[] = {
    {transfer_timing::design, "design"},
    {transfer_timing::fast, "fast"},
};
// The same in every program, so records of all three can be read together.
constexpr word<address_type> address_type_words[] = {
    {address_type::private_address, "PRIVATE"},
    {address_type::public_address, "PUBLIC"},
};
constexpr word<address_activation> activation_words[] = {
    {address_activation::inactive, "INACTIVE"},
    {address_activation::active, "ACTIVE"},
};

constexpr word<failure_cause> cause_words[] = {
    {failure_cause::none, ""},
    {failure_cause::no_supply, "no-supply"},
    {failure_cause::no_acknowledge, "no-acknowledge"},
    {failure_cause::kept_old_contents, "kept-old-contents"},
    {failure_cause::decoder_silent, "decoder-silent"},
    {failure_cause::read_back_differs, "read-back-differs"},
    {failure_cause::stopped, "stopped"},
    {failure_cause::interface_lost, "interface-lost"},
};

// The array is taken by reference so that N is deduced from it: a row added to a table needs no
// count changed elsewhere.
template <class E, std::size_t N>
std::string_view text_in(const word<E> (&words)[N], E value) {
    for (const auto& w : words)
        if (w.value == value) return w.text;
    // A value without a row gives an empty view and no error, so a new enumerator needs its row
    // here before it can be exported and read back.
    return {};
}

// The comparison is exact, case included: "F1" gives f1, while "f1" gives nothing. The caller must
// handle the empty optional.
template <class E, std::size_t N>
std::optional<E> value_in(const word<E> (&words)[N], std::string_view text) {
    for (const auto& w : words)
        if (w.text == text) return w.value;
    return std::nullopt;
}

// Builds the object behind both JSON exports. The ordered type keeps keys in the order they are
// first assigned, so the order of these statements is the order in the output.
nlohmann::ordered_json to_json(const transfer_entry& e) {
    nlohmann::ordered_json j;
    // An entry not yet stored has no id, so the key is left out here; the CSV row writes 0
    // instead.
    if (e.id != 0) j["id"] = e.id;
    j["time_utc"] = e.time_utc;
    j["program"] = e.program;
    j["model"] = e.model;
    j["version"] = e.version;
    j["port"] = e.port;
    j["login"] = e.login;
    j["batch_id"] = e.batch_id;
    j["operation"] = std::string(record_text(e.operation));
    j["file"] = e.file;
    j["sha256"] = e.sha256;
    // This reference points into j, whose ordered members lie in a vector. Adding another key may
    // move them, so the array must be filled before the next j[...] assignment.
    auto& addresses = j["addresses"] = nlohmann::ordered_json::array();
    for (const auto& a : e.addresses)
        addresses.push_back({{"number", a.number},
                             {"type", std::string(record_text(a.type))},
                             {"activation", std::string(record_text(a.activation))}});
    j["result"] = std::string(record_text(e.result));
    j["duration_ms"] = e.duration_ms;
    j["differences"] = e.differences;
    j["timing"] = std::string(record_text(e.timing));
    j["released_utc"] = e.released_utc;
    j["released_by"] = e.released_by;
    j["cause"] = std::string(record_text(e.cause));
    j["station"] = e.station;
    j["list_row"] = e.list_row;
    // Kept as the object it is; a text that is not one (never written by this program) as text.
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    if (!e.list_columns.empty()) {
        // The last argument turns exceptions off: text that does not parse gives a discarded
        // value, which fails the is_object test below just as a valid array or number does. So
        // {"a":1} is exported as an object and [1,2] as the string "[1,2]".
        columns = nlohmann::ordered_json::parse(e.list_columns, nullptr, false);
        if (!columns.is_object()) columns = e.list_columns;
    }
    j["list_columns"] = std::move(columns);
    j["hook"] = e.hook;
    return j;
}

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled. A field that a
// spreadsheet would take for a formula (TAB and CR open one too) gets a leading apostrophe. Control
// bytes of file names and logins are written as \xHH, so the export shown on a terminal stays text.
std::string csv_field(const std::string& s) {
    const std::string text = printable(s);  // no line break is left in it
    // Tested on s and not on text, because a leading TAB or CR is already an escape starting with
    // a backslash in text. The empty test must come first, as it guards s[0].
    const bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos;
    const bool quoted = text.find_first_of(",\"") != std::string::npos;
    // Built by appending: g++ 12 at -O2 with the sanitizers warns falsely on "x" + string.
    std::string v;
    // Room for two outer quotes, the apostrophe and one doubled quote; a field with more quotes
    // just grows the string.
    v.reserve(text.size() + 4);
    // The opening quote goes before the apostrophe, so that the apostrophe is part of the field's
    // value. For example =A1,"b" becomes "'=A1,""b""".
    if (quoted) v.push_back('"');
    if (formula) v.push_back('\'');
    for (char c : text) {
        if (c == '"') v.push_back('"');
        v.push_back(c);
    }
    if (quoted) v.push_back('"');
    return v;
}

}  // namespace

// The views returned point at string literals, so they stay valid for the whole run.
std::string_view record_text(record_operation o) { return text_in(operation_words, o); }
std::string_view record_text(transfer_result r) { return text_in(result_words, r); }
std::string_view record_text(transfer_timing t) { return text_in(timing_words, t); }
std::string_view record_text(address_type t) { return text_in(address_type_words, t); }
std::string_view record_text(address_activation a) { return text_in(activation_words, a); }
std::string_view record_text(failure_cause c) { return text_in(cause_words, c); }
// The way back needs a name for each type, since overloads cannot differ by return type alone.
std::optional<failure_cause> cause_of(std::string_view word) { return value_in(cause_words, word); }
std::optional<record_operation> operation_of(std::string_view word) { return value_in(operation_words, word); }
std::optional<transfer_result> result_of(std::string_view word) { return value_in(result_words, word); }
std::optional<transfer_timing> timing_of(std::string_view word) { return value_in(timing_words, word); }
std::optional<address_type> address_type_of(std::string_view word) { return value_in(address_type_words, word); }
std::optional<address_activation> activation_of(std::string_view word) { return value_in(activation_words, word); }

// An ok f2, read_file or verify does not count, nor does a write whose claim is still unknown or
// was released.
bool transfer_entry::verified_write() const {
    return result == transfer_result::ok && (operation == record_operation::f1 ||
                                             operation == record_operation::write_file ||
                                             operation == record_operation::batch);
}

// The activation of the first slot is ignored. A match in an inactive later slot does not end the
// search, since the same number may stand active further on.
bool transfer_entry::holds(const std::string& number) const {
    for (std::size_t j = 0; j < addresses.size(); ++j)
        if (addresses[j].number == number && (j == 0 || addresses[j].activation == address_activation::active))
            return true;
    return false;
}

// Stricter than holds: a number in the second slot that is active but PUBLIC passes there and
// fails here. For the first slot neither type nor activation matters.
bool transfer_entry::holds_private(const std::string& number) const {
    for (std::size_t j = 0; j < addresses.size(); ++j)
        if (addresses[j].number == number &&
            (j == 0 || (addresses[j].type == address_type::private_address &&
                        addresses[j].activation == address_activation::active)))
            return true;
    return false;
}

// Indent -1 puts everything on one line, and line breaks inside strings are escaped, so an entry
// never spans two lines. The caller adds the line end. Bytes that are not valid UTF-8 become the
// replacement character; the default handler would throw.
std::string entry_json(const transfer_entry& e) {
    return to_json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// No entries give "[]" and a line end, which is still a valid document.
std::string entries_json(const std::vector<transfer_entry>& entries) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& e : entries) a.push_back(to_json(e));
    return a.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string entries_csv(const std::vector<transfer_entry>& entries) {
    // These names are matched to the values by position only: a column added or moved here needs
    // the same change in the loop below.
    std::string out =
        "id,time_utc,program,model,version,port,login,batch_id,operation,file,sha256,"
        "address1,type1,activation1,address2,type2,activation2,address3,type3,activation3,"
        "address4,type4,activation4,result,duration_ms,differences,timing,released_utc,released_by,"
        "cause,station,list_row,list_columns,hook\r\n";
    for (const auto& e : entries) {
        std::string row = std::to_string(e.id);
        // Puts the comma before each value, so the id starts the row without one and no row ends
        // in one.
        auto field = [&row](const std::string& v) {
            row += ',';
            row += v;
        };
        // Pointers are listed because an initializer list of strings would copy each of them.
        for (const std::string* t : {&e.time_utc, &e.program, &e.model, &e.version, &e.port, &e.login, &e.batch_id})
            field(csv_field(*t));
        field(csv_field(std::string(record_text(e.operation))));
        for (const std::string* t : {&e.file, &e.sha256}) field(csv_field(*t));
        // All four slots are written, used or not, which makes twelve columns in every row and
        // keeps the later ones in place.
        for (const auto& a : e.addresses) {
            field(csv_field(a.number));
            field(csv_field(std::string(record_text(a.type))));
            field(csv_field(std::string(record_text(a.activation))));
        }
        field(csv_field(std::string(record_text(e.result))));
        // Numbers skip csv_field: they need no quoting, and a minus sign would be taken for a
        // formula and get an apostrophe.
        field(std::to_string(e.duration_ms));
        field(std::to_string(e.differences));
        field(csv_field(std::string(record_text(e.timing))));
        for (const std::string* t : {&e.released_utc, &e.released_by}) field(csv_field(*t));
        field(csv_field(std::string(record_text(e.cause))));
        field(csv_field(e.station));
        field(std::to_string(e.list_row));
        // The columns go out as their stored text, not parsed as in the JSON export; {"a":"b"}
        // becomes "{""a"":""b""}".
        for (const std::string* t : {&e.list_columns, &e.hook}) field(csv_field(*t));
        out += row;
        out += "\r\n";
    }
    return out;
}

}  // namespace pgm
