// Export reads each field's bytes and import writes them, so nothing passes through the
// configuration record, which cannot hold a recall byte of 61 or an array byte of 2. The design's
// own rules are checked on the finished bytes with the real encoder and mail-drop check.
#include "formats/config_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "codec/address.h"
#include "codec/decoder.h"
#include "codec/digits.h"
#include "codec/encoder.h"
#include "editor/mail_drops.h"
#include "model/array_map.h"
#include "model/config_file_layout.h"
#include "model/outcome.h"
#include "commands/commands.h"
#include "text/cp437.h"
#include "text/printable.h"
#include "profiles/message_text.h"

namespace pgm {

using json = nlohmann::ordered_json;

namespace {

// The largest 21-bit number, 2097151. Seven decimal digits reach 9999999, so the digit count alone
// does not keep an address in range.
constexpr std::uint32_t largest_address = 0x1FFFFF;

// Appends one code point as one, two or three bytes: E9h becomes C3 A9. There is no four-byte
// form, so the caller must stay at FFFFh or below, as the glyphs of code page 437 do.
void utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Pager bytes as characters: below 80h the byte itself (JSON escapes the control bytes), from 80h
// the glyph the PC shows. One character per byte, so the text converts back exactly.
std::string chars_of(const stored_bytes& s, std::size_t at, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = s[at + i];
        utf8(out, b < 0x80 ? char32_t{b} : cp437_to_unicode(b));
    }
    return out;
}

// The bytes of a text of characters; a failure names the first character that has no byte.
result<std::vector<std::uint8_t>> bytes_of_chars(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence, and the masks on the next line strip its
        // length marker. The JSON parser accepts valid UTF-8 only, so continuation bytes need no
        // check of their own here.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = n == 1 ? c : n == 2 ? c & 0x1FU : n == 3 ? c & 0x0FU : c & 0x07U;
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < text.size(); ++k)
            u = u << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3FU);
        // Below 80h the character is the byte itself, control characters included, which mirrors
        // chars_of. Above that the table decides, and a negative result means the code page has no
        // such character.
        int b = u < 0x80 ? static_cast<int>(u) : unicode_to_cp437(u);
        if (b < 0) {
            // Appended, not inserted in front: g++ 12 at -O3 warns of a false overlap otherwise.
            std::string why = "\"";
            why += printable(text.substr(i, static_cast<std::size_t>(n)));
            why += "\" is not a character of the pager's (code page 437)";
            return outcome::failure(why);
        }
        out.push_back(static_cast<std::uint8_t>(b));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Two upper-case digits for each byte, high half first, so n bytes give 2 * n digits, the length
// read_text asks for.
std::string hex_of(const stored_bytes& s, std::size_t at, std::size_t n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[s[at + i] >> 4];
        out += digits[s[at + i] & 15];
    }
    return out;
}

std::string rows_list(const field_def& f) {
    std::string out;
    for (const auto& r : f.rows) out += (out.empty() ? "\"" : ", \"") + r.text + "\"";
    return out;
}

// The index is the array position counted from 0, as an editor of the file sees it; the field
// names in the messages count addresses and drops from 1.
std::string json_path(const field_def& f, std::string_view key) {
    switch (f.group) {
    case field_group::address: return "address[" + std::to_string(f.index) + "]." + std::string(key);
    case field_group::pubbox: return "pubbox[" + std::to_string(f.index) + "]." + std::string(key);
    case field_group::top: break;
    }
    return std::string(key);
}

