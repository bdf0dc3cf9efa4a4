// The --show printer: its text held against the pages each program really draws, its JSON read
// back with nlohmann-json, and its file decoding against a load through the program's F4.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "formats/config_json.h"
#include "formats/show.h"
#include "tests/harness.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// The three profiles that the per-program tests below loop over. Each loop puts the program name
// in a SCOPED_TRACE, so a failure tells which one it came from.
const VariantProfile* const deliverables[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};

// ---- helpers ----

std::vector<std::string> lines_of(std::string_view text) {
    // Blank lines inside the text are kept as empty strings, but a newline at the very end adds no
    // extra line: "a\n\nb\n" gives "a", "", "b". A last line without a newline is still returned,
    // because its end is then set to the text's size.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The lines after `heading` up to the next line that is a page heading.
std::vector<std::string> section(const std::string& text, std::string_view heading) {
    // Blank lines are dropped, so callers see just the printed lines and can index into them
    // without checking for length zero.
    std::vector<std::string> out;
    bool in = false;
    for (auto& l : lines_of(text)) {
        // Either heading switches the state: the wanted one turns collecting on, the other turns
        // it off. The heading line itself is never collected.
        if (l == "Page 1" || l == "Page 2") {
            in = l == heading;
            continue;
        }
        if (in && !l.empty()) out.push_back(l);
    }
    return out;
}

// Takes its argument by value because it is trimmed in place. Only blanks are removed; a string of
// nothing but blanks becomes empty.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Accepts 0x20 to 0x7E and the newline. A tab, a carriage return, 0x7F and everything from 0x80 up
// make it false; empty text passes.
bool only_printable_lines(std::string_view s) {
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (ch != '\n' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

// Two upper-case digits per byte, high half first, so {0x1B, 0x07} gives "1B07". This is the form
// in which titles and hello lines are held in PagerConfig here.
std::string hex_of(std::initializer_list<std::uint8_t> bytes) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// The width N is deduced from the field, so callers need not repeat it, and the whole array is
// replaced rather than just its first characters.
template <std::size_t N>
void set(chars<N>& field, std::string_view s) { field = text<N>(s); }

// A folder of files per test; names stay short because the program's file name line holds 42.
class show_files : public ::testing::Test {
protected:
    // Opened as binary so that a 0x0A among the bytes is stored unchanged. The stream is closed
    // when the function returns, so the contents are on disk before the caller lets the program or
    // the decoder open the file.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string p = (dir_ / name).string();
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Drives the load as a user would: F4, the file name typed key by key, then Enter. The caller
    // passes a full path, and the result is read afterwards from the program's screen or its
    // configuration.
    static void load(running_program& prog, const std::string& name) {
        prog.type({key::f4});
        prog.type(keys_of(name));
        prog.type({key::enter});
    }
    // Must stay declared before dir_: members are initialized in declaration order, and dir_ takes
    // its value from folder_.
    temp_folder folder_{"sh"};
    fs::path dir_ = folder_.path();
};

// The 370 bytes a save of `cfg` writes.
std::vector<std::uint8_t> file_of(const VariantProfile& prof, const PagerConfig& cfg) {
    // Everything starts at zero, including r3, which is passed as the input array. The file is the
    // image followed by w1, w2 and w3 in that order.
    image out{};
    pcf_array w1{}, w2{}, w3{}, r3{};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a vector. After a failure the bytes are still built and returned.
    EXPECT_EQ(conv_databufout(prof, cfg, r3, {out, w1, w2, w3}), encode_result::done);
    // Runs after the encoder was given w3, so what this call leaves in w3 is what goes into the
    // file.
    deflt5001warray3(w3);
    std::vector<std::uint8_t> bytes(out.begin(), out.end());
    for (const pcf_array* a : {&w1, &w2, &w3}) bytes.insert(bytes.end(), a->begin(), a->end());
    return bytes;
}

// ---- the text against the screen ----

// Every page-1 line names a label the page has at column 3 and the value the page has in that
// field's cell; every field of the page appears once.
TEST(show_text, page1_lines_are_the_labels_and_values_of_the_page) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        running_program prog(*prof);
        // Screen row of the first field in each band of three mail drops. Mail drop 5 has index 4:
        // 4 / 3 picks row 12, and 4 % 3 puts its values at column 17 + 19 = 36.
        const int drop_rows[] = {9, 12, 16, 19};
        // index stays -1 until a block header is read, so a field line printed ahead of any header
        // stops the test at the ASSERT below instead of giving a wrong column.
        int index = -1, field = 0, seen = 0;
        bool drops = false;
        for (const auto& l : section(show_text(*prof, prof->defaults), "Page 1")) {
            SCOPED_TRACE(l);
            // Both prefixes are 15 characters long, so the block's number starts at offset 15, and
            // stoi stops at the first character that is not a digit. The printed numbers start at
            // 1, the index at 0.
            if (l.starts_with("ADDRESS     : [") || l.starts_with("MAIL DROP   : [")) {
                drops = l.starts_with("MAIL");
                index = std::stoi(l.substr(15)) - 1;
                field = 0;
                continue;
            }
            ASSERT_GE(index, 0);
            // A field line is 13 characters of label, colon included, then one blank, then the
            // value from offset 14. Requiring more than 14 characters rules out an empty value,
            // which would match the page anywhere.
            ASSERT_GT(l.size(), 14U);
            std::string label = l.substr(0, 13), value = l.substr(14);
            // Addresses stand side by side, 16 columns apart from column 17, with their fields
            // from row 5 down: the second field of address 3 is at column 49, row 6. Mail drops
            // are 19 columns apart.
            int x = drops ? 17 + 19 * (index % 3) : 17 + 16 * index;
            int y = drops ? drop_rows[index / 3] + field : 5 + field;
            EXPECT_EQ(prog.text(y, 3, 13), label);
            EXPECT_EQ(prog.text(y, x, static_cast<int>(value.size())), value);
            EXPECT_EQ(prog.text(y, x + static_cast<int>(value.size()), 1), " ");  // nothing cut off
            ++field;
            ++seen;
        }
        // Three fields for each of 4 addresses and 12 mail drops, 48 in total. Without this count,
        // a field left out at the end of a block would go unnoticed.
        EXPECT_EQ(seen, 4 * 3 + 12 * 3);
    }
}

// Every page-2 line stands on the page as it is, and every page row is made of such lines: so
// labels, values, units and their spacing are the page's, and no field is left out.
TEST(show_text, page2_lines_make_up_the_page) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        running_program prog(*prof);
        // The program starts on page 1; the rows read below belong to page 2.
        prog.type({key::pgdn});
        std::vector<std::string> lines = section(show_text(*prof, prof->defaults), "Page 2");
        std::vector<std::string> rows;
        for (int y = 4; y <= 22; ++y) {
            // 0xBA is the double vertical bar of the PC character set. Rows with something else in
            // column 1 hold no fields and are skipped.
            std::string frame = prog.text(y, 1, 1);
            if (frame != "\xBA") continue;  // a separator line
            std::string r = rtrim(prog.text(y, 3, 76));
            if (!r.empty()) rows.push_back(r);
        }
        // First direction: a printed line must occur in some row character for character, so wrong
        // spacing fails too. It may be just part of a row, since two fields can share one.
        for (const auto& l : lines) {
            bool on_page = std::any_of(rows.begin(), rows.end(), [&](const std::string& r) {
                return r.find(l) != std::string::npos;
            });
            EXPECT_TRUE(on_page) << "not on the page: \"" << l << "\"";
        }
        // Second direction: a row must be one printed line or two of them side by side, so a field
        // that the printer drops leaves its row uncovered.
        for (const auto& r : rows) {
            bool covered = false;
            for (const auto& a : lines) {
                if (a == r) covered = true;
                if (!r.starts_with(a)) continue;
                // The line a must start the row, b must end it, and only blanks may lie between.
                // For a 60-character row with a of 30 and b of 20, the first non-blank from offset
                // 30 on must be at 40. The strict size comparison demands at least one blank
                // between the two.
                for (const auto& b : lines)
                    if (a.size() + b.size() < r.size() && r.ends_with(b) &&
                        r.find_first_not_of(' ', a.size()) == r.size() - b.size())
                        covered = true;
            }
            EXPECT_TRUE(covered) << "page row not printed: \"" << r << "\"";
        }
    }
}

