// The CSV reader is strict where a mistake would put a wrong address into a pager (a field cut
// at a stray quote, a column that looks like ours and is not) and keeps everything else as it is.
#include "commands/job_list.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "os/files.h"

namespace pgm {

namespace {

// A list is a few thousand rows at most; a file larger than this is not one.
constexpr std::size_t most_list_bytes = 64u << 20;

struct csv_record {
    std::size_t line = 0;  // where it starts, from 1
    std::vector<std::string> fields;
};

// "ORDER.csv row 7" (the header is row 0 and called so).
std::string place(const std::string& name, std::int64_t row) {
    return name + (row == 0 ? std::string(" header") : " row " + std::to_string(row));
}

// RFC 4180 records. A quoted field may hold commas, line ends and doubled quotes.
result<std::vector<csv_record>> csv_records(std::string_view t, const std::string& name) {
    std::vector<csv_record> out;
    std::size_t i = 0, line = 1;
    // Each pass reads one record. A line end after the last record adds no further record, empty
    // text gives none at all, and a blank line gives a record with one empty field, which
    // parse_job_list skips.
    while (i < t.size()) {
        csv_record r;
        r.line = line;
        const std::int64_t row = static_cast<std::int64_t>(out.size());
        for (;;) {
            std::string field;
            if (i < t.size() && t[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= t.size())
                        return outcome::failure(place(name, row) + ", column " + std::to_string(r.fields.size() + 1) +
                                                ": a quoted field is not closed (line " + std::to_string(r.line) +
                                                "); end it with a quote");
                    // The doubled quote has to be tested before the single one, or the first quote
                    // of a pair would close the field. "a""b" in quotes gives a"b.
                    if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else if (t[i] == '"') {
                        ++i;
                        break;
                    } else {
                        // Line ends inside quotes belong to the field but still count, so that
                        // later records report the right starting line.
                        if (t[i] == '\n') ++line;
                        field += t[i++];
                    }
                }
                // After the closing quote come a comma, LF, CR LF or the end of the text. A CR
                // without LF is no line end here and is refused as stray text.
                if (i < t.size() && t[i] != ',' && t[i] != '\n' && !(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n'))
                    return outcome::failure(place(name, row) + ", column " + std::to_string(r.fields.size() + 1) +
                                            ": text after a quoted field's closing quote; a quote inside a field "
                                            "is written twice (\"\")");
            } else {
                // An unquoted field stops at the same separators, and a CR without LF stays in it
                // as an ordinary character. Spaces are kept too, so " 2004000" later fails the
                // seven-digit check.
                while (i < t.size() && t[i] != ',' && t[i] != '\n' && !(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) {
                    if (t[i] == '"')
                        return outcome::failure(place(name, row) + ", column " + std::to_string(r.fields.size() + 1) +
                                                ": a quote inside an unquoted field; quote the whole field and "
                                                "write the quote twice (\"\")");
                    field += t[i++];
                }
            }
            r.fields.push_back(std::move(field));
            // A comma promises another field even at the end of the text: "a," gives two fields,
            // the second empty.
            if (i < t.size() && t[i] == ',') {
                ++i;
                continue;
            }
            if (i < t.size()) {
                // A CR can be reached here only with an LF behind it, because both branches above
                // go past or refuse any other, so skipping two characters stays inside the text.
                i += t[i] == '\r' ? 2 : 1;
                ++line;
            }
            break;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Our columns: address1..4, type1..4, activation1..4.
constexpr std::string_view our_stems[] = {"address", "type", "activation"};

// Folds ASCII letters only and leaves other bytes alone, so UTF-8 names pass through unchanged and
// the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string l(s);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return l;
}

// Which of ours a header names: stem index and address 0..3; nothing when none.
std::optional<std::pair<int, int>> our_column(std::string_view name) {
    // Apart from letter case the match is exact: "Address2" gives {0, 1}, while "address_2" gives
    // nothing here and is left for looks_like_ours to catch.
    const std::string l = lower(name);
    for (int s = 0; s < 3; ++s)
        for (int n = 1; n <= 4; ++n)
            if (l == std::string(our_stems[s]) + std::to_string(n)) return std::pair{s, n - 1};
    return std::nullopt;
}

// Edits (insert, delete, change, swap of neighbours) between two short words.
std::size_t distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row 0 and
    // column 0 are pure inserts and deletes, and the rest is built from smaller prefixes.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours costs one edit instead of two changes, so "tyep1" is at
            // distance 1 from "type1" and within the tight limit looks_like_ours sets for that
            // stem.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// A column named almost like one of ours (adress1, address5, Type_2) is a typing error that would
// silently keep the batch file's value: the closest of ours, or nothing for a column of its own.
std::optional<std::string> looks_like_ours(std::string_view name) {
    const std::string l = lower(name);
    std::string plain;
    for (char c : l)
        if (c != '_' && c != '-' && c != ' ') plain += c;
    // The checks go from specific to loose for each stem in turn, and the first hit is the
    // suggestion. Separators are already gone, so "Type_2" compares equal to "type2".
    for (std::string_view stem : our_stems) {
        const std::string s(stem);
        // A stem with a number that is not 1..4 (address0, address5, type12).
        if (plain.size() > s.size() && plain.compare(0, s.size(), s) == 0 &&
            plain.find_first_not_of("0123456789", s.size()) == std::string::npos)
            return s + "1.." + s + "4";
        // A stem cut short or run on, with a number (activ2, addr1, types3).
        const std::size_t digits = plain.find_first_of("0123456789");
        // At least three letters must stand before the number, so a short name such as "t1" is not
        // taken for a cut stem. "activ2" matches the first five letters of "activation" and
        // suggests activation2.
        if (digits != std::string::npos && digits >= 3 && plain.find_first_not_of("0123456789", digits) == std::string::npos &&
            (s.compare(0, digits, plain, 0, digits) == 0 || plain.compare(0, s.size(), s) == 0))
            return s + plain.substr(digits);
        for (int n = 1; n <= 4; ++n) {
            const std::string ours = s + std::to_string(n);
            // Longer stems allow two edits, "type" only one, since a short word soon resembles
            // unrelated names. A bare "address" is one insert from address1 and so is refused as
            // well.
            if (plain == ours || distance(plain, ours) <= (s.size() > 4 ? 2 : 1)) return ours;
        }
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view s) {
    std::string q = "\"";
    q.append(s);
    return q += '"';
}

}  // namespace

// Different names can end up the same: "order no" and "order-no" both become PAGER_COL_ORDER_NO.
// parse_job_list relies on this function to find such clashes. Each byte of a non-ASCII character
// becomes its own underscore.
std::string column_variable(std::string_view column) {
    std::string v = "PAGER_COL_";
    for (char c : column) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        v += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ? c : '_';
    }
    return v;
}

// The header is settled first, giving each column a kind, and the rows are then read by those
// kinds. The first mistake refuses the whole list, so a caller gets either all rows checked or
// none.
result<job_list> parse_job_list(std::string_view text, const std::string& name) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a spreadsheet's BOM
    auto records = csv_records(text, name);
    if (!records) return records.status();
    if (records->empty()) return outcome::failure(name + ": empty; a job list starts with its header row (address1,...)");
    const std::vector<std::string>& header = records->front().fields;
    // What each column is: ours (stem, address) or the list's own.
    std::vector<std::optional<std::pair<int, int>>> kinds;
    std::map<std::string, std::string> variables;  // PAGER_COL_X -> the column that takes it
    bool has_address1 = false;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& h = header[c];
        const std::string at = place(name, 0) + ", column " + std::to_string(c + 1);
        if (h.empty()) return outcome::failure(at + ": a column without a name; name it or remove it");
        // Names are compared without case, as our_column does. Otherwise "address1" and "ADDRESS1"
        // would both be ours and the later cell would overwrite the earlier one.
        for (std::size_t e = 0; e < c; ++e)
            if (lower(header[e]) == lower(h)) return outcome::failure(at + ": " + in_quotes(h) + " is named twice");
        auto ours = our_column(h);
        if (!ours) {
            if (auto like = looks_like_ours(h))
                return outcome::failure(at + ": " + in_quotes(h) + " is not a column of ours (did you mean " + *like +
                                        "?); ours are address1..address4, type1..type4, activation1..activation4");
            // try_emplace leaves the first column in place on a clash, so the failure can name
            // both columns.
            auto [it, fresh] = variables.try_emplace(column_variable(h), h);
            if (!fresh)
                return outcome::failure(at + ": " + in_quotes(h) + " and " + in_quotes(it->second) + " would both be " +
                                        it->first + " for a hook; rename one");
        }
        has_address1 = has_address1 || (ours && ours->first == 0 && ours->second == 0);
        // One entry per header column, in header order; the row loop indexes kinds by the field's
        // position.
        kinds.push_back(ours);
    }
    if (!has_address1)
        return outcome::failure(place(name, 0) + ": no column address1; a job list starts with its header row, which "
                                "names address1 (and any of address2..address4, type1..type4, activation1..activation4, "
                                "and columns of your own)");
    job_list list;
    list.file = name;
    for (std::size_t r = 1; r < records->size(); ++r) {
        const std::vector<std::string>& f = (*records)[r].fields;
        const std::int64_t row = static_cast<std::int64_t>(r);
        // Skipped rows still use up their number, so the rows after a blank line keep their place
        // in the file. In a list with address1 as its sole column, an empty cell is the same thing
        // and is skipped rather than refused.
        if (f.size() == 1 && f[0].empty()) continue;  // a blank line
        // The counts must agree before the loop below, which uses the field index for header and
        // kinds too.
        if (f.size() != header.size())
            return outcome::failure(place(name, row) + ": " + std::to_string(f.size()) + " fields where the header has " +
                                    std::to_string(header.size()) + " (line " + std::to_string((*records)[r].line) + ")");
        list_row out;
        out.row = row;
        // The ordered form keeps the list's columns in header order when they are dumped.
        nlohmann::ordered_json own = nlohmann::ordered_json::object();
        for (std::size_t c = 0; c < f.size(); ++c) {
            const std::string at = place(name, row) + ", column " + header[c];
            const std::string& v = f[c];
            if (!kinds[c]) {
                if (v.find('\0') != std::string::npos)
                    return outcome::failure(at + ": a NUL byte; the column cannot hold it");
                out.columns.emplace_back(header[c], v);
                own[header[c]] = v;
                continue;
            }
            const auto [stem, a] = *kinds[c];
            const std::size_t ai = static_cast<std::size_t>(a);
            if (v.empty()) {
                if (stem == 0 && a == 0) return outcome::failure(at + ": empty; every row needs address 1, seven digits");
                // The optional stays unset, which makes with_row keep the base configuration's
                // value for that address.
                continue;  // the batch file's
            }
            if (stem == 0) {
                // with_row copies seven characters without checking the length, so this test is
                // what keeps that copy in range. The number stays text, which preserves leading
                // zeros.
                if (v.size() != 7 || v.find_first_not_of("0123456789") != std::string::npos)
                    return outcome::failure(at + ": " + in_quotes(v) + " is not an address: seven digits (2004000)");
                out.number[ai] = v;
            } else if (stem == 1) {
                const std::string l = lower(v);
                if (l != "private" && l != "public")
                    return outcome::failure(at + ": " + in_quotes(v) + " is not a type: PRIVATE or PUBLIC");
                if (a == 0 && l == "public") return outcome::failure(at + ": address 1 is always PRIVATE");
                out.msgtype[ai] = l == "public" ? 1 : 0;
            } else {
                const std::string l = lower(v);
                if (l != "active" && l != "inactive")
                    return outcome::failure(at + ": " + in_quotes(v) + " is not an activation: ACTIVE or INACTIVE");
                out.pnenable[ai] = l == "active" ? 1 : 0;
            }
        }
        try {
            // dump throws when a name or value is not valid UTF-8, which is how such text is
            // found. Without own columns the result is an empty string, not "{}".
            out.columns_json = out.columns.empty() ? "" : own.dump();
        } catch (const nlohmann::json::exception&) {
            return outcome::failure(place(name, row) + ": a column that is not UTF-8 text; save the list as UTF-8");
        }
        list.rows.push_back(std::move(out));
    }
    if (list.rows.empty()) return outcome::failure(name + ": no rows under the header; nothing to program");
    return list;
}

result<job_list> read_job_list(const std::string& path) {
    const loaded_file f = load_file(path, most_list_bytes);
    if (!f) return outcome::failure(path + ": " + f.result.error());
    // The view points into f.bytes, which lives until the parse returns; the job_list keeps its
    // own string copies.
    return parse_job_list(std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()), path);
}

// Works on a copy of base, so nothing from one row carries over to the next pager.
PagerConfig with_row(const PagerConfig& base, const list_row& r) {
    PagerConfig c = base;
    for (std::size_t i = 0; i < 4; ++i) {
        Structaddr& a = c.address[i];
        if (r.number[i]) std::copy_n(r.number[i]->data(), 7, a.pn.data());
        const std::uint8_t type = r.msgtype[i].value_or(a.msgtype), enable = r.pnenable[i].value_or(a.pnenable);
        // A changed type or activation switches off the address's four pubbox entries: 0..3 for
        // address 2, 4..7 for address 3, 8..11 for address 4. The comparison must come before the
        // assignments below, which would make both sides equal. A row that repeats the base's
        // values leaves the entries alone.
        if (i != 0 && (type != a.msgtype || enable != a.pnenable))
            for (std::size_t m = 4 * i - 4; m < 4 * i; ++m) c.pubbox[m].active = 0;
        a.msgtype = type;
        a.pnenable = enable;
    }
    return c;
}

// Compares the merged configurations, not the cells, so numbers inherited from the batch file
// count too. An active private address 2 there, with no address2 column in the list, clashes as
// soon as there is a second row.
std::optional<std::string> shared_private_address(const job_list& list, const PagerConfig& base) {
    std::map<std::string, std::string> seen;  // number -> "row 3, address1"
    for (const list_row& r : list.rows) {
        const PagerConfig c = with_row(base, r);
        for (std::size_t i = 0; i < 4; ++i) {
            const Structaddr& a = c.address[i];
            // Address 1 is checked whatever its settings; the others count only while private and
            // active.
            if (i != 0 && !(a.msgtype == 0 && a.pnenable == 1)) continue;
            const std::string number(a.pn.data(), 7);
            const std::string where = "row " + std::to_string(r.row) + ", column address" + std::to_string(i + 1) +
                                      (r.number[i] ? "" : " (from the batch file)");
            // The map spans all rows and addresses, so a number used twice within one row is found
            // as well. The first place stays stored for the message.
            auto [it, fresh] = seen.try_emplace(number, where);
            if (!fresh)
                return list.file + " " + where + ": " + number + " is a private address of " + it->second +
                       " too; a private address belongs to one pager";
        }
    }
    return std::nullopt;
}

}  // namespace pgm
