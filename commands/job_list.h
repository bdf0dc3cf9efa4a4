// A job list: one row per pager of an order, read from a CSV file with a header row. The batch
// file gives everything else; a row gives the pager's addresses and keeps the order's own columns
// (customer, order, label text) with the pager in the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/outcome.h"
#include "model/pager_config.h"

namespace pgm {

struct list_row {
    std::int64_t row = 0;  // 1 = the first row under the header
    // Per address 1..4: the seven digits, and the type and activation as the configuration holds
    // them (msgtype, pnenable); nothing keeps the batch file's.
    std::array<std::optional<std::string>, 4> number;
    std::array<std::optional<std::uint8_t>, 4> msgtype, pnenable;
    // The row's other columns, in the header's order: name, value (as given, control bytes too).
    std::vector<std::pair<std::string, std::string>> columns;
    std::string columns_json;  // the same as one JSON object
};

struct job_list {
    std::string file;  // as named on the command line
    std::vector<list_row> rows;
};

// Reads a list from CSV text (RFC 4180: quoted fields, doubled quotes, CRLF or LF). `name` is
// the file as messages name it. A failure names the row (and the column) that is wrong.
result<job_list> parse_job_list(std::string_view text, const std::string& name);
// The same from a file.
result<job_list> read_job_list(const std::string& path);

// The variable a column of the list is given to a hook in: PAGER_COL_ and the name in capitals,
// anything outside A-Z, 0-9 and _ as _.
std::string column_variable(std::string_view column);

// `base` (the batch file's configuration) with the row's addresses. An address whose type or
// activation the row changes has its mail drops switched off, as the page does on a change.
PagerConfig with_row(const PagerConfig& base, const list_row& r);

// The addresses a row gives its pager as its own (address 1, and each active PRIVATE one),
// checked across the whole list against `base`: the first one that two rows (or two places of one
// row) share, named by row and column; nothing when every pager gets its own.
std::optional<std::string> shared_private_address(const job_list& list, const PagerConfig& base);

}  // namespace pgm