std::string shown(const json& v) {
    // Non-ASCII characters are escaped here, so the cut at 37 characters cannot split a multi-byte
    // one. With the three dots a long value comes to 40.
    std::string s = v.dump(-1, ' ', true);
    return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

// The JSON type carries meaning: a value the page can show is written as text, and one it has no
// text for as a plain number, which read_field takes back.
json value_of(const field_def& f, const stored_bytes& s) {
    std::uint8_t b = s[f.at];
    switch (f.kind) {
    case field_kind::hex_text: return hex_of(s, f.at, f.count);
    case field_kind::address:
    case field_kind::digits3: return field_text(f, s);
    case field_kind::choice: {
        const choice_row* r = row_of(f, b);
        return r != nullptr ? json(r->text) : json(b);
    }
    // The two rows stand for bit values 0 and 1, so the extracted bit is the row index. read_field
    // turns the row back into the bit in the same way.
    case field_kind::flag: return f.rows[(b >> f.bit) & 1U].text;
    // The length has the low seven bits and the top bit is not part of it. Up to 99 it is written
    // as two-digit text; 105 does not fit two digits and becomes the number 105.
    case field_kind::length: return (b & 0x7F) <= 99 ? json(field_text(f, s)) : json(b & 0x7F);
    }
    return nullptr;
}

std::string bits_of(const stored_bytes& s, int arr) {
    std::string out;
    // One stored byte stands for one array bit, and a nonzero byte counts as 1. A byte of 2
    // therefore looks like a 1 here; its exact value can be kept in other_bytes.
    for (int bit = 0; bit < pcf_array_bits; ++bit) out += s[array_byte(arr, bit)] != 0 ? '1' : '0';
    return out;
}

}  // namespace

std::string export_json(const VariantProfile& prof, const stored_bytes& s) {
    json j;
    j["program"] = std::string(prof.program);
    j["model"] = std::string(prof.model);
    j["version"] = std::string(prof.version);
    json addresses = json::array(), drops = json::array();
    // The entries exist before the fields are filled in, so the arrays have the 4 and 12 objects
    // that groups_present requires on import.
    for (int i = 0; i < 4; ++i) addresses.push_back(json::object());
    for (int i = 0; i < 12; ++i) drops.push_back(json::object());
    j["address"] = addresses;
    j["pubbox"] = drops;
    for (const auto& f : field_map(prof)) {
        json& into = f.group == field_group::address  ? j["address"][static_cast<std::size_t>(f.index)]
                     : f.group == field_group::pubbox ? j["pubbox"][static_cast<std::size_t>(f.index)]
                                                      : j;
        into[f.key] = value_of(f, s);
        // The same bytes a second time as readable characters. An import accepts either form, and
        // both together if they agree.
        if (f.with_text) into[f.key + "_text"] = chars_of(s, f.at, f.count);
    }
    j["decoder_arrays"] = {{"array1", bits_of(s, 1)}, {"array2", bits_of(s, 2)}, {"array3", bits_of(s, 3)}};
    json other = json::object();
    // canonical_bytes gives what an import would rebuild before it reads other_bytes. The bytes
    // that differ from it are listed by decimal offset, which is what makes the round trip exact.
    stored_bytes c = canonical_bytes(prof, s);
    for (std::size_t i = 0; i < config_file_size; ++i)
        if (c[i] != s[i]) other[std::to_string(i)] = s[i];
    j["other_bytes"] = other;
    std::string text = j.dump(2) + "\n";
    // DEL is the one control byte JSON lets through unescaped; no terminal should get it raw.
    std::string out;
    for (char ch : text) {
        if (ch == '\x7F')
            out += "\\u007f";
        else
            out += ch;
    }
    return out;
}

