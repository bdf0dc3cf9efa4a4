// Which bytes and bits of the 370 stored bytes (the image, then decoder arrays 1, 2, 3) each field
// of a program's pages owns, what a save writes into the bytes no field owns, and the comparison
// of two sets of stored bytes field by field. Works on the bytes themselves, so nothing a file can
// hold is lost on the way: values outside their tables and bytes of no field included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/config_file_layout.h"
#include "profiles/variant_profile.h"

namespace pgm {

enum class field_kind : std::uint8_t {
    hex_text,  // `count` bytes from `at`, each two hex digits of the stored text
    address,   // 18 address bits from array byte `at` on, the pair's 3 frame bits from `frame_at`;
               // an array byte stands for 1 when it is not 0, as the decoder reads it
    choice,    // the whole byte at `at`, a row of `rows` or a value the page has no row for
    flag,      // bit `bit` of the byte at `at`, rows 0 and 1
    length,    // the low 7 bits of the byte at `at`: 0..99 as two digits, 100..127 beyond
    digits3,   // the byte at `at` as three decimal digits
};

enum class field_group : std::uint8_t { top, address, pubbox };

struct choice_row {
    std::uint8_t byte;
    std::string text;  // the page's row without its leading and trailing blanks
};

struct field_def {
    field_group group = field_group::top;
    int index = 0;     // the address (0..3) or the mail drop (0..11); 0 for top-level fields
    std::string key;   // the JSON member: "pn", "title", "baudrate", "call2b"
    std::string name;  // as a person reads it: "address 2", "mail drop 5 length", "baud rate"
    field_kind kind = field_kind::choice;
    std::size_t at = 0;
    std::size_t count = 1;         // hex_text: bytes
    std::uint8_t bit = 0;          // flag
    std::size_t frame_at = 0;      // address
    bool as_chars = false;         // hex_text: the page shows (and mprog types) characters
    bool with_text = false;        // hex_text: the JSON carries the characters as well
    std::vector<choice_row> rows;  // choice, flag
};

// The fields of the program's pages in page order: page 1, then page 2.
const std::vector<field_def>& field_map(const VariantProfile& prof);

// How a field owns a stored byte: `bits` set are the field's own; `as_bit` marks array bytes
// that carry one bit as zero or non-zero.
struct byte_owner {
    std::uint8_t bits = 0;
    bool as_bit = false;
};
std::array<byte_owner, config_file_size> byte_owners(const VariantProfile& prof);

// The bytes as a save of the fields they hold would write them: every bit that belongs to no field
// is what the encoder derives from the fields (start slots, the active drop list, the enable mask,
// the fixed bits of array 3) or 0, and array bytes of address bits are 0 or 1.
stored_bytes canonical_bytes(const VariantProfile& prof, const stored_bytes& s);

// The 21-bit address value of a field of kind address.
std::uint32_t address_value(const field_def& f, const stored_bytes& s);

// A field's value as the page shows it: "2004008", "05", "1200 bps", hex digits, or quoted
// characters with "\xNN" for bytes that are not printable; a byte the page has no row for as
// "40 (not a page value)".
std::string field_text(const field_def& f, const stored_bytes& s);

// "40 (not a page value)": a byte no row of its field's table shows.
std::string not_a_page_value(unsigned v);

// The byte's row, when the field has one for it.
const choice_row* row_of(const field_def& f, std::uint8_t byte);

// Name of a stored byte that belongs to no field, or of the bits of one that no field owns:
// "mail drop 3 start slot", "image byte 65", "decoder array 3 bit 30".
std::string byte_name(const VariantProfile& prof, std::size_t at);

struct difference {
    std::string what;  // field or byte name
    std::string a, b;  // values as shown
};

// Every field whose value differs, then every byte outside the fields whose difference does not
// simply follow from them (a start slot moved by a changed length is not listed again). Image bytes
// from `image_bytes` on are not compared (a program that reads back fewer bytes).
std::vector<difference> compare_stored(const VariantProfile& prof, const stored_bytes& a, const stored_bytes& b,
                                       std::size_t image_bytes = image_size);

// How many fields hold a value the program's pages have no row for: 0 for anything this program
// saved, and the measure of how well bytes written by another program fit this one.
unsigned oddities(const VariantProfile& prof, const stored_bytes& s);

}  // namespace pgm