// Spot checks with the expected lines written out, so they hold independently of what the screen
// shows. A case states a full line, and its padding counts.
TEST(show_text, lines_of_the_defaults_and_of_edited_values) {
    struct c {
        const VariantProfile& prof;
        // Applied to a copy of the profile's defaults before printing.
        std::function<void(PagerConfig&)> edit;
        std::string_view line;
    };
    auto none = [](PagerConfig&) {};
    // The grid index is four times the column plus the row, both from 0: call[6] is the second
    // column of type C, and call[13] the fourth column of type B. An unknown value in a grid cell
    // prints as question marks and leaves its neighbours in place, while elsewhere it replaces the
    // value with its number and a note.
    const c cases[] = {
        {kaprog_profile, none, "PN          : 2004000 (0)"},
        {kaprog_profile, none, "MESSAGE TYPE: PRIVATE"},
        {kaprog_profile, none, "TITLE       : 4B4148416A303104"},
        {kaprog_profile, none, "MAIL LENGTH : 05"},
        {kaprog_profile, none, "Hello   message   : 54415632314B41202020202020202020"},
        {kaprog_profile, none, "Language          : Russian"},
        {kaprog_profile, none, "Recall  time      : 60    sec"},
        {kaprog_profile, none, "Sub     address   : 000 (000--255)"},
        {kaprog_profile, none, "Alert    time     : 8 times"},
        {kaprog_profile, none, "Num      char     : 0-9*U-]["},
        {kaprog_profile, none, "Disp type D       :  ALPHA          ALPHA          ALPHA          ALPHA"},
        {mprog_profile, none, "PN          : 2004024 (0)"},
        {mprog_profile, none, "TITLE       : FOLDERB"},
        {mprog_profile, none, "LENGTH      : 08"},
        {mprog_profile, none, "Hello   message   : TAV21M"},
        {mprog_profile, none, "                    123456789"},
        {mprog_profile, none, "Language          : ENGLISH"},
        {mprog_profile, none, "Recall  time      : OFF"},
        {mprog_profile, none, "Alert    time     :  8 seconds"},
        {mprog_profile, none, "Range    hold-time:  4 minutes"},
        {kaprog01_profile, none, "PN          : 2004000"},
        {kaprog01_profile, none, "LENGTH      : 05"},
        {kaprog01_profile, none, "Write   format   :  NORMAL"},
        {kaprog01_profile, none, "Baud     rate     :  1200bps"},
        {kaprog01_profile, none, "disp  type   A   :  ALPHA          ALPHA          ALPHA          ALPHA"},
        // Edited, and values outside their tables as a file can bring them: by their number, as
        // --diff names them, where the page shows question marks (the grid keeps its cells).
        {kaprog_profile, [](PagerConfig& k) { set(k.address[2].pn, "2004019"); }, "PN          : 2004019 (3)"},
        {kaprog01_profile, [](PagerConfig& k) { set(k.address[2].pn, "2004019"); }, "PN          : 2004019"},
        {kaprog_profile, [](PagerConfig& k) { k.address[0].msgtype = 7; }, "MESSAGE TYPE: 7 (not a page value)"},
        {kaprog_profile, [](PagerConfig& k) { k.contrast = 40; }, "Lcd      contrast : 40 (not a page value)"},
        {kaprog_profile, [](PagerConfig& k) { k.recalltime = 6; }, "Recall  time      : 6 (not a page value)"},
        {kaprog_profile, [](PagerConfig& k) { k.call[6] = 3; },
         "Disp type C       :  ALPHA          ?????          ALPHA          ALPHA"},
        {kaprog01_profile, [](PagerConfig& k) { k.call[13] = 0; },
         "disp  type   B   :  ALPHA          ALPHA          ALPHA          NUM"},
        {mprog_profile, [](PagerConfig& k) { k.recalltime = 2; }, "Recall  time      :  60 seconds"},
        {mprog_profile, [](PagerConfig& k) { k.recalltime = 9; }, "Recall  time      : 9 (not a page value)"},
        {mprog_profile, [](PagerConfig& k) { k.alerttime = 12; }, "Alert    time     : 14 seconds"},
        {mprog_profile, [](PagerConfig& k) { k.language = 3; }, "Language          : RUSSIAN"},
        {mprog_profile, [](PagerConfig& k) { set(k.pubbox[4].title, "414243"); }, "TITLE       : ABC"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + ": " + std::string(k.line));
        // A fresh copy for every case, so an edit cannot leak into the next case or into the
        // shared profile.
        PagerConfig cfg = k.prof.defaults;
        k.edit(cfg);
        auto lines = lines_of(show_text(k.prof, cfg));
        // Looks for the line anywhere in the output, on either page. Labels such as PN occur in
        // many blocks, so this shows that the line exists, not which block printed it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), k.line), lines.end());
    }
}