namespace {

// An exported file nests three levels; a limit far above that keeps a hostile file from
// exhausting the stack in the library's recursive printing and freeing.
constexpr int max_nesting = 32;
// Not derived from the library's exception type, so run can tell a nesting limit from a syntax
// error and word the message for it.
struct nesting_error {};
// The parser calls this while it reads, so the throw stops it before deeper values are built.
// Start events are enough to test, as a level cannot be entered without one; returning true keeps
// the value.
bool too_deep(int depth, json::parse_event_t event, json&) {
    if (depth > max_nesting && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
        throw nesting_error{};
    return true;
}

// Turns one JSON text into file bytes in stages that share s_, pn_ and report_. Meant for a single
// run: finish moves the report out, and the bytes build up on a zeroed s_.
class importer {
public:
    importer(const VariantProfile& prof, bool strict) : prof_(prof), strict_(strict) {}

    import_report run(std::string_view text) {
        json j;
        try {
            j = json::parse(text, too_deep);
        } catch (const nesting_error&) {
            error("not a configuration: values nested deeper than " + std::to_string(max_nesting) +
                  " levels (an exported file has three)");
            return finish();
        } catch (const json::exception& e) {
            // The parser's message can quote text from the file, so it goes through printable
            // before it is shown.
            error("not JSON: " + printable(e.what()));
            return finish();
        }
        if (!j.is_object()) {
            error("the JSON is not an object with the configuration's members");
            return finish();
        }
        if (!program_matches(j)) return finish();
        // Later stages index address[0..3] and pubbox[0..11] without looking, so a wrong shape has
        // to end the run here.
        if (!groups_present(j)) return finish();
        // The loop goes on after a bad field, so one import reports the problems of all fields
        // together.
        for (const auto& f : field_map(prof_)) read_field(j, f);
        check_members(j);
        // place_addresses dereferences the four entries of pn_, and an address that was missing or
        // malformed leaves its entry empty. Such a field has also left an error, so this return
        // keeps them apart.
        if (!report_.errors.empty()) return finish();
        place_addresses();
        // This has to come before other_bytes. Those entries are the very bytes in which a file
        // differs from the canonical form, so canonicalising afterwards would undo them.
        s_ = canonical_bytes(prof_, s_);
        read_other_bytes(j);
        // Compared after other_bytes has been applied, because an entry there can change an array
        // byte that no field owns.
        read_decoder_arrays(j);
        if (report_.errors.empty()) design_rules();
        return finish();
    }

private:
    // Held by reference, so the profile must outlive the importer.
    const VariantProfile& prof_;
    bool strict_;
    import_report report_;
    // Starts at zero because flags are set with OR and a length keeps the top bit it finds;
    // leftover bits would end up in the file.
    stored_bytes s_{};
    // Addresses wait here until all fields are read, since the frame of one can depend on the
    // other address of its pair and on which of them is enabled.
    std::array<std::optional<std::uint32_t>, 4> pn_;

    void error(std::string m) { report_.errors.push_back(std::move(m)); }
    void warning(std::string m) { report_.warnings.push_back(std::move(m)); }

    import_report finish() {
        // Warnings become errors before the test for errors below, so under strict a single
        // warning withholds the bytes. Notes are left alone and do not block an import.
        if (strict_) {
            for (auto& w : report_.warnings) report_.errors.push_back(w + " (--strict)");
            report_.warnings.clear();
        }
        if (report_.errors.empty()) report_.bytes = s_;
        return std::move(report_);
    }

    // A missing or different program ends the check at once, as the other fields would mean
    // little. A wrong model and a wrong version are both reported; either may be left out.
    bool program_matches(const json& j) {
        auto it = j.find("program");
        if (it == j.end() || !it->is_string()) {
            error("program: missing; it names the program that exported the file (\"" + std::string(prof_.program) +
                  "\")");
            return false;
        }
        std::string name = it->get<std::string>();
        if (name != prof_.program) {
            name = printable(name);
            std::string model = j.contains("model") && j["model"].is_string() ? printable(j["model"].get<std::string>()) : "";
            error("program: the file holds a configuration of " + name + (model.empty() ? "" : " (" + model + ")") +
                  ", not of " + std::string(prof_.program) + " (" + std::string(prof_.model) + "): import it with " +
                  name);
            return false;
        }
        for (const char* key : {"model", "version"}) {
            std::string want(key == std::string_view("model") ? prof_.model : prof_.version);
            if (j.contains(key) && (!j[key].is_string() || j[key].get<std::string>() != want))
                error(std::string(key) + ": " + shown(j[key]) + " is not " + std::string(prof_.program) + "'s \"" +
                      want + "\"");
        }
        return report_.errors.empty();
    }

    bool groups_present(const json& j) {
        // Both groups are checked before returning, so a file with two wrong arrays gets two
        // messages. The size is compared only after the member is known to be an array.
        for (auto [key, n] : {std::pair{"address", 4U}, std::pair{"pubbox", 12U}}) {
            auto it = j.find(key);
            bool ok = it != j.end() && it->is_array() && it->size() == n &&
                      std::all_of(it->begin(), it->end(), [](const json& e) { return e.is_object(); });
            if (!ok) error(std::string(key) + ": an array of " + std::to_string(n) + " objects");
        }
        return report_.errors.empty();
    }

    // Returns a pointer into the parsed document, or null when the key is absent. The indexing
    // relies on groups_present having passed.
    const json* member(const json& j, const field_def& f, const std::string& key) {
        const json* in = &j;
        if (f.group == field_group::address) in = &j["address"][static_cast<std::size_t>(f.index)];
        if (f.group == field_group::pubbox) in = &j["pubbox"][static_cast<std::size_t>(f.index)];
        auto it = in->find(key);
        return it == in->end() ? nullptr : &*it;
    }

    std::string where(const field_def& f, const std::string& key) { return json_path(f, key) + " (" + f.name + ")"; }

    // A byte value written as a number: what export writes for a value the page has no row for.
    std::optional<unsigned> number(const json& v, unsigned largest) {
        // Texts, booleans and fractions such as 40.0 are refused. An unsigned value too large for
        // long long turns negative in the conversion and fails the range test below.
        if (!v.is_number_integer()) return std::nullopt;
        auto n = v.get<long long>();
        if (n < 0 || n > static_cast<long long>(largest)) return std::nullopt;
        return static_cast<unsigned>(n);
    }

    void read_field(const json& j, const field_def& f) {
        const json* v = member(j, f, f.key);
        std::string at = where(f, f.key);
        // Handled before the test for a missing member, because a text field may be given by its
        // _text twin alone.
        if (f.kind == field_kind::hex_text) return read_text(j, f, v);
        if (v == nullptr) return error(at + ": missing");
        switch (f.kind) {
        case field_kind::address: {
            std::string t = v->is_string() ? v->get<std::string>() : "";
            // The digits are checked before the conversion, so asc_to_int sees exactly seven of
            // them. A JSON number is refused, since an address is written with its leading zeros.
            bool digits = t.size() == 7 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
            std::uint32_t value = digits ? asc_to_int(t.c_str()) : 0;
            if (!digits || value > largest_address)
                return error(at + ": " + shown(*v) + " is not an address: seven digits, 0000000..2097151");
            pn_[static_cast<std::size_t>(f.index)] = value;
            return;
        }
        case field_kind::choice: {
            std::string allowed = "one of " + rows_list(f) + ", or a byte value 0..255";
            if (v->is_string()) {
                std::string t = trimmed(v->get<std::string>());
                for (const auto& r : f.rows)
                    if (r.text == t) {
                        s_[f.at] = r.byte;
                        return;
                    }
                // "40" for 40: the byte value was meant, written as a text.
                const bool digits = !t.empty() && t.size() <= 3 && t.find_first_not_of("0123456789") == std::string::npos;
                if (digits && std::stoi(t) <= 255)
                    return error(at + ": " + shown(*v) + " is not one of " + rows_list(f) + "; a byte value is a number 0..255 " +
                                 "without quotes");
                return error(at + ": " + shown(*v) + " is not " + allowed);
            }
            auto n = number(*v, 255);
            if (!n) return error(at + ": " + shown(*v) + " is not " + allowed);
            // A byte without a row on the page is still stored, with a warning, because export
            // writes such values as numbers and they must come back unchanged.
            s_[f.at] = static_cast<std::uint8_t>(*n);
            if (row_of(f, s_[f.at]) == nullptr)
                warning(at + ": " + std::to_string(*n) + " is not a value of the page (" + rows_list(f) + ")");
            return;
        }
        case field_kind::flag: {
            std::optional<unsigned> bit;
            if (v->is_string()) {
                std::string t = trimmed(v->get<std::string>());
                for (unsigned k = 0; k < 2; ++k)
                    if (f.rows[k].text == t) bit = k;
            } else {
                bit = number(*v, 1);
            }
            if (!bit) return error(at + ": " + shown(*v) + " is not one of " + rows_list(f));
            // OR leaves the other bits of the byte as other fields set them. A 0 needs no write,
            // as s_ began at zero.
            if (*bit != 0) s_[f.at] = static_cast<std::uint8_t>(s_[f.at] | (1U << f.bit));
            return;
        }
        case field_kind::length: {
            std::optional<unsigned> len;
            if (v->is_string()) {
                std::string t = v->get<std::string>();
                if (t.size() == 2 && t[0] >= '0' && t[0] <= '9' && t[1] >= '0' && t[1] <= '9')
                    len = static_cast<unsigned>((t[0] - '0') * 10 + (t[1] - '0'));
            } else {
                len = number(*v, 127);
            }
            if (!len)
                return error(at + ": " + shown(*v) + " is not a length: two digits \"00\"..\"99\" (or a number 100..127)");
            if (*len > 99) warning(at + ": " + std::to_string(*len) + " is more than the page's two digits allow (00..99)");
            // The top bit may already have been set by another field and is kept: 80h with length
            // 25 (19h) gives 99h.
            s_[f.at] = static_cast<std::uint8_t>((s_[f.at] & 0x80) | *len);
            return;
        }
        case field_kind::digits3: {
            std::optional<unsigned> n;
            if (v->is_string()) {
                std::string t = v->get<std::string>();
                if (t.size() == 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    n = dpda_subadr(t.c_str(), 3);
                // Three digits can spell up to 999 but the field is one byte, so "300" is dropped
                // here and gets the same message as a malformed text.
                if (n && *n > 255) n.reset();
            } else {
                n = number(*v, 255);
            }
            if (!n) return error(at + ": " + shown(*v) + " is not a sub address: three digits \"000\"..\"255\"");
            s_[f.at] = static_cast<std::uint8_t>(*n);
            return;
        }
        case field_kind::hex_text: break;
        }
    }

    // The bytes of a text field that the page lets the operator type; the title's last byte (0x04
    // in kaprog and kaprog01) is past them.
    std::size_t editable_bytes(const field_def& f) const {
        if (f.group != field_group::pubbox) return f.count;
        // A title typed as characters has one digit position per byte; one typed in hex has two,
        // hence the half.
        const std::size_t typed = prof_.titles_as_chars ? prof_.title_digits : prof_.title_digits / 2U;
        return std::min(f.count, typed);
    }
    // A byte the page never changes, as the program's defaults hold it.
    std::uint8_t closing_byte(const field_def& f, std::size_t i) const {
        // The defaults hold the title as hex digits, so byte i starts at digit 2 * i. This indexes
        // pubbox and is meant for titles; for other fields editable_bytes is the whole count and
        // no closing byte is asked for.
        return c2_to_b8(prof_.defaults.pubbox[static_cast<std::size_t>(f.index)].title.data() + 2 * i);
    }

    void read_text(const json& j, const field_def& f, const json* hex) {
        const json* chars = f.with_text ? member(j, f, f.key + "_text") : nullptr;
        std::string at = where(f, f.key);
        if (hex == nullptr && chars == nullptr)
            return error(at + ": missing" + (f.with_text ? " (give " + f.key + " or " + f.key + "_text)" : ""));
        std::optional<std::vector<std::uint8_t>> from_hex, from_chars;
        if (hex != nullptr) {
            std::string t = hex->is_string() ? hex->get<std::string>() : "";
            // The exact length is required, so a text with a digit too few or too many cannot
            // shift the bytes after it.
            bool ok = t.size() == 2 * f.count && std::all_of(t.begin(), t.end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
                      });
            if (!ok)
                return error(at + ": " + shown(*hex) + " is not " + std::to_string(2 * f.count) +
                             " hex digits (0-9, A-F), two for each of its " + std::to_string(f.count) + " bytes");
            std::vector<std::uint8_t> b;
            for (std::size_t i = 0; i < f.count; ++i) b.push_back(c2_to_b8(t.c_str() + 2 * i));
            from_hex = b;
        }
        if (chars != nullptr) {
            std::string cat = where(f, f.key + "_text");
            if (!chars->is_string()) return error(cat + ": " + shown(*chars) + " is not a text");
            auto b = bytes_of_chars(chars->get<std::string>());
            if (!b) return error(cat + ": " + b.error());
            if (b->size() > f.count)
                return error(cat + ": " + std::to_string(b->size()) + " characters, at most " + std::to_string(f.count));
            if (b->size() < f.count) {
                // Blanks only where the page edits: a title's closing byte stays the program's own.
                const std::size_t editable = std::max(b->size(), editable_bytes(f));
                report_.notes.push_back(cat + ": filled up to " + std::to_string(editable) + " characters with blanks");
                // With 9 bytes of which 8 are editable, "ABC" gets five blanks and then closing
                // byte 8 from the defaults. A text that already runs past the editable part keeps
                // its own characters.
                b->resize(editable, ' ');
                for (std::size_t i = editable; i < f.count; ++i) b->push_back(closing_byte(f, i));
            }
            from_chars = *b;
        }
        // Neither form takes precedence. Someone who edits one and forgets the other gets an
        // error, where a silent choice could discard the edit.
        if (from_hex && from_chars && *from_hex != *from_chars)
            return error(at + " and " + f.key + "_text hold different texts: change one and delete the other");
        const auto& b = from_hex ? *from_hex : *from_chars;
        // Both forms hold exactly f.count bytes by now, the hex by its length check and the
        // characters by the filling above.
        std::copy(b.begin(), b.end(), s_.begin() + static_cast<std::ptrdiff_t>(f.at));
    }

    // Builds the allowed names from the field map, so a misspelt key is an error and not silently
    // ignored. The sets start with the members that are not fields.
    void check_members(const json& j) {
        std::set<std::string> top{"program", "model", "version", "address", "pubbox", "decoder_arrays", "other_bytes"};
        std::set<std::string> in_address, in_pubbox;
        for (const auto& f : field_map(prof_)) {
            auto& keys = f.group == field_group::address ? in_address : f.group == field_group::pubbox ? in_pubbox : top;
            keys.insert(f.key);
            if (f.with_text) keys.insert(f.key + "_text");
        }
        auto unknown = [&](const json& obj, const std::set<std::string>& keys, const std::string& prefix) {
            for (const auto& [k, v] : obj.items())
                if (keys.count(k) == 0)
                    error(prefix + printable(k) + ": not a member of " + std::string(prof_.program) + "'s configuration");
        };
        unknown(j, top, "");
        for (std::size_t i = 0; i < 4; ++i) unknown(j["address"][i], in_address, "address[" + std::to_string(i) + "].");
        for (std::size_t i = 0; i < 12; ++i) unknown(j["pubbox"][i], in_pubbox, "pubbox[" + std::to_string(i) + "].");
    }

    // Each pair keeps one frame: the encoder's rule picks it when the two addresses disagree.
    void place_addresses() {
        const auto& map = field_map(prof_);
        // pn follows the order of the field map while pn_ follows the address index. The two are
        // used side by side below, so the map must list the addresses in index order.
        std::vector<const field_def*> pn;
        for (const auto& f : map)
            if (f.kind == field_kind::address) pn.push_back(&f);
        // A zero array byte means the address is enabled. The answer comes from s_, so the fields
        // have to be read first.
        auto enabled = [&](std::size_t i) {
            return s_[array_byte(array_map::addresses[i].array, array_map::addresses[i].off)] == 0;
        };
        for (std::size_t first = 0; first < 4; first += 2) {
            std::uint32_t a = *pn_[first], b = *pn_[first + 1];
            std::uint32_t frame = a & 7;
            if ((a & 7) != (b & 7)) {
                // Replaces the low three bits. If address 1 is 0001234 (frame 2) and address 2 is
                // 1234567 (frame 7), address 2 is stored as 1234562.
                auto as_stored = [](std::uint32_t v, std::uint32_t fr) { return (v & ~7U) | fr; };
                auto digits = [](std::uint32_t v) {
                    char t[8];
                    int_to_asc(v, t);
                    return std::string(t, 7);
                };
                std::string n1 = std::to_string(first + 1), n2 = std::to_string(first + 2);
                // The inactive address gives way, which costs just a note. With both inactive this
                // branch is taken too, and address 1 follows address 2.
                if (!enabled(first)) {
                    frame = b & 7;
                    report_.notes.push_back("address " + n1 + " is INACTIVE and takes the frame of address " + n2 +
                                            ": stored as " + digits(as_stored(a, frame)));
                } else if (!enabled(first + 1)) {
                    report_.notes.push_back("address " + n2 + " is INACTIVE and takes the frame of address " + n1 +
                                            ": stored as " + digits(as_stored(b, frame)));
                } else {
                    // Both are in use, so the second address really changes. That is a warning,
                    // which strict turns into a refusal, and frame keeps the value of the first.
                    warning("address " + n2 + ": frame " + std::to_string(b & 7) + ", but address " + n1 +
                            " is in frame " + std::to_string(frame) + "; the pair shares one frame, so address " + n2 +
                            " is stored as " + digits(as_stored(b, frame)) + " (" +
                            message_text(prof_, msgno::frames) + ")");
                }
            }
            for (std::size_t i = first; i < first + 2; ++i) {
                // When the two frames already agree this gives back the address as typed, so one
                // path serves both cases.
                std::uint32_t v = (*pn_[i] & ~7U) | frame;
                split_address(v, &s_[pn[i]->at], &s_[pn[i]->frame_at]);
            }
        }
    }

    // The field that owns a stored byte, for messages.
    std::string owner_of(std::size_t at) {
        for (const auto& f : field_map(prof_)) {
            // An address lies in two separate ranges, its own bits and its frame bits; other kinds
            // have one range of f.count bytes.
            bool mine = f.kind == field_kind::address
                            ? (at >= f.at && at < f.at + address_bits) || (at >= f.frame_at && at < f.frame_at + frame_bits)
                            : at >= f.at && at < f.at + f.count;
            if (mine) return f.name;
        }
        return byte_name(prof_, at);
    }

    void read_other_bytes(const json& j) {
        auto it = j.find("other_bytes");
        if (it == j.end()) return;
        if (!it->is_object()) return error("other_bytes: an object of byte offsets (\"0\"..\"369\") and byte values 0..255");
        auto owners = byte_owners(prof_);
        for (const auto& [k, v] : it->items()) {
            std::string at = "other_bytes." + printable(k);
            bool digits = !k.empty() && k.size() <= 3 && std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; });
            // At most three digits keep stoul within range. A key that is no number is given the
            // file size as offset, which the next test refuses with the same message.
            std::size_t offset = digits ? std::stoul(k) : config_file_size;
            if (offset >= config_file_size) {
                error(at + ": not a byte offset of the file (\"0\"..\"369\")");
                continue;
            }
            auto n = number(v, 255);
            if (!n) {
                error(at + " (" + byte_name(prof_, offset) + "): " + shown(v) + " is not a byte value 0..255");
                continue;
            }
            auto b = static_cast<std::uint8_t>(*n);
            const byte_owner& o = owners[offset];
            // A field keeps its say over its own bits. For a byte used as one bit, 2 agrees with a
            // stored 1, as both are nonzero; with bits 7Fh, 99h agrees with 19h because the top
            // bit is not compared.
            bool agrees = o.as_bit ? (b != 0) == (s_[offset] != 0) : (b & o.bits) == (s_[offset] & o.bits);
            if (!agrees) {
                error(at + ": " + std::to_string(b) + " disagrees with " + owner_of(offset) +
                      ", which owns that byte" + (o.as_bit ? "'s bit" : o.bits == 0xFF ? "" : "'s bits") +
                      ": change the field there, or delete this entry");
                continue;
            }
            // The whole byte is written, so bits outside the owner's mask and array values other
            // than 0 and 1 come through.
            s_[offset] = b;
        }
    }

