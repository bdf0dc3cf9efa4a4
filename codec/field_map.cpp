// The map follows the encoder's layout byte by byte; what the encoder derives rather than copies
// (slots, the drop list and count, the enable mask, the AAh mark, array 3's fixed bits) belongs to
// no field and is recomputed from the fields.
#include "codec/field_map.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "codec/address.h"
#include "profiles/message_text.h"

namespace pgm {

namespace {

const page2_field* page_field(const VariantProfile& p, fld which) {
    for (const auto& f : p.page2_fields)
        if (f.field == which) return &f;
    return nullptr;
}

std::vector<choice_row> table_rows(text_table t, int byte_offset = 0) {
    std::vector<choice_row> rows;
    for (std::size_t v = 0; v < t.size(); ++v)
        rows.push_back({static_cast<std::uint8_t>(v + static_cast<std::size_t>(byte_offset)), trimmed(t[v])});
    return rows;
}

// The rows of a page-2 choice, each with the byte the encoder writes for it.
std::vector<choice_row> page2_rows(const VariantProfile& p, const page2_field& f) {
    const image_layout& lay = p.layout;
    std::vector<choice_row> rows;
    if (f.how == show::plus2) {
        for (int v = 0; v <= f.last; ++v)
            rows.push_back({static_cast<std::uint8_t>(v + 2), std::to_string(v + 2)});
        return rows;
    }
    if (f.field == fld::recalltime) {
        for (std::size_t v = 0; v < f.table.size(); ++v) {
            std::size_t seconds = lay.recall_off_value ? v * 30 : (v + 1) * 30;
            rows.push_back({static_cast<std::uint8_t>(seconds), trimmed(f.table[v])});
        }
        return rows;
    }
    return table_rows(f.table, f.field == fld::alerttime ? lay.alerttime_offset : 0);
}

struct page2_choice {
    fld field;
    const char* key;
    const char* name;
    std::size_t at;
};

// In the order of the configuration record; the display types come between recall time and
// language, as in the JSON.
constexpr page2_choice page2_choices[] = {
    {fld::subact, "subact", "sub active", 76},
    {fld::alerttime, "alerttime", "alert time", 71},
    {fld::contrast, "contrast", "lcd contrast", 72},
    {fld::dispformat, "dispformat", "display format", 66},
    {fld::dateformat, "dateformat", "date format", 73},
    {fld::wri_format, "wri_format", "write format", 67},
    {fld::repeatalt, "repeatalt", "repeat alert", 70},
    {fld::range, "range", "range indicator", 68},
    {fld::baudrate, "baudrate", "baud rate", array_byte(3, 7)},
    {fld::numchar, "numchar", "num char", 241},
    {fld::testaddract, "testaddract", "testaddr active", 242},
    {fld::recallact, "recallact", "recall active", 244},
    {fld::recalltime, "recalltime", "recall time", 243},
    {fld::call, "", "", 224},
    {fld::language, "language", "language", 64},
    {fld::rangehold, "rangehold", "range hold-time", 244},
    {fld::alert, "alert", "unread reminder", 74},
};

field_def def(field_group g, int index, std::string key, std::string name, field_kind k, std::size_t at) {
    field_def f;
    f.group = g;
    f.index = index;
    f.key = std::move(key);
    f.name = std::move(name);
    f.kind = k;
    f.at = at;
    return f;
}

std::vector<field_def> build_map(const VariantProfile& p) {
    const image_layout& lay = p.layout;
    std::vector<field_def> m;
    auto n1 = [](std::size_t i) { return std::to_string(i + 1); };
    for (std::size_t i = 0; i < 4; ++i) {
        int arr = i < 2 ? 1 : 2;
        int first = i % 2 == 0 ? 1 : 20;
        field_def pn = def(field_group::address, static_cast<int>(i), "pn", "address " + n1(i), field_kind::address,
                     array_byte(arr, first));
        pn.frame_at = array_byte(3, i < 2 ? 0 : 3);
        m.push_back(pn);
        field_def type = def(field_group::address, static_cast<int>(i), "msgtype", "address " + n1(i) + " message type",
                       field_kind::flag, 77);
        type.bit = static_cast<std::uint8_t>(i);
        type.rows = table_rows(p.text_msgtype);
        m.push_back(type);
        // The decoder keeps a switched-off flag: 0 is ACTIVE.
        field_def on = def(field_group::address, static_cast<int>(i), "pnenable", "address " + n1(i) + " active",
                     field_kind::choice, array_byte(arr, first - 1));
        on.rows = {{0, trimmed(p.text_pnenable[1])}, {1, trimmed(p.text_pnenable[0])}};
        m.push_back(on);
    }
    for (std::size_t j = 0; j < 12; ++j) {
        std::string drop = "mail drop " + n1(j);
        field_def title = def(field_group::pubbox, static_cast<int>(j), "title", drop + " title", field_kind::hex_text,
                        103 + 9 * j);
        title.count = lay.title_bytes;
        title.as_chars = p.titles_as_chars;
        title.with_text = true;
        m.push_back(title);
        m.push_back(def(field_group::pubbox, static_cast<int>(j), "length", drop + " length", field_kind::length,
                     79 + 2 * j));
        field_def active = def(field_group::pubbox, static_cast<int>(j), "active", drop + " active", field_kind::flag,
                         79 + 2 * j);
        active.bit = 7;
        active.rows = table_rows(p.text_boxactive);
        m.push_back(active);
    }
    auto hex = [&](const char* key, const char* name, std::size_t at, std::size_t count, bool text) {
        field_def f = def(field_group::top, 0, key, name, field_kind::hex_text, at);
        f.count = count;
        f.as_chars = text && p.titles_as_chars;
        f.with_text = text;
        m.push_back(f);
    };
    hex("hellomsg1", "hello message line 1", 0, lay.hello1_bytes, true);
    hex("hellomsg2", "hello message line 2", lay.hello1_bytes, lay.hello2_bytes, true);
    hex("progena", "radio prog enable", 40, 12, false);
    hex("progdis", "radio prog disable", 52, 12, false);
    m.push_back(def(field_group::top, 0, "subadr", "sub address", field_kind::digits3, 69));
    for (const auto& c : page2_choices) {
        if (c.field == fld::call) {
            const page2_field* f = page_field(p, fld::call);
            if (f == nullptr) f = page_field(p, fld::call_grid);
            if (f == nullptr || lay.fixed_display_bytes) continue;
            for (std::size_t i = 0; i < 16; ++i) {
                std::string key = "call" + n1(i / 4) + static_cast<char>('a' + i % 4);
                std::string name = "address " + n1(i / 4) + " disp type " + static_cast<char>('A' + i % 4);
                field_def d = def(field_group::top, 0, key, name, field_kind::choice, 224 + i);
                d.rows = table_rows(f->table);
                m.push_back(d);
            }
            continue;
        }
        const page2_field* f = page_field(p, c.field);
        if (f == nullptr) continue;
        field_def d = def(field_group::top, 0, c.key, c.name, field_kind::choice, c.at);
        d.rows = page2_rows(p, *f);
        m.push_back(d);
    }
    return m;
}

std::array<byte_owner, config_file_size> owners_of_fields(const std::vector<field_def>& fields) {
    std::array<byte_owner, config_file_size> own{};
    for (const auto& f : fields) {
        switch (f.kind) {
        case field_kind::hex_text:
            for (std::size_t i = 0; i < f.count; ++i) own[f.at + i].bits = 0xFF;
            break;
        case field_kind::address:
            for (std::size_t k = 0; k < 18; ++k) own[f.at + k] = {0xFF, true};
            for (std::size_t k = 0; k < 3; ++k) own[f.frame_at + k] = {0xFF, true};
            break;
        case field_kind::choice:
        case field_kind::digits3: own[f.at].bits = 0xFF; break;
        case field_kind::flag: own[f.at].bits |= static_cast<std::uint8_t>(1U << f.bit); break;
        case field_kind::length: own[f.at].bits |= 0x7F; break;
        }
    }
    return own;
}

// A profile's fields and the owners of its bytes, made on first use and kept for the run.
struct profile_map {
    std::vector<field_def> fields;
    std::array<byte_owner, config_file_size> owners;
};

const profile_map& map_of(const VariantProfile& prof) {
    static std::mutex guard;
    static std::map<const VariantProfile*, profile_map> maps;
    std::lock_guard lock(guard);
    auto it = maps.find(&prof);
    if (it == maps.end()) {
        std::vector<field_def> fields = build_map(prof);
        auto owners = owners_of_fields(fields);
        it = maps.emplace(&prof, profile_map{std::move(fields), owners}).first;
    }
    return it->second;
}

const std::array<byte_owner, config_file_size>& owners_of(const VariantProfile& prof) { return map_of(prof).owners; }

}  // namespace

const std::vector<field_def>& field_map(const VariantProfile& prof) { return map_of(prof).fields; }

std::array<byte_owner, config_file_size> byte_owners(const VariantProfile& prof) { return owners_of(prof); }

stored_bytes canonical_bytes(const VariantProfile& prof, const stored_bytes& s) {
    const auto& own = owners_of(prof);
    stored_bytes c{};
    for (std::size_t i = 0; i < config_file_size; ++i) {
        if (own[i].as_bit)
            c[i] = s[i] != 0 ? 1 : 0;
        else
            c[i] = static_cast<std::uint8_t>(s[i] & own[i].bits);
    }
    // What the encoder derives from the fields now in c.
    std::uint8_t mask = 0;
    const std::size_t enable_at[4] = {array_byte(1, 0), array_byte(1, 19), array_byte(2, 0), array_byte(2, 19)};
    for (int i = 0; i < 4; ++i)
        if (c[enable_at[i]] == 0) mask = static_cast<std::uint8_t>(mask | (1U << i));
    c[78] = mask;
    std::uint8_t scallno = 65, posi = 211, drop_endno = 0;
    for (std::size_t j = 0; j < 12; ++j) {
        std::uint8_t v = c[79 + 2 * j];
        bool active = (v & 0x80) != 0;
        c[80 + 2 * j] = active ? scallno : 0;
        if (active) {
            scallno = static_cast<std::uint8_t>(scallno + (v & 0x7F));
            c[posi++] = static_cast<std::uint8_t>(j);
            ++drop_endno;
        }
    }
    if (drop_endno == 0) c[211] = 0xFF;
    c[223] = drop_endno;
    if (prof.layout.fixed_display_bytes) {
        for (std::size_t i = 224; i < 240; ++i) c[i] = 1;
        c[241] = 1;
    }
    c[240] = 0xAA;
    // Array 3 as a save writes it: the fixed bits after the encoder, the receive-time code from
    // the baud rate.
    c[array_byte(3, 6)] = 1;
    c[array_byte(3, 8)] = 1;
    c[array_byte(3, 9)] = 1;
    c[array_byte(3, 10)] = c[array_byte(3, 7)] != 0 ? 1 : 0;
    c[array_byte(3, 37)] = 1;
    return c;
}

std::uint32_t address_value(const field_def& f, const stored_bytes& s) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (s[f.frame_at + i] != 0) v |= 1U << i;
    for (std::size_t k = 0; k < 18; ++k)
        if (s[f.at + k] != 0) v |= 1U << (20 - k);
    return v;
}