// ---- JSON ----

using json = nlohmann::json;

// Keeps the leading bytes of the file and ignores what follows. The file must hold at least
// s.size() bytes, which the results of file_of are used for here.
stored_bytes stored_of(const std::vector<std::uint8_t>& file) {
    stored_bytes s{};
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(s.size()), s.begin());
    return s;
}

// Goes the whole way round: encode to file bytes, export those as JSON, parse them. The exporter
// thus works from stored bytes and not from the PagerConfig. parse throws on malformed text, which
// fails the calling test.
json json_of(const VariantProfile& prof, const PagerConfig& cfg) {
    return json::parse(export_json(prof, stored_of(file_of(prof, cfg))));
}

// The set of members depends on the program, so both sides are checked: what a program has must be
// there, and settings belonging to another program must not appear.
TEST(show_json, members_of_each_deliverable) {
    struct c {
        const VariantProfile& prof;
        // Members beyond the common list that this program must export, and those it must leave
        // out.
        std::vector<std::string_view> present, absent;
    };
    const std::vector<std::string_view> common{"program", "model", "version", "address", "pubbox", "hellomsg1",
                                               "hellomsg1_text", "hellomsg2", "hellomsg2_text", "progena", "progdis",
                                               "subadr", "subact", "alerttime", "contrast", "dispformat", "dateformat",
                                               "wri_format", "range", "baudrate", "testaddract", "recalltime",
                                               "decoder_arrays", "other_bytes"};
    const c cases[] = {
        {kaprog_profile, {"repeatalt", "numchar", "recallact", "call1a", "call2c", "call4d"},
         {"language", "rangehold", "alert", "call5a"}},
        {kaprog01_profile, {"repeatalt", "numchar", "recallact", "call1a", "call3b", "call4d"},
         {"language", "rangehold", "alert"}},
        {mprog_profile, {"language", "rangehold", "alert"}, {"repeatalt", "numchar", "recallact", "call1a"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.prof.program);
        json v = json_of(k.prof, k.prof.defaults);
        EXPECT_EQ(v["program"], k.prof.program);
        // The names are tested with contains before the indexing below, because operator[] on a
        // non-const json object inserts a null member for a name it lacks.
        for (auto name : common) EXPECT_TRUE(v.contains(name)) << name;
        for (auto name : k.present) EXPECT_TRUE(v.contains(name)) << name;
        for (auto name : k.absent) EXPECT_FALSE(v.contains(name)) << name;
        EXPECT_EQ(v["address"].size(), 4U);
        EXPECT_EQ(v["pubbox"].size(), 12U);
        // A file the program saved holds nothing outside its fields.
        EXPECT_TRUE(v["other_bytes"].empty());
    }
}

TEST(show_json, an_edited_configuration_names_its_values) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        // The edits below are the same for the three programs; the expectations then differ where
        // a program has its own table or field width for the same stored number.
        PagerConfig c = prof->defaults;
        set(c.address[1].pn, "1234560");
        c.address[3].msgtype = 0;
        c.address[3].pnenable = 0;
        set(c.pubbox[11].title, "414243");
        set(c.pubbox[11].length, "42");
        c.pubbox[11].active = 0;
        set(c.hellomsg1, "48454C4C4F");
        set(c.subadr, "123");
        c.contrast = 12;
        c.wri_format = 2;
        c.recalltime = 4;
        c.baudrate = 0;
        c.call[6] = 0;
        // Set for every program, but read back only in the titles_as_chars branch, where these two
        // members are exported.
        c.language = 3;
        c.rangehold = 5;
        json j = json_of(*prof, c);
        EXPECT_EQ(j["address"][1]["pn"], "1234560");
        // Entries next to the edited ones are checked as well, here and for msgtype, pnenable and
        // active, so an edit that landed on the wrong index would show.
        EXPECT_EQ(j["address"][0]["pn"], "2004000");
        EXPECT_EQ(j["address"][0]["msgtype"], "PRIVATE");
        EXPECT_EQ(j["address"][3]["msgtype"], "PRIVATE");
        EXPECT_EQ(j["address"][3]["pnenable"], "INACTIVE");
        EXPECT_EQ(j["address"][2]["msgtype"], "PUBLIC");
        EXPECT_EQ(j["address"][2]["pnenable"], "ACTIVE");
        // Every stored byte, the edited ones and the zeros after them: titles of 8 bytes (mprog
        // 9), hello line 1 of 16 (mprog and kaprog01 20).
        const std::string_view program = prof->program;
        // Stored widths in bytes; the hexadecimal members have twice as many digits.
        const std::size_t title_bytes = program == "mprog" ? 9 : 8, hello_bytes = program == "kaprog" ? 16 : 20;
        // Three bytes were set and the rest are zero. For a title of 8 bytes that leaves 5, so ten
        // '0' digits follow "414243"; for mprog's 9 it is twelve.
        EXPECT_EQ(j["pubbox"][11]["title"], "414243" + std::string(2 * (title_bytes - 3), '0'));
        // The text form keeps one character per byte, so the unused bytes come back as real NUL
        // characters, not as digits and not cut off.
        EXPECT_EQ(j["pubbox"][11]["title_text"], "ABC" + std::string(title_bytes - 3, '\0'));
        EXPECT_EQ(j["pubbox"][11]["length"], "42");
        EXPECT_EQ(j["pubbox"][11]["active"], "INACTIVE");
        EXPECT_EQ(j["pubbox"][10]["active"], "ACTIVE");
        EXPECT_EQ(j["hellomsg1"], "48454C4C4F" + std::string(2 * (hello_bytes - 5), '0'));
        EXPECT_EQ(j["hellomsg1_text"], "HELLO" + std::string(hello_bytes - 5, '\0'));
        EXPECT_EQ(j["subadr"], "123");
        EXPECT_EQ(j["contrast"], "12");
        EXPECT_EQ(j["baudrate"], "512 bps");
        // Not edited above: this is the default value, the same in the three profiles.
        EXPECT_EQ(j["progena"], "1E9B2A8E3A39EE0768123682");
        // The same stored numbers read differently by program: recalltime 4 is "120" here and
        // "150" in the other branch.
        if (prof->titles_as_chars) {
            EXPECT_EQ(j["wri_format"], "INCRE-8");
            EXPECT_EQ(j["recalltime"], "120");
            EXPECT_EQ(j["language"], "RUSSIAN");
            EXPECT_EQ(j["rangehold"], "7");
            EXPECT_EQ(j["alerttime"], "8");
        } else {
            EXPECT_EQ(j["wri_format"], prof->partner_rules ? "INCRE-8" : "INCRE2");
            EXPECT_EQ(j["recalltime"], "150");
            EXPECT_EQ(j["alerttime"], "8 times");
            // call[6] was set to 0 and is exported as call2c: second column, row c. Its neighbour
            // call2b, which is call[5], keeps its default.
            EXPECT_EQ(j["call2c"], "NUM");
            EXPECT_EQ(j["call2b"], "ALPHA");
        }
    }
}