    // The arrays are a view of what the fields and other_bytes give, as the bit editor would show
    // them: an edited address makes them stale, which must not stop the import.
    void read_decoder_arrays(const json& j) {
        auto it = j.find("decoder_arrays");
        if (it == j.end()) return;
        if (!it->is_object()) return error("decoder_arrays: an object with array1, array2 and array3");
        std::string stale;
        for (const auto& [k, v] : it->items()) {
            int arr = k == "array1" ? 1 : k == "array2" ? 2 : k == "array3" ? 3 : 0;
            std::string at = "decoder_arrays." + printable(k);
            if (arr == 0) {
                error(at + ": not a member (array1, array2, array3)");
                continue;
            }
            std::string t = v.is_string() ? v.get<std::string>() : "";
            // The length is tested before the loop below indexes the text by bit number.
            if (t.size() != static_cast<std::size_t>(pcf_array_bits) || t.find_first_not_of("01") != std::string::npos) {
                error(at + ": " + shown(v) + " is not " + std::to_string(pcf_array_bits) + " bits, each 0 or 1");
                continue;
            }
            for (int bit = 0; bit < pcf_array_bits; ++bit) {
                std::size_t offset = array_byte(arr, bit);
                if (t[static_cast<std::size_t>(bit)] != (s_[offset] != 0 ? '1' : '0'))
                    stale += (stale.empty() ? "" : ", ") + k + " bit " + std::to_string(bit) + " (" + owner_of(offset) + ")";
            }
        }
        // A note and not a warning, so an edited address does not fail a strict import just
        // because the arrays were left as exported.
        if (!stale.empty())
            report_.notes.push_back("decoder_arrays differs from what the fields and other_bytes give in " + stale +
                                    "; it only shows the arrays, which are written from the fields (a bit of no "
                                    "field is set in other_bytes)");
    }