const choice_row* row_of(const field_def& f, std::uint8_t byte) {
    for (const auto& r : f.rows)
        if (r.byte == byte) return &r;
    return nullptr;
}

namespace {

std::string hex2(std::uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", b);
    return t;
}

std::string not_a_page_value(unsigned v) { return std::to_string(v) + " (not a page value)"; }

std::string quoted_chars(const stored_bytes& s, std::size_t at, std::size_t n) {
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = s[at + i];
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char t[8];
            std::snprintf(t, sizeof t, "\\x%02X", b);
            out += t;
        }
    }
    return out + "\"";
}

}  // namespace

std::string field_text(const field_def& f, const stored_bytes& s) {
    std::uint8_t b = s[f.at];
    switch (f.kind) {
    case field_kind::hex_text: {
        if (f.as_chars) return quoted_chars(s, f.at, f.count);
        std::string out;
        for (std::size_t i = 0; i < f.count; ++i) out += hex2(s[f.at + i]).substr(2);
        return out;
    }
    case field_kind::address: {
        char t[8];
        int_to_asc(address_value(f, s), t);
        return std::string(t, 7);
    }
    case field_kind::choice: {
        const choice_row* r = row_of(f, b);
        return r != nullptr ? r->text : not_a_page_value(b);
    }
    case field_kind::flag: return f.rows[(b >> f.bit) & 1U].text;
    case field_kind::length: {
        unsigned v = b & 0x7FU;
        if (v > 99) return not_a_page_value(v);
        return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    }
    case field_kind::digits3: {
        char t[8];
        std::snprintf(t, sizeof t, "%03u", static_cast<unsigned>(b));
        return t;
    }
    }
    return {};
}

