// Printing a configuration for --show. The values go through the same tables and the same hex
// decoding as the pages; the page-2 labels are cut from the profile's page lines, so the text
// says what the operator would read on the screen.
#include "formats/show.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "codec/address.h"
#include "codec/decoder.h"
#include "codec/digits.h"
#include "codec/field_map.h"
#include "state/fields.h"
#include "model/config_file_layout.h"
#include "os/files.h"
#include "screen/draw.h"
#include "text/trim.h"

namespace pgm {

result<PagerConfig> decode_config_file(const VariantProfile& prof, const std::string& path) {
    const loaded_file data = load_config_bytes(path);
    if (!data) return data.result;
    stored_bytes s{};
    // Never taken: load_config_bytes refuses a shorter file with its reason.
    if (data.bytes.size() < s.size()) return outcome::failure(count_of(data.bytes.size()));
    std::copy_n(data.bytes.begin(), s.size(), s.begin());
    return decode_stored(prof, s);
}

PagerConfig decode_stored(const VariantProfile& prof, const stored_bytes& s) {
    image databufin{};
    std::array<pcf_array, 3> arrays{};
    [[maybe_unused]] bool whole = config_file_stores(s, {databufin, arrays[0], arrays[1], arrays[2]});  // always 370 bytes
    PagerConfig cfg = prof.defaults;  // what the program holds before its first load
    conv_databufin(prof, cfg, {databufin, arrays[0], arrays[1], arrays[2]});
    return cfg;
}

namespace {

// ---- texts shared by both outputs ----

// The characters of a NUL-padded field up to its NUL, at most `width`.
std::string stored(const char* data, std::size_t width) {
    std::size_t n = 0;
    while (n < width && data[n] != '\0') ++n;
    return std::string(data, n);
}
template <std::size_t N>
std::string stored(const chars<N>& c, std::size_t width = N) { return stored(c.data(), std::min(width, N)); }

// Hex pairs as characters, exactly as the page's hex-title printer shows `n` digits.
std::string hex_chars(const char* hex, int n) {
    std::string shown;
    for (int i = 0; i + 1 < n && shown.size() < 23; i += 2) {
        std::uint8_t b = c2_to_b8(hex + i);
        if (b == 0) break;
        shown.push_back(static_cast<char>(b));
    }
    return shown;
}

// ---- text output ----

// A table's row for the value; a value the page has no row for by its number, as --diff names it.
std::string row_or_value(text_table table, std::uint8_t value) {
    return value < table.size() ? std::string(table[value]) : not_a_page_value(value);
}

// Never a control code to the terminal: every byte outside printable ASCII, and the backslash
// that would make them ambiguous, is written as an escape. Unlike text/printable.h this lets no
// UTF-8 through: the values here are the pager's own bytes, not text of the system's.
std::string ascii_only(std::string_view s) {
    std::string out;
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out.push_back(ch);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        }
    }
    return out;
}

// Page 1's labels, as the page draws them at column 3.
constexpr std::string_view address_label = "ADDRESS     :";
constexpr std::string_view drop_label = "MAIL DROP   :";
constexpr std::string_view pn_label = "PN          :";
constexpr std::string_view msgtype_label = "MESSAGE TYPE:";
constexpr std::string_view active_label = "ACTIVE      :";
constexpr std::string_view title_label = "TITLE       :";

std::string number_heading(std::string_view label, std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " [%3zu  ]", n);
    return std::string(label) + buf;
}

void labelled(std::string& out, std::string_view label, std::string_view value) {
    out += right_trimmed(std::string(label) + " " + ascii_only(value));
    out += '\n';
}

std::string address_text(const VariantProfile& prof, const Structaddr& a) {
    std::string s = stored(a.pn);
    if (prof.address_with_frame) {
        char frame[8];
        std::snprintf(frame, sizeof frame, " (%1u)", static_cast<unsigned>(asc_to_int(a.pn.data()) % 8));
        s += frame;
    }
    return s;
}

void page1_text(std::string& out, const VariantProfile& prof, const PagerConfig& c) {
    out += "Page 1\n";
    for (std::size_t i = 0; i < c.address.size(); ++i) {
        const Structaddr& a = c.address[i];
        out += '\n' + number_heading(address_label, i + 1) + '\n';
        labelled(out, pn_label, address_text(prof, a));
        labelled(out, msgtype_label, row_or_value(prof.text_msgtype, a.msgtype));
        labelled(out, active_label, row_or_value(prof.text_pnenable, a.pnenable));
    }
    for (std::size_t j = 0; j < c.pubbox.size(); ++j) {
        const Structpbox& b = c.pubbox[j];
        out += '\n' + number_heading(drop_label, j + 1) + '\n';
        labelled(out, title_label, prof.titles_as_chars ? hex_chars(b.title.data(), 19) : stored(b.title));
        labelled(out, prof.length_label, stored(b.length));
        labelled(out, active_label, row_or_value(prof.text_boxactive, b.active));
    }
}

bool in_grid(const page2_field& f) { return f.field == fld::call || f.field == fld::call_grid; }