    // The rules F1, F3 and --write-file apply, on what the import wrote.
    void design_rules() {
        // Works on copies: the bytes are decoded into a configuration and encoded again into
        // buffers that are thrown away. Findings here are warnings, and s_ stays as it is.
        PagerConfig cfg = prof_.defaults;
        image img{};
        std::array<pcf_array, 3> arr{};
        // s_ always holds a whole file, so the split cannot fail.
        (void)config_file_stores(s_, {img, arr[0], arr[1], arr[2]});
        conv_databufin(prof_, cfg, {img, arr[0], arr[1], arr[2]});
        image out{};
        pcf_array w1{}, w2{}, w3{};
        // Just the result code matters: it tells whether the encoder would accept this
        // configuration when the pager is written.
        encode_result code = conv_databufout(prof_, cfg, arr[2], {out, w1, w2, w3});
        if (code != encode_result::done)
            warning(encoder_problem(prof_, code));
        if (cfg.address[0].msgtype == 1) warning("address[0].msgtype (address 1 message type): " + message_text(prof_, msgno::private_only));
        unsigned total = 0;
        for (std::size_t b = 0; b < 12; ++b) {
            const Structpbox& box = cfg.pubbox[b];
            unsigned len = dpda_subadr(box.length.data(), 2);
            if (box.active != 1) continue;
            // Adds up the active drops wherever they stand, so for a profile that counts to the
            // first inactive drop this total can be higher than the one the check uses.
            total += len;
            std::string drop = "pubbox[" + std::to_string(b) + "] (mail drop " + std::to_string(b + 1) + ")";
            if (len == 0) warning(drop + ": ACTIVE with length 00 (" + message_text(prof_, msgno::zero_length) + ")");
            // Four drops belong to one address, starting with the second: drop index 5 gives
            // address[2], which the message calls address 3. The first address owns none.
            const Structaddr& owner = cfg.address[1 + b / 4];
            if (owner.msgtype != 1 || owner.pnenable != 1)
                warning(drop + ": ACTIVE, but address " + std::to_string(2 + b / 4) + " is not PUBLIC and ACTIVE (" +
                        message_text(prof_, msgno::not_public_active) + ")");
        }
        // The verdict comes from the same function that F1 and F3 call; the total above is for the
        // message. There is no cursor here, so 0 stands in for submode.
        if (chk_pboxlength(prof_, cfg, 0) == 0)
            warning("mail drops: they fail the check before a write or a save (the active lengths add up to " +
                    std::to_string(total) + "; at most 100" +
                    (prof_.drop_check_to_first_inactive ? ", counted up to the first inactive drop, and mail drop 1 not 00)"
                                                        : ")"));
    }
};

}  // namespace

// A fresh importer for each call, so nothing carries over from one file to the next. Without
// strict, a report can hold both bytes and warnings.
import_report import_json(const VariantProfile& prof, std::string_view text, bool strict) {
    return importer(prof, strict).run(text);
}

}  // namespace pgm