std::string byte_name(const VariantProfile& prof, std::size_t at) {
    auto n1 = [](std::size_t i) { return std::to_string(i + 1); };
    if (at >= 256) {
        std::size_t a = (at - 256) / 38, bit = (at - 256) % 38;
        return "decoder array " + n1(a) + " bit " + std::to_string(bit);
    }
    if (at >= 80 && at <= 102 && at % 2 == 0) return "mail drop " + n1((at - 80) / 2) + " start slot";
    if (at >= 211 && at <= 222) return "active mail drop list entry " + n1(at - 211);
    if (at == 223) return "number of active mail drops";
    if (at == 78) return "address enable mask";
    if (at == 77) return "message type byte, bits 4..7";
    if (at == 240) return "image byte 240 (AAh mark)";
    if (prof.layout.fixed_display_bytes && ((at >= 224 && at < 240) || at == 241))
        return "image byte " + std::to_string(at) + " (fixed 1)";
    if (at == 70 && page_field(prof, fld::repeatalt) == nullptr) return "image byte 70 (repeat alert, not on the pages)";
    return "image byte " + std::to_string(at);
}

namespace {

bool field_differs(const field_def& f, const stored_bytes& a, const stored_bytes& b) {
    switch (f.kind) {
    case field_kind::hex_text: return !std::equal(a.begin() + f.at, a.begin() + f.at + f.count, b.begin() + f.at);
    case field_kind::address: return address_value(f, a) != address_value(f, b);
    case field_kind::choice:
    case field_kind::digits3: return a[f.at] != b[f.at];
    case field_kind::flag: return ((a[f.at] ^ b[f.at]) >> f.bit & 1U) != 0;
    case field_kind::length: return ((a[f.at] ^ b[f.at]) & 0x7F) != 0;
    }
    return false;
}

// The array bits behind an address that differ: " (decoder array 2 bits 17, 18)".
std::string address_bits(const field_def& f, const stored_bytes& a, const stored_bytes& b) {
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < 18; ++k) at.push_back(f.at + k);
    for (std::size_t k = 0; k < 3; ++k) at.push_back(f.frame_at + k);
    std::array<std::vector<std::size_t>, 4> bits;  // by array number 1..3
    for (std::size_t i : at)
        if ((a[i] != 0) != (b[i] != 0)) bits[(i - 256) / 38 + 1].push_back((i - 256) % 38);
    std::string text;
    for (std::size_t arr = 1; arr <= 3; ++arr) {
        if (bits[arr].empty()) continue;
        if (!text.empty()) text += "; ";
        text += "decoder array " + std::to_string(arr) + (bits[arr].size() == 1 ? " bit " : " bits ");
        for (std::size_t n = 0; n < bits[arr].size(); ++n) text += (n == 0 ? "" : ", ") + std::to_string(bits[arr][n]);
    }
    return text.empty() ? "" : " (" + text + ")";
}