// Titles and hello lines as characters: one character for every byte, control bytes as \u escapes,
// the upper half as the PC shows it, and the text output as "\xNN"; nothing raw reaches either.
TEST(show_json, control_and_upper_bytes_of_texts_are_escaped_in_both_outputs) {
    using namespace std::string_literals;
    struct c {
        const VariantProfile& prof;
        std::function<void(PagerConfig&)> edit;
        std::string title0_text;  // pubbox[0].title_text once read back
        std::string hello2_text;
        std::string_view text_line;  // a line of the text output
    };
    // Upper bytes are expected as the UTF-8 of their PC character: 0xA1 becomes C3 AD, 0xC8
    // becomes E2 95 9A, and 0xFF becomes C2 A0. The s suffix is needed where a literal holds a
    // NUL, which would otherwise end the string early. In the mprog title the JSON keeps the final
    // 00 and 20, while the text line ends at \x7F.
    const c cases[] = {
        {kaprog_profile, [](PagerConfig&) {}, "KAHAj01\x04", "PlCCKhi         \x04",
         "TITLE       : 4B4148416A303104"},
        {kaprog01_profile, [](PagerConfig&) {}, "K\xC3\xADHAj01\x04", "EsHJ=       \x04",
         "TITLE       : 4BA148416A303104"},
        {mprog_profile, [](PagerConfig& k) { set(k.pubbox[0].title, hex_of({0x41, 0x07, 0x1B, 0x5C, 0x22, 0xC8, 0x7F, 0x00, 0x20})); },
         "A\x07\x1B\\\"\xE2\x95\x9A\x7F\0 "s, "123456789           ", R"(TITLE       : A\x07\x1B\\"\xC8\x7F)"},
        {mprog_profile, [](PagerConfig& k) { set(k.hellomsg2, hex_of({0x0D, 0x0A, 0x41, 0xFF, 0x01})); },
         "FOLDER0  ", "\r\nA\xC2\xA0\x01"s + std::string(15, '\0'), R"(                    \x0D\x0AA\xFF\x01)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + ": " + std::string(k.text_line));
        PagerConfig cfg = k.prof.defaults;
        k.edit(cfg);
        std::string json_text = export_json(k.prof, stored_of(file_of(k.prof, cfg)));
        std::string text = show_text(k.prof, cfg);
        EXPECT_TRUE(only_printable_lines(text));
        auto lines = lines_of(text);
        EXPECT_NE(std::find(lines.begin(), lines.end(), k.text_line), lines.end());
        // Done on the raw text, since parsing turns the escapes back into the bytes looked for.
        // Newlines are allowed as layout. The cast matters: with a signed char, the UTF-8 bytes
        // from 0x80 up would count as below 0x20.
        EXPECT_TRUE(std::none_of(json_text.begin(), json_text.end(), [](char ch) {
            auto b = static_cast<unsigned char>(ch);
            return (b < 0x20 && ch != '\n') || b == 0x7F;
        }));
        json v = json::parse(json_text);
        EXPECT_EQ(v["pubbox"][0]["title_text"], k.title0_text);
        EXPECT_EQ(v["hellomsg2_text"], k.hello2_text);
    }
}

// Whatever bytes the text fields hold, the text stays printable; whatever a file holds, the JSON
// is JSON.
TEST(show_json, any_bytes_give_valid_output) {
    for (const VariantProfile* prof : deliverables) {
        // Fifteen starting bytes, 1, 18, 35 and so on up to 239, each giving the fields a
        // different run of values.
        for (int seed = 1; seed < 256; seed += 17) {
            SCOPED_TRACE(std::string(prof->program) + " seed " + std::to_string(seed));
            PagerConfig c = prof->defaults;
            auto b = static_cast<std::uint8_t>(seed);
            // b is captured by reference, so the sequence runs on from one field to the next: seed
            // 1 gives 8, 43, 218, 69. Multiplying by 5 and adding 3 modulo 256 passes through
            // every byte value before it repeats.
            auto fill = [&b](auto& field) {
                // The fields differ in element type, so the cast takes the type from the element
                // itself.
                for (auto& ch : field) ch = static_cast<std::remove_reference_t<decltype(ch)>>(b = static_cast<std::uint8_t>(b * 5 + 3));
            };
            // After a fill, b is the last byte written, so the one-byte choices get arbitrary
            // numbers too, mostly outside their tables.
            for (auto& a : c.address) fill(a.pn), a.msgtype = b;
            for (auto& box : c.pubbox) fill(box.title), fill(box.length), box.active = b;
            fill(c.hellomsg1), fill(c.hellomsg2), fill(c.progena), fill(c.progdis), fill(c.subadr);
            c.call.fill(b);
            EXPECT_TRUE(only_printable_lines(show_text(*prof, c)));
            // The JSON half does not encode c: it fills the stored bytes directly, so bytes that
            // belong to no field are arbitrary as well.
            stored_bytes s{};
            fill(s);
            std::string text = export_json(*prof, s);
            // accept reports malformed text as false instead of throwing, so the failing output
            // can be printed and the loop goes on.
            EXPECT_TRUE(json::accept(text)) << text;
        }
    }
}

// ---- decoding a file ----

static_assert(std::has_unique_object_representations_v<PagerConfig>, "compared byte by byte");

// Arbitrary file contents decode to just what the program's own load makes of them.
TEST_F(show_files, a_file_decodes_as_the_program_loads_it) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        // Longer than the 370 bytes of a save, so the decoder and the load must also agree about a
        // file with bytes left over at its end.
        std::vector<std::uint8_t> noise(400);
        // A fixed start value makes the noise the same on every run. It must not be zero, because
        // the shifts and xors below would then give zero forever.
        std::uint32_t x = 0x2545F491;
        for (auto& byte : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = static_cast<std::uint8_t>(x);
        }
        PagerConfig edited = prof->defaults;
        set(edited.address[1].pn, "1234560");
        edited.contrast = 3;
        // Both pairs must have the same type for the braced list to be looped over, hence the
        // explicit std::string around the names.
        for (const auto& [name, bytes] : {std::pair{std::string("n.cfg"), noise},
                                          std::pair{std::string("s.cfg"), file_of(*prof, edited)}}) {
            SCOPED_TRACE(name);
            std::string file = write(name, bytes);
            auto got = decode_config_file(*prof, file);
            ASSERT_TRUE(got);
            running_program prog(*prof);
            load(prog, file);
            // Compares the complete structure, including fields that show_text does not print.
            // Comparing raw memory is valid because the static_assert above rules out padding
            // bytes.
            EXPECT_EQ(std::memcmp(&*got, &prog.prog().cfg, sizeof(PagerConfig)), 0);
            EXPECT_EQ(show_text(*prof, *got), show_text(*prof, prog.prog().cfg));
        }
        // Reads again the file that the loop wrote last, now against known values: agreement with
        // the program alone would not show that the edits came through.
        auto saved = decode_config_file(*prof, path("s.cfg"));
        ASSERT_TRUE(saved);
        // Read as a C string, so the comparison ends at the first zero byte of the field.
        EXPECT_EQ(std::string(saved->address[1].pn.data()), "1234560");
        EXPECT_EQ(saved->contrast, 3);
    }
}

