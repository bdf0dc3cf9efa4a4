// The export formats of the record, shared by every store.
#include "record/transfer_record.h"

#include <nlohmann/json.hpp>

namespace pgm {

namespace {

nlohmann::ordered_json to_json(const transfer_entry& e) {
    nlohmann::ordered_json j;
    if (e.id != 0) j["id"] = e.id;
    j["time_utc"] = e.time_utc;
    j["program"] = e.program;
    j["model"] = e.model;
    j["version"] = e.version;
    j["port"] = e.port;
    j["login"] = e.login;
    j["batch_id"] = e.batch_id;
    j["operation"] = e.operation;
    j["file"] = e.file;
    j["sha256"] = e.sha256;
    auto& addresses = j["addresses"] = nlohmann::ordered_json::array();
    for (const auto& a : e.addresses)
        addresses.push_back({{"number", a.number}, {"type", a.type}, {"activation", a.activation}});
    j["result"] = e.result;
    j["duration_ms"] = e.duration_ms;
    j["differences"] = e.differences;
    j["timing"] = e.timing;
    return j;
}

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled. A field that a
// spreadsheet would take for a formula gets a leading apostrophe.
std::string csv_field(const std::string& s) {
    std::string v = s;
    if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@')) v = "'" + v;
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

bool transfer_entry::verified_write() const {
    return result == "ok" && (operation == "F1" || operation == "write-file" || operation == "batch");
}

std::string entry_json(const transfer_entry& e) {
    return to_json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string entries_json(const std::vector<transfer_entry>& entries) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& e : entries) a.push_back(to_json(e));
    return a.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string entries_csv(const std::vector<transfer_entry>& entries) {
    std::string out =
        "id,time_utc,program,model,version,port,login,batch_id,operation,file,sha256,"
        "address1,type1,activation1,address2,type2,activation2,address3,type3,activation3,"
        "address4,type4,activation4,result,duration_ms,differences,timing\r\n";
    for (const auto& e : entries) {
        std::string row = std::to_string(e.id);
        auto field = [&row](const std::string& v) {
            row += ',';
            row += v;
        };
        for (const std::string* t : {&e.time_utc, &e.program, &e.model, &e.version, &e.port, &e.login, &e.batch_id,
                                     &e.operation, &e.file, &e.sha256})
            field(csv_field(*t));
        for (const auto& a : e.addresses) {
            field(csv_field(a.number));
            field(csv_field(a.type));
            field(csv_field(a.activation));
        }
        field(csv_field(e.result));
        field(std::to_string(e.duration_ms));
        field(std::to_string(e.differences));
        field(csv_field(e.timing));
        out += row;
        out += "\r\n";
    }
    return out;
}

}  // namespace pgm
