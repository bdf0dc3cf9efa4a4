// The map follows the encoder's layout byte by byte; what the encoder derives rather than copies
// (slots, the drop list and count, the enable mask, the AAh mark, array 3's fixed bits) belongs to
// no field and is recomputed from the fields.
#include "codec/field_map.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "codec/address.h"
#include "codec/digits.h"
#include "codec/encoder.h"
#include "model/array_map.h"
#include "model/image_map.h"
#include "profiles/message_text.h"

namespace pgm {

namespace im = image_map;

namespace {

// Finds a field among the profile's page-2 fields and points into the profile itself. Null means
// the program's pages do not have the field; build_map and call_fields then leave it out of the
// map, and byte_name words its byte differently.
const page2_field* page_field(const VariantProfile& p, fld which) {
    for (const auto& f : p.page2_fields)
        if (f.field == which) return &f;
    return nullptr;
}

// A row's byte is its index plus the offset: with an offset of 1, row 0 stands for byte 1. The
// offset must be the one the encoder adds, or stored bytes would be matched to the wrong rows.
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
    // The encoder stores the range hold value plus 2, so the rows start at byte 2. `last` is
    // inclusive: a last of 3 gives the four rows "2" to "5".
    if (f.how == show::plus2) {
        for (int v = 0; v <= f.last; ++v)
            rows.push_back({static_cast<std::uint8_t>(v + 2), std::to_string(v + 2)});
        return rows;
    }
    if (f.field == fld::recalltime) {
        for (std::size_t v = 0; v < f.table.size(); ++v) {
            // Must stay in step with display_and_recall in the encoder. With recall_off_value set,
            // row 0 is byte 0 and row 2 is byte 60; without it, row 0 is byte 30 and row 2 is byte
            // 90.
            std::size_t seconds = lay.recall_off_value ? v * 30 : (v + 1) * 30;
            rows.push_back({static_cast<std::uint8_t>(seconds), trimmed(f.table[v])});
        }
        return rows;
    }
    return table_rows(f.table, f.field == fld::alerttime ? lay.alerttime_offset : 0);
}

// Ties a page-2 field to its JSON key, its readable name and its offset in the stored bytes. The
// offset may lie in the image or, as for the baud rate, in decoder array 3. The entry for `call`
// only marks the place where call_fields adds its own definitions.
struct page2_choice {
    fld field;
    const char* key;
    const char* name;
    std::size_t at;
};

// In the order of the configuration record; the display types come between recall time and
// language, as in the JSON.
constexpr page2_choice page2_choices[] = {
    {fld::subact, "subact", "sub active", im::subact.at},
    {fld::alerttime, "alerttime", "alert time", im::alerttime.at},
    {fld::contrast, "contrast", "lcd contrast", im::contrast.at},
    {fld::dispformat, "dispformat", "display format", im::dispformat.at},
    {fld::dateformat, "dateformat", "date format", im::dateformat.at},
    {fld::wri_format, "wri_format", "write format", im::wri_format.at},
    {fld::repeatalt, "repeatalt", "repeat alert", im::repeatalt.at},
    {fld::range, "range", "range indicator", im::range.at},
    {fld::baudrate, "baudrate", "baud rate", array_byte(3, array_map::baudrate)},
    {fld::numchar, "numchar", "num char", im::numchar.at},
    {fld::testaddract, "testaddract", "testaddr active", im::testaddract.at},
    {fld::recallact, "recallact", "recall active", im::recallact.at},
    {fld::recalltime, "recalltime", "recall time", im::recalltime.at},
    {fld::call, "", "", im::call.at},
    {fld::language, "language", "language", im::language.at},
    {fld::rangehold, "rangehold", "range hold-time", im::rangehold.at},
    {fld::alert, "alert", "unread reminder", im::alert.at},
};

// Fills the members that fields of every kind need. The caller sets those that belong to one kind
// (count, bit, frame_at, rows); left alone they keep their defaults, such as a count of 1.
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

// Indexes count from 0 while names and keys count from 1, so index 0 reads "1".
std::string n1(std::size_t i) { return std::to_string(i + 1); }

// Each address: its bits in the decoder arrays, its message type bit, its switched-off flag.
void address_fields(const VariantProfile& p, std::vector<field_def>& m) {
    for (std::size_t i = 0; i < 4; ++i) {
        const array_map::address_at& at = array_map::addresses[i];
        field_def pn = def(field_group::address, static_cast<int>(i), "pn", "address " + n1(i), field_kind::address,
                     array_byte(at.array, at.first));
        // The frame bits lie in array 3 and are shared by the two addresses of a pair, so a change
        // in them shows up in both addresses.
        pn.frame_at = array_byte(3, at.frame);
        m.push_back(pn);
        field_def type = def(field_group::address, static_cast<int>(i), "msgtype", "address " + n1(i) + " message type",
                       field_kind::flag, im::msgtype.at);
        type.bit = static_cast<std::uint8_t>(i);
        type.rows = table_rows(p.text_msgtype);
        m.push_back(type);
        // The decoder keeps a switched-off flag: 0 is ACTIVE.
        field_def on = def(field_group::address, static_cast<int>(i), "pnenable", "address " + n1(i) + " active",
                     field_kind::choice, array_byte(at.array, at.off));
        // The texts are swapped because the stored flag has the opposite sense of pnenable: the
        // encoder writes 1 when pnenable is 0. As a choice the field covers the whole byte, so a
        // stored 2 has no row and is reported as such.
        on.rows = {{0, trimmed(p.text_pnenable[1])}, {1, trimmed(p.text_pnenable[0])}};
        m.push_back(on);
    }
}

void mail_drop_fields(const VariantProfile& p, std::vector<field_def>& m) {
    for (std::size_t j = 0; j < 12; ++j) {
        std::string drop = "mail drop " + n1(j);
        field_def title = def(field_group::pubbox, static_cast<int>(j), "title", drop + " title", field_kind::hex_text,
                        im::pbox_title[j]);
        // The title's length comes from the profile's layout, the same number the encoder passes
        // to hex_pairs.
        title.count = p.layout.title_bytes;
        title.as_chars = p.titles_as_chars;
        title.with_text = true;
        m.push_back(title);
        m.push_back(def(field_group::pubbox, static_cast<int>(j), "length", drop + " length", field_kind::length,
                     im::pbox_length[j]));
        field_def active = def(field_group::pubbox, static_cast<int>(j), "active", drop + " active", field_kind::flag,
                         im::pbox_length[j]);
        // The active flag shares its byte with the length, which takes the low 7 bits. A byte of
        // 0x85 is an active drop of length 5.
        active.bit = 7;
        active.rows = table_rows(p.text_boxactive);
        m.push_back(active);
    }
}

// The hello lines, the radio programming codes and the sub address.
void text_fields(const VariantProfile& p, std::vector<field_def>& m) {
    const image_layout& lay = p.layout;
    // `text` separates the hello lines from the programming codes: the codes are shown as hex
    // digits for any profile, the hello lines as characters when the profile shows titles that
    // way.
    auto hex = [&](const char* key, const char* name, std::size_t at, std::size_t count, bool text) {
        field_def f = def(field_group::top, 0, key, name, field_kind::hex_text, at);
        f.count = count;
        f.as_chars = text && p.titles_as_chars;
        f.with_text = text;
        m.push_back(f);
    };
    hex("hellomsg1", "hello message line 1", im::hellomsg.at, lay.hello1_bytes, true);
    hex("hellomsg2", "hello message line 2", im::hellomsg.at + lay.hello1_bytes, lay.hello2_bytes, true);
    hex("progena", "radio prog enable", im::progena.at, im::progena.size, false);
    hex("progdis", "radio prog disable", im::progdis.at, im::progdis.size, false);
    m.push_back(def(field_group::top, 0, "subadr", "sub address", field_kind::digits3, im::subadr.at));
}

// The sixteen display-type flags, when the program's pages have them and its image carries them.
void call_fields(const VariantProfile& p, std::vector<field_def>& m) {
    const page2_field* f = page_field(p, fld::call);
    if (f == nullptr) f = page_field(p, fld::call_grid);
    // With fixed_display_bytes the encoder writes 1 to these bytes whatever the configuration
    // says. They hold no setting, so they get no field, and canonical_bytes fills them in.
    if (f == nullptr || p.layout.fixed_display_bytes) return;
    for (std::size_t i = 0; i < im::call.size; ++i) {
        // Four types for each address: i = 5 gives 5 / 4 = 1 and 5 % 4 = 1, hence the key "call2b"
        // and the name "address 2 disp type B".
        std::string key = "call" + n1(i / 4) + static_cast<char>('a' + i % 4);
        std::string name = "address " + n1(i / 4) + " disp type " + static_cast<char>('A' + i % 4);
        field_def d = def(field_group::top, 0, key, name, field_kind::choice, im::call.at + i);
        d.rows = table_rows(f->table);
        m.push_back(d);
    }
}

// The order in which fields are added here is also the order in which compare_stored lists their
// differences.
std::vector<field_def> build_map(const VariantProfile& p) {
    std::vector<field_def> m;
    address_fields(p, m);
    mail_drop_fields(p, m);
    text_fields(p, m);
    for (const auto& c : page2_choices) {
        if (c.field == fld::call) {
            call_fields(p, m);
            continue;
        }
        const page2_field* f = page_field(p, c.field);
        // A field missing from the pages gets no definition, so unless another field covers its
        // byte, the byte has no owner and is compared in the second pass of compare_stored.
        if (f == nullptr) continue;
        field_def d = def(field_group::top, 0, c.key, c.name, field_kind::choice, c.at);
        d.rows = page2_rows(p, *f);
        m.push_back(d);
    }
    return m;
}

// Every byte starts with no owned bits, and each field then claims its own. Flags and lengths are
// joined with "or" because they share bytes: a drop's length (0x7F) and its active bit (0x80) add
// up to 0xFF, and the four message type flags to 0x0F. The frame bits of a pair are claimed twice
// with the same value.
std::array<byte_owner, config_file_size> owners_of_fields(const std::vector<field_def>& fields) {
    std::array<byte_owner, config_file_size> own{};
    for (const auto& f : fields) {
        switch (f.kind) {
        case field_kind::hex_text:
            for (std::size_t i = 0; i < f.count; ++i) own[f.at + i].bits = 0xFF;
            break;
        case field_kind::address:
            for (std::size_t k = 0; k < address_bits; ++k) own[f.at + k] = {0xFF, true};
            for (std::size_t k = 0; k < frame_bits; ++k) own[f.frame_at + k] = {0xFF, true};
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
    // The owners are worked out from these fields, so the two must be built from the same list, as
    // map_of does.
    std::vector<field_def> fields;
    std::array<byte_owner, config_file_size> owners;
};

// The key is the address of the profile, not its contents: a profile must stay in place and
// unchanged once it has been used here, or its old map would be returned. The lock covers the
// lookup and the insertion. The returned reference outlives the lock because a std::map does not
// move its entries when others are added, and an entry is not changed after it is made.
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

// The reference points into the kept map, so callers may hold on to it and to the fields in it.
const std::vector<field_def>& field_map(const VariantProfile& prof) { return map_of(prof).fields; }

// Returns a copy; code in this file uses owners_of to avoid copying the array.
std::array<byte_owner, config_file_size> byte_owners(const VariantProfile& prof) { return owners_of(prof); }

// Works in two steps. First it keeps the bits that fields own and clears the rest; then it
// computes the derived bytes from the result, not from the input. Stale slots, lists or masks in
// `s` therefore have no influence on the outcome.
stored_bytes canonical_bytes(const VariantProfile& prof, const stored_bytes& s) {
    const auto& own = owners_of(prof);
    stored_bytes c{};
    for (std::size_t i = 0; i < config_file_size; ++i) {
        // An address bit stored as 0x40 becomes 1. Elsewhere the mask drops what no field owns: a
        // message type byte of 0xF5 with owned bits 0x0F becomes 0x05.
        if (own[i].as_bit)
            c[i] = s[i] != 0 ? 1 : 0;
        else
            c[i] = static_cast<std::uint8_t>(s[i] & own[i].bits);
    }
    // What the encoder derives from the fields now in c.
    std::uint8_t mask = 0;
    // A switched-off flag of 0 means active, so its bit is set in the mask: addresses 1 and 3
    // active and the others off give 0x05.
    for (std::size_t i = 0; i < 4; ++i)
        if (c[array_byte(array_map::addresses[i].array, array_map::addresses[i].off)] == 0)
            mask = static_cast<std::uint8_t>(mask | (1U << i));
    c[im::pnenable.at] = mask;
    drop_lengths drops;
    for (std::size_t j = 0; j < 12; ++j) {
        std::uint8_t v = c[im::pbox_length[j]];
        drops.length[j] = static_cast<std::uint8_t>(v & 0x7F);
        drops.active[j] = (v & im::pbox_active) != 0;
    }
    // Needs all twelve lengths and active flags, since each start slot depends on the active drops
    // before it. With only drops 1 and 3 active and 5 and 3 slots long, they start at first_slot
    // and first_slot + 5, the list begins 0, 2 and the count is 2. The span ends with the image,
    // so the decoder arrays behind it stay untouched.
    assign_slots(std::span<std::uint8_t, image_size>(c.data(), image_size), drops);
    // The same constant 1 that display_and_recall writes. The display type bytes have no field in
    // such a profile, so the masking above has left them 0.
    if (prof.layout.fixed_display_bytes) {
        std::fill_n(c.begin() + static_cast<std::ptrdiff_t>(im::call.at), im::call.size, 1);
        c[im::numchar.at] = 1;
    }
    c[im::mark.at] = im::mark_value;
    // Array 3 as a save writes it: the fixed bits after the encoder, the receive-time code from
    // the baud rate.
    for (int bit : array_map::set_by_default) c[array_byte(3, bit)] = 1;
    // The encoder's code is 2 for baud rate 0 and 3 otherwise, binary 10 and 11: the high bit is 1
    // in both cases and the low bit follows the baud rate.
    c[array_byte(3, array_map::recestime_high)] = 1;
    c[array_byte(3, array_map::recestime_low)] = c[array_byte(3, array_map::baudrate)] != 0 ? 1 : 0;
    return c;
}

// Meant for fields of kind address; for other kinds frame_at is still 0 and would point at the
// start of the image.
std::uint32_t address_value(const field_def& f, const stored_bytes& s) {
    return joined_address(&s[f.at], &s[f.frame_at]);
}

// Searches by byte value because a row's position need not equal its byte, as with recall times in
// steps of 30. The result points into `f.rows` and is valid only as long as the field is.
const choice_row* row_of(const field_def& f, std::uint8_t byte) {
    for (const auto& r : f.rows)
        if (r.byte == byte) return &r;
    return nullptr;
}

namespace {

// Two digits even for small values: 10 gives "0x0A". field_text relies on the two-character prefix
// when it cuts it off.
std::string hex2(std::uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", b);
    return t;
}

std::string quoted_chars(const stored_bytes& s, std::size_t at, std::size_t n) {
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = s[at + i];
        // Quotes and backslashes are escaped so that a backslash stored in the text cannot be
        // confused with the start of a "\x07" written for an unprintable byte.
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

std::string not_a_page_value(unsigned v) { return std::to_string(v) + " (not a page value)"; }

// Turns the stored bytes of one field into text according to its kind. It accepts values the pages
// cannot show, so that a comparison can still name them.
std::string field_text(const field_def& f, const stored_bytes& s) {
    std::uint8_t b = s[f.at];
    switch (f.kind) {
    case field_kind::hex_text: {
        if (f.as_chars) return quoted_chars(s, f.at, f.count);
        std::string out;
        // Drops the "0x" of each byte, so the bytes 0x1A and 0x05 read "1A05".
        for (std::size_t i = 0; i < f.count; ++i) out += hex2(s[f.at + i]).substr(2);
        return out;
    }
    case field_kind::address: {
        char t[8];
        int_to_asc(address_value(f, s), t);
        // The length is given explicitly, so the text is exactly the seven digits and does not
        // depend on a terminator.
        return std::string(t, 7);
    }
    case field_kind::choice: {
        const choice_row* r = row_of(f, b);
        return r != nullptr ? r->text : not_a_page_value(b);
    }
    // The bit is used directly as an index, so a flag field must have at least two rows, the first
    // for 0 and the second for 1.
    case field_kind::flag: return f.rows[(b >> f.bit) & 1U].text;
    case field_kind::length: {
        unsigned v = b & 0x7FU;
        // Above 99 the tens place is no longer a digit: length_digits would turn 100 into ":0".
        // Such a length is shown as "100 (not a page value)" instead.
        if (v > 99) return not_a_page_value(v);
        const std::array<char, 2> t = length_digits(v);
        return {t.begin(), t.end()};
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
    if (at >= image_size) {
        // The arrays follow the image one after another. Offset image_size + pcf_array_bits + 4
        // gives a = 1 and bit = 4, which reads "decoder array 2 bit 4": arrays count from 1, bits
        // from 0.
        std::size_t a = (at - image_size) / pcf_array_bits, bit = (at - image_size) % pcf_array_bits;
        return "decoder array " + n1(a) + " bit " + std::to_string(bit);
    }
    std::string plain = "image byte " + std::to_string(at);
    if (im::scall.holds(at)) return "mail drop " + n1(im::scall.entry_of(at)) + " start slot";
    if (im::drop_list.holds(at)) return "active mail drop list entry " + n1(at - im::drop_list.at);
    if (at == im::drop_endno.at) return "number of active mail drops";
    if (at == im::pnenable.at) return "address enable mask";
    // Only the high half is named, because the four message type flags own bits 0..3.
    if (at == im::msgtype.at) return "message type byte, bits 4..7";
    if (at == im::mark.at) return plain + " (AAh mark)";
    // Without fixed_display_bytes these bytes carry configuration values, so the remark would not
    // hold.
    if (prof.layout.fixed_display_bytes && (im::call.holds(at) || at == im::numchar.at)) return plain + " (fixed 1)";
    if (at == im::repeatalt.at && page_field(prof, fld::repeatalt) == nullptr)
        return plain + " (repeat alert, not on the pages)";
    return plain;
}

namespace {

// Compares just what the field owns. Mail drop bytes 0x85 and 0x05 differ in the active flag but
// not in the length, so one difference is listed and not two.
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
std::string differing_bits(const field_def& f, const stored_bytes& a, const stored_bytes& b) {
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < address_bits; ++k) at.push_back(f.at + k);
    for (std::size_t k = 0; k < frame_bits; ++k) at.push_back(f.frame_at + k);
    // Indexed by array number, so entry 0 stays empty. An address can differ in its own array and
    // in the frame bits of array 3, which gives two groups parted by "; ".
    std::array<std::vector<std::size_t>, 4> bits;  // by array number 1..3
    for (std::size_t i : at)
        if ((a[i] != 0) != (b[i] != 0))
            bits[(i - image_size) / pcf_array_bits + 1].push_back((i - image_size) % pcf_array_bits);
    std::string text;
    for (std::size_t arr = 1; arr <= 3; ++arr) {
        if (bits[arr].empty()) continue;
        if (!text.empty()) text += "; ";
        text += "decoder array " + std::to_string(arr) + (bits[arr].size() == 1 ? " bit " : " bits ");
        for (std::size_t n = 0; n < bits[arr].size(); ++n) text += (n == 0 ? "" : ", ") + std::to_string(bits[arr][n]);
    }
    // With no differing bit the result is empty, so the caller can append it without a test.
    return text.empty() ? "" : " (" + text + ")";
}

// In the arrays a non-zero byte counts as 1, so a stored 2 is shown as "1 (byte 0x02)": the bit it
// stands for, then what is really there. Image bytes are shown in hex.
std::string other_text(std::size_t at, std::uint8_t v) {
    if (at >= image_size) return v <= 1 ? std::to_string(v) : "1 (byte " + hex2(v) + ")";
    return hex2(v);
}

}  // namespace

// Runs in two passes: first the fields by their meaning, then byte by byte over the bits that no
// field owns, so that a difference is not listed under both.
std::vector<difference> compare_stored(const VariantProfile& prof, const stored_bytes& a, const stored_bytes& b,
                                       std::size_t image_bytes) {
    const auto& own = owners_of(prof);
    // The limit applies to the image alone; the decoder arrays are compared whatever image_bytes
    // is.
    auto compared = [image_bytes](std::size_t at) { return at >= image_size || at < image_bytes; };
    std::vector<difference> out;
    for (const auto& f : field_map(prof)) {
        if (!compared(f.at) || !field_differs(f, a, b)) continue;
        std::string what = f.name;
        std::string va = field_text(f, a), vb = field_text(f, b);
        if (f.kind == field_kind::address) vb += differing_bits(f, a, b);
        out.push_back({what, va, vb});
    }
    // The canonical forms tell derived changes from real ones. If drop 1 grows from 5 to 6, the
    // start slot of an active drop 2 moves by one; when each side's slot agrees with its own
    // lengths, the length alone is listed. A slot that its own side's lengths do not explain is
    // listed too.
    stored_bytes ca = canonical_bytes(prof, a), cb = canonical_bytes(prof, b);
    for (std::size_t i = 0; i < config_file_size; ++i) {
        if (!compared(i) || a[i] == b[i]) continue;
        if (own[i].as_bit) {
            // The bit itself is the field's; a byte other than 0 and 1 is listed here.
            if ((a[i] > 1 || b[i] > 1) && (a[i] != 0) == (b[i] != 0))
                out.push_back({byte_name(prof, i), other_text(i, a[i]), other_text(i, b[i])});
            continue;
        }
        // For the message type byte, with owned bits 0x0F, this is 0xF0. A byte owned completely
        // has no free bits and is passed over by the next test.
        auto free_bits = static_cast<std::uint8_t>(~own[i].bits);
        if (((a[i] ^ b[i]) & free_bits) == 0) continue;
        // Both as a save of their own fields would write them: the fields listed above explain it.
        if (((a[i] ^ ca[i]) & free_bits) == 0 && ((b[i] ^ cb[i]) & free_bits) == 0) continue;
        // The owned bits are masked out of the shown values as well: 0x13 against 0x03 with free
        // bits 0xF0 reads "0x10" and "0x00".
        out.push_back({byte_name(prof, i), other_text(i, a[i] & free_bits), other_text(i, b[i] & free_bits)});
    }
    return out;
}

// Tests choices and lengths, the kinds for which field_text may answer "not a page value", and
// with the same limits. Hex text, flags and three-digit values have a text for any byte, so they
// do not count.
unsigned oddities(const VariantProfile& prof, const stored_bytes& s) {
    unsigned n = 0;
    for (const auto& f : field_map(prof)) {
        if (f.kind == field_kind::choice && row_of(f, s[f.at]) == nullptr) ++n;
        if (f.kind == field_kind::length && (s[f.at] & 0x7F) > 99) ++n;
    }
    return n;
}

}  // namespace pgm