std::string other_text(std::size_t at, std::uint8_t v) {
    if (at >= 256) return v <= 1 ? std::to_string(v) : "1 (byte " + hex2(v) + ")";
    return hex2(v);
}

}  // namespace

std::vector<difference> compare_stored(const VariantProfile& prof, const stored_bytes& a, const stored_bytes& b,
                                       std::size_t image_bytes) {
    const auto& own = owners_of(prof);
    auto compared = [image_bytes](std::size_t at) { return at >= 256 || at < image_bytes; };
    std::vector<difference> out;
    for (const auto& f : field_map(prof)) {
        if (!compared(f.at) || !field_differs(f, a, b)) continue;
        std::string what = f.name;
        std::string va = field_text(f, a), vb = field_text(f, b);
        if (f.kind == field_kind::address) vb += address_bits(f, a, b);
        out.push_back({what, va, vb});
    }
    stored_bytes ca = canonical_bytes(prof, a), cb = canonical_bytes(prof, b);
    for (std::size_t i = 0; i < config_file_size; ++i) {
        if (!compared(i) || a[i] == b[i]) continue;
        if (own[i].as_bit) {
            // The bit itself is the field's; a byte other than 0 and 1 is listed here.
            if ((a[i] > 1 || b[i] > 1) && (a[i] != 0) == (b[i] != 0))
                out.push_back({byte_name(prof, i), other_text(i, a[i]), other_text(i, b[i])});
            continue;
        }
        auto free_bits = static_cast<std::uint8_t>(~own[i].bits);
        if (((a[i] ^ b[i]) & free_bits) == 0) continue;
        // Both as a save of their own fields would write them: the fields listed above explain it.
        if (((a[i] ^ ca[i]) & free_bits) == 0 && ((b[i] ^ cb[i]) & free_bits) == 0) continue;
        out.push_back({byte_name(prof, i), other_text(i, a[i] & free_bits), other_text(i, b[i] & free_bits)});
    }
    return out;
}

unsigned oddities(const VariantProfile& prof, const stored_bytes& s) {
    unsigned n = 0;
    for (const auto& f : field_map(prof)) {
        if (f.kind == field_kind::choice && row_of(f, s[f.at]) == nullptr) ++n;
        if (f.kind == field_kind::length && (s[f.at] & 0x7F) > 99) ++n;
    }
    return n;
}

}  // namespace pgm
