// Fuzz target: bytes as a job list's CSV. A list that is refused names itself in the reason; one
// that is taken gives every row address 1 as seven digits, and written out again as CSV (every
// field quoted) reads back to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/job_list.h"
#include "fuzz/fuzz_support.h"

using namespace pgm;
using fuzz::fail;

namespace {

std::string quoted(const std::string& v) {
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The rows as CSV with all our columns, then the list's own.
std::string written_again(const job_list& list) {
    std::string csv;
    auto field = [&csv](const std::string& v, bool first) { csv += (first ? "" : ",") + quoted(v); };
    const char* stems[] = {"address", "type", "activation"};
    bool first = true;
    for (const char* stem : stems)
        for (int n = 1; n <= 4; ++n) {
            field(stem + std::to_string(n), first);
            first = false;
        }
    for (const auto& [name, value] : list.rows.front().columns) field(name, false);
    csv += "\r\n";
    for (const list_row& r : list.rows) {
        first = true;
        for (std::size_t i = 0; i < 4; ++i) {
            field(r.number[i].value_or(""), first);
            first = false;
        }
        for (std::size_t i = 0; i < 4; ++i) field(r.msgtype[i] ? (*r.msgtype[i] == 1 ? "PUBLIC" : "PRIVATE") : "", false);
        for (std::size_t i = 0; i < 4; ++i) field(r.pnenable[i] ? (*r.pnenable[i] == 1 ? "ACTIVE" : "INACTIVE") : "", false);
        for (const auto& [name, value] : r.columns) field(value, false);
        csv += "\n";
    }
    return csv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const result<job_list> list = parse_job_list(text, "fuzz.csv");
    if (!list) {
        if (list.error().rfind("fuzz.csv", 0) != 0) fail("a refusal that does not name the list");
        return 0;
    }
    for (const list_row& r : list->rows)
        if (!r.number[0] || r.number[0]->size() != 7 || r.number[0]->find_first_not_of("0123456789") != std::string::npos)
            fail("a row without address 1 as seven digits");
    const result<job_list> again = parse_job_list(written_again(*list), "fuzz.csv");
    if (!again) {
        std::fprintf(stderr, "%s\n", again.error().c_str());
        fail("a list written out again is refused");
    }
    if (again->rows.size() != list->rows.size()) fail("a list written out again has other rows");
    for (std::size_t i = 0; i < list->rows.size(); ++i) {
        const list_row &a = list->rows[i], &b = again->rows[i];
        if (a.number != b.number || a.msgtype != b.msgtype || a.pnenable != b.pnenable || a.columns != b.columns ||
            a.columns_json != b.columns_json)
            fail("a row written out again reads back different");
    }
    return 0;
}