// What a load refuses, --show refuses too.
TEST_F(show_files, files_a_load_refuses_are_refused) {
    // A complete save, from which the short case is cut and which is accepted unchanged at the
    // end.
    std::vector<std::uint8_t> good = file_of(kaprog_profile, kaprog_profile.defaults);
    struct c {
        const char* what;
        std::string file;
    };
    const c cases[] = {
        {"one byte short", write("short.cfg", std::vector<std::uint8_t>(good.begin(), good.end() - 1))},
        {"empty", write("empty.cfg", {})},
        {"missing", path("none.cfg")},
        {"a folder", dir_.string()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(static_cast<bool>(decode_config_file(kaprog_profile, k.file)));
        // A new program for each case, so an error line left on the screen by an earlier case
        // cannot satisfy the check.
        running_program prog(kaprog_profile);
        load(prog, k.file);
        EXPECT_TRUE(prog.text(24, 2, 77).starts_with(" Loading file... load file error!"));
    }
    // The empty name is checked on the decoder alone, without a load through the program.
    EXPECT_FALSE(static_cast<bool>(decode_config_file(kaprog_profile, "")));
    // The counterpart of the short case: the same bytes with the last one present are accepted, so
    // it is the length that decides there.
    EXPECT_TRUE(static_cast<bool>(decode_config_file(kaprog_profile, write("ok.cfg", good))));
}

}  // namespace
}  // namespace pgm::test