// A page-2 value as the page prints it, the screen cells it takes before any escaping. A value
// outside its table is given by its number, except in the grid, whose cells keep the page's
// width (and its question marks).
std::string page2_value(const PagerConfig& c, const page2_field& f, std::uint8_t submode, bool by_number = true) {
    switch (f.how) {
    case show::hex_text:
    case show::digits: {
        auto t = text_of(c, f);
        return stored(t.data(), t.size());
    }
    case show::char_text:
        return hex_chars(text_of(c, f).data(), 2 * (f.last + 1) + 1);
    case show::row:
    case show::row_seconds: {
        const std::uint8_t* v = choice_of(c, f, submode);
        if (v == nullptr) return {};
        if (by_number && *v >= f.table.size()) return not_a_page_value(*v);
        std::string s = table_row(f.table, *v);
        if (f.how == show::row_seconds) s += *v != 0 ? " seconds" : "        ";
        return s;
    }
    case show::plus2: {
        const std::uint8_t* v = choice_of(c, f, submode);
        if (v == nullptr) return {};
        char num[8];
        std::snprintf(num, sizeof num, "%2i", *v + 2);
        return num;
    }
    case show::nothing: break;
    }
    return {};
}

// The page line drawn at a row from column 3, or empty.
std::string_view line_at(const VariantProfile& p, int row) {
    for (const auto& l : p.page2_lines)
        if (l.row == row && l.row != 0 && l.sep == separator::none) return l.text;
    return {};
}

// Columns [from, to) of a page line, as far as the line goes.
std::string columns(std::string_view line, int from, int to) {
    auto a = static_cast<std::size_t>(from - 3), b = static_cast<std::size_t>(to - 3);
    if (a >= line.size()) return {};
    return std::string(line.substr(a, std::min(b, line.size()) - a));
}

// Where page 2's columns meet: the value column of the left fields, and the column where the
// labels of the right fields start (0 when there are none).
struct page2_columns {
    int left_x = 0;
    int right_label_x = 0;
    std::vector<int> right_rows;
};

page2_columns find_columns(const VariantProfile& p) {
    page2_columns cols;
    cols.left_x = 80;
    for (const auto& f : p.page2_fields)
        if (!in_grid(f)) cols.left_x = std::min<int>(cols.left_x, f.x);
    int right_x = 80;
    for (const auto& f : p.page2_fields)
        if (!in_grid(f) && f.x > cols.left_x) {
            cols.right_rows.push_back(f.y);
            right_x = std::min<int>(right_x, f.x);
        }
    if (cols.right_rows.empty()) return cols;
    // The right labels share one column; the left side's units ("sec", "(000--255)") sit at
    // varying columns, so the first column where every right-field line starts a word is it.
    auto blank = [](std::string_view line, int col) {
        auto i = static_cast<std::size_t>(col - 3);
        return i >= line.size() || line[i] == ' ';
    };
    cols.right_label_x = right_x;
    for (int col = cols.left_x + 1; col < right_x; ++col) {
        bool starts = std::all_of(cols.right_rows.begin(), cols.right_rows.end(), [&](int row) {
            std::string_view line = line_at(p, row);
            return blank(line, col - 1) && !blank(line, col);
        });
        if (starts) {
            cols.right_label_x = col;
            break;
        }
    }
    return cols;
}

// One field: its part of the page line with the value written in at the field's column.
std::string field_line(const VariantProfile& p, const page2_columns& cols, const PagerConfig& c, const page2_field& f) {
    std::string_view line = line_at(p, f.y);
    bool right = f.x > cols.left_x;
    bool shares_row = std::find(cols.right_rows.begin(), cols.right_rows.end(), f.y) != cols.right_rows.end();
    int from = right ? cols.right_label_x : 3;
    int to = !right && shares_row ? cols.right_label_x : 80;
    std::string part = columns(line, from, to);
    auto at = static_cast<std::size_t>(f.x - from);
    std::string value = page2_value(c, f, 0);
    std::string s = part.substr(0, std::min(at, part.size()));
    s.resize(at, ' ');
    s += ascii_only(value);
    if (at + value.size() < part.size()) s += part.substr(at + value.size());
    return right_trimmed(s);
}

// The display types: the address header and the function rows, each as the page shows it.
void grid_lines(std::string& out, const VariantProfile& p, const PagerConfig& c) {
    std::vector<int> rows;
    for (const auto& f : p.page2_fields)
        if (in_grid(f) && std::find(rows.begin(), rows.end(), f.y) == rows.end()) rows.push_back(f.y);
    std::sort(rows.begin(), rows.end());
    std::string header = right_trimmed(std::string(line_at(p, rows.front() - 1)));
    if (!header.empty()) out += header + '\n';
    for (int row : rows) {
        std::string s(line_at(p, row));
        auto put = [&s](int x, const std::string& v) {
            auto at = static_cast<std::size_t>(x - 3);
            if (s.size() < at + v.size()) s.resize(at + v.size(), ' ');
            s.replace(at, v.size(), v);
        };
        for (const auto& f : p.page2_fields) {
            if (!in_grid(f) || f.y != row) continue;
            if (f.field == fld::call) {
                put(f.x, ascii_only(page2_value(c, f, 0, false)));
            } else {
                for (std::uint8_t a = 0; a < 4; ++a) put(f.x + 15 * a, ascii_only(page2_value(c, f, a, false)));
            }
        }
        out += right_trimmed(s) + '\n';
    }
}

void page2_text(std::string& out, const VariantProfile& p, const PagerConfig& c) {
    out += "\nPage 2\n";
    page2_columns cols = find_columns(p);
    bool grid_done = false;
    for (const auto& f : p.page2_fields) {
        if (!in_grid(f)) {
            out += field_line(p, cols, c, f) + '\n';
        } else if (!grid_done) {
            grid_done = true;
            grid_lines(out, p, c);
        }
    }
}

}  // namespace

std::string show_text(const VariantProfile& prof, const PagerConfig& cfg) {
    std::string out;
    page1_text(out, prof, cfg);
    page2_text(out, prof, cfg);
    return out;
}

}  // namespace pgm
