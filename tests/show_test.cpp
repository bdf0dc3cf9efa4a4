// The --show printer: its text held against the pages each program really draws, its JSON read
// back by a small strict parser, and its file decoding against a load through the program's F4.
#include <gtest/gtest.h>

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
#include "platform/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "shell/show.h"
#include "tests/harness.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

const VariantProfile* const deliverables[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};

// ---- a strict JSON reader, enough to read the output back ----

struct jmember;

struct jvalue {
    enum class kind { null, boolean, number, string, array, object } k = kind::null;
    double number = 0;
    std::string str;
    std::vector<jvalue> items;
    std::vector<jmember> members;

    const jvalue* find(std::string_view key) const;
    const jvalue& operator[](std::string_view key) const;
    const jvalue& operator[](std::size_t i) const;
};

// A member of its own type, not a std::pair: clang 14 cannot instantiate a pair that holds the
// class it is a member of.
struct jmember {
    std::string key;
    jvalue value;
};

const jvalue* jvalue::find(std::string_view key) const {
    for (const auto& [k2, v] : members)
        if (k2 == key) return &v;
    return nullptr;
}
const jvalue& jvalue::operator[](std::string_view key) const {
    static const jvalue none;
    const jvalue* v = find(key);
    if (v == nullptr) ADD_FAILURE() << "no member " << key;
    return v != nullptr ? *v : none;
}
const jvalue& jvalue::operator[](std::size_t i) const {
    static const jvalue none;
    if (i >= items.size()) ADD_FAILURE() << "no item " << i;
    return i < items.size() ? items[i] : none;
}

class json_reader {
public:
    // The document, or nothing for anything RFC 8259 refuses (and for a repeated member name).
    static std::optional<jvalue> read(std::string_view text) {
        json_reader r(text);
        jvalue v;
        if (!r.value(v, 0)) return std::nullopt;
        r.blanks();
        if (r.i_ != r.s_.size()) return std::nullopt;
        return v;
    }

private:
    explicit json_reader(std::string_view s) : s_(s) {}
    std::string_view s_;
    std::size_t i_ = 0;

    bool more() const { return i_ < s_.size(); }
    char peek() const { return more() ? s_[i_] : '\0'; }
    void blanks() {
        while (more() && (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r')) ++i_;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool value(jvalue& v, int depth) {
        if (depth > 64) return false;
        blanks();
        switch (peek()) {
        case '{': return object(v, depth);
        case '[': return array(v, depth);
        case '"': v.k = jvalue::kind::string; return string(v.str);
        case 't': v.k = jvalue::kind::boolean; return word("true");
        case 'f': v.k = jvalue::kind::boolean; return word("false");
        case 'n': v.k = jvalue::kind::null; return word("null");
        default: v.k = jvalue::kind::number; return number(v.number);
        }
    }
    bool object(jvalue& v, int depth) {
        v.k = jvalue::kind::object;
        ++i_;
        blanks();
        if (peek() == '}') return ++i_, true;
        for (;;) {
            blanks();
            std::string key;
            if (peek() != '"' || !string(key) || v.find(key) != nullptr) return false;
            blanks();
            if (peek() != ':') return false;
            ++i_;
            jvalue member;
            if (!value(member, depth + 1)) return false;
            v.members.push_back({key, std::move(member)});
            blanks();
            if (peek() == '}') return ++i_, true;
            if (peek() != ',') return false;
            ++i_;
        }
    }
    bool array(jvalue& v, int depth) {
        v.k = jvalue::kind::array;
        ++i_;
        blanks();
        if (peek() == ']') return ++i_, true;
        for (;;) {
            jvalue item;
            if (!value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            blanks();
            if (peek() == ']') return ++i_, true;
            if (peek() != ',') return false;
            ++i_;
        }
    }
    bool digits() {
        std::size_t from = i_;
        while (more() && peek() >= '0' && peek() <= '9') ++i_;
        return i_ > from;
    }
    bool number(double& out) {
        std::size_t from = i_;
        if (peek() == '-') ++i_;
        if (peek() == '0') {
            ++i_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.' && (++i_, !digits())) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!digits()) return false;
        }
        out = std::stod(std::string(s_.substr(from, i_ - from)));
        return true;
    }
    static void utf8(std::string& out, char32_t u) {
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out += {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
        } else if (u < 0x10000) {
            out += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (u & 0x3F))};
        } else {
            out += {static_cast<char>(0xF0 | (u >> 18)), static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
        }
    }
    bool hex4(char32_t& u) {
        if (i_ + 4 > s_.size()) return false;
        u = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            u = u << 4 | static_cast<char32_t>(d);
        }
        return true;
    }
    // One well-formed UTF-8 sequence (no overlong forms, no surrogates) copied to out.
    bool utf8_sequence(std::string& out) {
        auto b = static_cast<unsigned char>(s_[i_]);
        int n = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (n < 0 || i_ + static_cast<std::size_t>(n) >= s_.size()) return false;
        char32_t u = b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s_[i_ + k]);
            if ((c & 0xC0) != 0x80) return false;
            u = u << 6 | (c & 0x3F);
        }
        if ((n == 2 && u < 0x800) || (n == 3 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        out.append(s_.substr(i_, static_cast<std::size_t>(n) + 1));
        i_ += static_cast<std::size_t>(n) + 1;
        return true;
    }
    bool string(std::string& out) {
        ++i_;
        while (more()) {
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') return ++i_, true;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8_sequence(out)) return false;
                continue;
            }
            ++i_;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (!more()) return false;
            char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t u;
                if (!hex4(u)) return false;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    char32_t low;
                    if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return false;
                }
                utf8(out, u);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
};

// The reader is what makes the JSON checks able to fail: it must refuse what is not JSON.
TEST(json_reader, refuses_what_is_not_json_and_reads_what_is) {
    struct c {
        std::string_view text;
        bool valid;
    };
    const c cases[] = {
        {R"({"a": [1, -2.5e3, "x\u00e9\n", true, null], "b": {}})", true},
        {"\"\xC3\xA9\xE2\x95\x9A\"", true},
        {R"({"a": 1,})", false},
        {R"({"a": 1, "a": 2})", false},
        {R"([1 2])", false},
        {"\"a\x07\"", false},
        {R"("\x41")", false},
        {R"("\u12")", false},
        {"\"\xC8\"", false},
        {"\"\xC0\xAF\"", false},
        {R"("\udc00")", false},
        {R"({"a": 01})", false},
        {R"({"a": 1} x)", false},
        {R"({"a": )", false},
        {"", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(json_reader::read(k.text).has_value(), k.valid);
    }
    auto v = json_reader::read(R"({"s": "A\u0007\u001B\\\"\u255A"})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["s"].str, "A\x07\x1B\\\"\xE2\x95\x9A");
}

// ---- helpers ----

std::vector<std::string> lines_of(std::string_view text) {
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
    std::vector<std::string> out;
    bool in = false;
    for (auto& l : lines_of(text)) {
        if (l == "Page 1" || l == "Page 2") {
            in = l == heading;
            continue;
        }
        if (in && !l.empty()) out.push_back(l);
    }
    return out;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool only_printable_lines(std::string_view s) {
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (ch != '\n' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

std::string hex_of(std::initializer_list<std::uint8_t> bytes) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

template <std::size_t N>
void set(chars<N>& field, std::string_view s) { field = text<N>(s); }

// A folder of files per test; names stay short because the program's file name line holds 42.
class show_files : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string p = (dir_ / name).string();
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void load(running_program& prog, const std::string& name) {
        prog.type({key::f4});
        prog.type(keys_of(name));
        prog.type({key::enter});
    }
    temp_folder folder_{"sh"};
    fs::path dir_ = folder_.path();
};

// The 370 bytes a save of `cfg` writes.
std::vector<std::uint8_t> file_of(const VariantProfile& prof, const PagerConfig& cfg) {
    image out{};
    pcf_array w1{}, w2{}, w3{}, r3{};
    EXPECT_EQ(conv_databufout(prof, cfg, r3, {out, w1, w2, w3}), 9);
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
        const int drop_rows[] = {9, 12, 16, 19};
        int index = -1, field = 0, seen = 0;
        bool drops = false;
        for (const auto& l : section(show_text(*prof, prof->defaults), "Page 1")) {
            SCOPED_TRACE(l);
            if (l.starts_with("ADDRESS     : [") || l.starts_with("MAIL DROP   : [")) {
                drops = l.starts_with("MAIL");
                index = std::stoi(l.substr(15)) - 1;
                field = 0;
                continue;
            }
            ASSERT_GE(index, 0);
            ASSERT_GT(l.size(), 14U);
            std::string label = l.substr(0, 13), value = l.substr(14);
            int x = drops ? 17 + 19 * (index % 3) : 17 + 16 * index;
            int y = drops ? drop_rows[index / 3] + field : 5 + field;
            EXPECT_EQ(prog.text(y, 3, 13), label);
            EXPECT_EQ(prog.text(y, x, static_cast<int>(value.size())), value);
            EXPECT_EQ(prog.text(y, x + static_cast<int>(value.size()), 1), " ");  // nothing cut off
            ++field;
            ++seen;
        }
        EXPECT_EQ(seen, 4 * 3 + 12 * 3);
    }
}

// Every page-2 line stands on the page as it is, and every page row is made of such lines: so
// labels, values, units and their spacing are the page's, and no field is left out.
TEST(show_text, page2_lines_make_up_the_page) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        running_program prog(*prof);
        prog.type({key::pgdn});
        std::vector<std::string> lines = section(show_text(*prof, prof->defaults), "Page 2");
        std::vector<std::string> rows;
        for (int y = 4; y <= 22; ++y) {
            std::string frame = prog.text(y, 1, 1);
            if (frame != "\xBA") continue;  // a separator line
            std::string r = rtrim(prog.text(y, 3, 76));
            if (!r.empty()) rows.push_back(r);
        }
        for (const auto& l : lines) {
            bool on_page = std::any_of(rows.begin(), rows.end(), [&](const std::string& r) {
                return r.find(l) != std::string::npos;
            });
            EXPECT_TRUE(on_page) << "not on the page: \"" << l << "\"";
        }
        for (const auto& r : rows) {
            bool covered = false;
            for (const auto& a : lines) {
                if (a == r) covered = true;
                if (!r.starts_with(a)) continue;
                for (const auto& b : lines)
                    if (a.size() + b.size() < r.size() && r.ends_with(b) &&
                        r.find_first_not_of(' ', a.size()) == r.size() - b.size())
                        covered = true;
            }
            EXPECT_TRUE(covered) << "page row not printed: \"" << r << "\"";
        }
    }
}

TEST(show_text, lines_of_the_defaults_and_of_edited_values) {
    struct c {
        const VariantProfile& prof;
        std::function<void(PagerConfig&)> edit;
        std::string_view line;
    };
    auto none = [](PagerConfig&) {};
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
        // Edited, and values outside their tables as a file can bring them.
        {kaprog_profile, [](PagerConfig& k) { set(k.address[2].pn, "2004019"); }, "PN          : 2004019 (3)"},
        {kaprog01_profile, [](PagerConfig& k) { set(k.address[2].pn, "2004019"); }, "PN          : 2004019"},
        {kaprog_profile, [](PagerConfig& k) { k.address[0].msgtype = 7; }, "MESSAGE TYPE: ???????"},
        {kaprog_profile, [](PagerConfig& k) { k.contrast = 40; }, "Lcd      contrast : ??"},
        {kaprog_profile, [](PagerConfig& k) { k.recalltime = 6; }, "Recall  time      : ???   sec"},
        {kaprog_profile, [](PagerConfig& k) { k.call[6] = 3; },
         "Disp type C       :  ALPHA          ?????          ALPHA          ALPHA"},
        {kaprog01_profile, [](PagerConfig& k) { k.call[13] = 0; },
         "disp  type   B   :  ALPHA          ALPHA          ALPHA          NUM"},
        {mprog_profile, [](PagerConfig& k) { k.recalltime = 2; }, "Recall  time      :  60 seconds"},
        {mprog_profile, [](PagerConfig& k) { k.recalltime = 9; }, "Recall  time      : ??? seconds"},
        {mprog_profile, [](PagerConfig& k) { k.alerttime = 12; }, "Alert    time     : 14 seconds"},
        {mprog_profile, [](PagerConfig& k) { k.language = 3; }, "Language          : RUSSIAN"},
        {mprog_profile, [](PagerConfig& k) { set(k.pubbox[4].title, "414243"); }, "TITLE       : ABC"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + ": " + std::string(k.line));
        PagerConfig cfg = k.prof.defaults;
        k.edit(cfg);
        auto lines = lines_of(show_text(k.prof, cfg));
        EXPECT_NE(std::find(lines.begin(), lines.end(), k.line), lines.end());
    }
}

// ---- JSON ----

TEST(show_json, members_of_each_deliverable) {
    struct c {
        const VariantProfile& prof;
        std::vector<std::string_view> present, absent;
    };
    const std::vector<std::string_view> common{"program", "address", "pubbox", "hellomsg1", "hellomsg1_text",
                                               "hellomsg2", "hellomsg2_text", "progena", "progdis", "subadr",
                                               "subact", "alerttime", "contrast", "dispformat", "dateformat",
                                               "wri_format", "range", "baudrate", "testaddract", "recalltime"};
    const c cases[] = {
        {kaprog_profile, {"repeatalt", "numchar", "recallact", "call1a", "call2c", "call4d"},
         {"language", "rangehold", "alert", "call5a"}},
        {kaprog01_profile, {"repeatalt", "numchar", "recallact", "call1a", "call3b", "call4d"},
         {"language", "rangehold", "alert"}},
        {mprog_profile, {"language", "rangehold", "alert"}, {"repeatalt", "numchar", "recallact", "call1a"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.prof.program);
        auto v = json_reader::read(show_json(k.prof, k.prof.defaults));
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["program"].str, k.prof.program);
        for (auto name : common) EXPECT_NE(v->find(name), nullptr) << name;
        for (auto name : k.present) EXPECT_NE(v->find(name), nullptr) << name;
        for (auto name : k.absent) EXPECT_EQ(v->find(name), nullptr) << name;
        EXPECT_EQ((*v)["address"].items.size(), 4U);
        EXPECT_EQ((*v)["pubbox"].items.size(), 12U);
    }
}

TEST(show_json, an_edited_configuration_names_its_values) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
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
        c.call[6] = 0;
        c.language = 3;
        c.rangehold = 5;
        auto v = json_reader::read(show_json(*prof, c));
        ASSERT_TRUE(v);
        const jvalue& j = *v;
        EXPECT_EQ(j["address"][1]["pn"].str, "1234560");
        EXPECT_EQ(j["address"][0]["pn"].str, "2004000");
        EXPECT_EQ(j["address"][3]["msgtype"].number, 0);
        EXPECT_EQ(j["address"][3]["pnenable"].number, 0);
        EXPECT_EQ(j["address"][2]["msgtype"].number, 1);
        EXPECT_EQ(j["pubbox"][11]["title"].str, "414243");
        EXPECT_EQ(j["pubbox"][11]["title_text"].str, "ABC");
        EXPECT_EQ(j["pubbox"][11]["length"].str, "42");
        EXPECT_EQ(j["pubbox"][11]["active"].number, 0);
        EXPECT_EQ(j["pubbox"][10]["active"].number, 1);
        EXPECT_EQ(j["hellomsg1"].str, "48454C4C4F");
        EXPECT_EQ(j["hellomsg1_text"].str, "HELLO");
        EXPECT_EQ(j["subadr"].str, "123");
        EXPECT_EQ(j["contrast"].number, 12);
        EXPECT_EQ(j["wri_format"].number, 2);
        EXPECT_EQ(j["recalltime"].number, 4);
        EXPECT_EQ(j["progena"].str, "1E9B2A8E3A39EE0768123682");
        if (prof->titles_as_chars) {
            EXPECT_EQ(j["language"].number, 3);
            EXPECT_EQ(j["rangehold"].number, 5);
            EXPECT_EQ(j["alerttime"].number, 6);
        } else {
            EXPECT_EQ(j["call2c"].number, 0);
            EXPECT_EQ(j["call2b"].number, 1);
        }
    }
}

// Titles and hello lines as characters: control bytes as \u escapes, the upper half as the PC
// shows it, and the text output as "\xNN"; nothing raw reaches either output.
TEST(show_json, control_and_upper_bytes_of_texts_are_escaped_in_both_outputs) {
    struct c {
        const VariantProfile& prof;
        std::function<void(PagerConfig&)> edit;
        std::string_view title0_text;    // pubbox[0].title_text once read back
        std::string_view hello2_text;
        std::string_view text_line;      // a line of the text output
    };
    const c cases[] = {
        {kaprog_profile, [](PagerConfig&) {}, "KAHAj01\x04", "PlCCKhi         \x04",
         "TITLE       : 4B4148416A303104"},
        {kaprog01_profile, [](PagerConfig&) {}, "K\xC3\xADHAj01\x04", "EsHJ=       \x04",
         "TITLE       : 4BA148416A303104"},
        {mprog_profile, [](PagerConfig& k) { set(k.pubbox[0].title, hex_of({0x41, 0x07, 0x1B, 0x5C, 0x22, 0xC8, 0x7F, 0x00, 0x20})); },
         "A\x07\x1B\\\"\xE2\x95\x9A\x7F", "123456789           ", R"(TITLE       : A\x07\x1B\\"\xC8\x7F)"},
        {mprog_profile, [](PagerConfig& k) { set(k.hellomsg2, hex_of({0x0D, 0x0A, 0x41, 0xFF, 0x01})); },
         "FOLDER0  ", "\r\nA\xC2\xA0\x01", R"(                    \x0D\x0AA\xFF\x01)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + ": " + std::string(k.text_line));
        PagerConfig cfg = k.prof.defaults;
        k.edit(cfg);
        std::string json = show_json(k.prof, cfg), text = show_text(k.prof, cfg);
        EXPECT_TRUE(only_printable_lines(text));
        auto lines = lines_of(text);
        EXPECT_NE(std::find(lines.begin(), lines.end(), k.text_line), lines.end());
        EXPECT_TRUE(std::none_of(json.begin(), json.end(), [](char ch) {
            auto b = static_cast<unsigned char>(ch);
            return (b < 0x20 && ch != '\n') || b == 0x7F;
        }));
        auto v = json_reader::read(json);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["pubbox"][0]["title_text"].str, k.title0_text);
        EXPECT_EQ((*v)["hellomsg2_text"].str, k.hello2_text);
    }
}

// Whatever bytes the text fields hold, the text stays printable and the JSON stays JSON.
TEST(show_json, any_bytes_in_any_text_field_give_valid_output) {
    for (const VariantProfile* prof : deliverables) {
        for (int seed = 1; seed < 256; seed += 17) {
            SCOPED_TRACE(std::string(prof->program) + " seed " + std::to_string(seed));
            PagerConfig c = prof->defaults;
            auto b = static_cast<std::uint8_t>(seed);
            auto fill = [&b](auto& field) {
                for (char& ch : field) ch = static_cast<char>(b = static_cast<std::uint8_t>(b * 5 + 3));
            };
            for (auto& a : c.address) fill(a.pn), a.msgtype = b;
            for (auto& box : c.pubbox) fill(box.title), fill(box.length), box.active = b;
            fill(c.hellomsg1), fill(c.hellomsg2), fill(c.progena), fill(c.progdis), fill(c.subadr);
            c.call.fill(b);
            EXPECT_TRUE(only_printable_lines(show_text(*prof, c)));
            EXPECT_TRUE(json_reader::read(show_json(*prof, c)).has_value());
        }
    }
}

// ---- decoding a file ----

static_assert(std::has_unique_object_representations_v<PagerConfig>, "compared byte by byte");

// Arbitrary file contents decode to just what the program's own load makes of them.
TEST_F(show_files, a_file_decodes_as_the_program_loads_it) {
    for (const VariantProfile* prof : deliverables) {
        SCOPED_TRACE(prof->program);
        std::vector<std::uint8_t> noise(400);
        std::uint32_t x = 0x2545F491;
        for (auto& byte : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = static_cast<std::uint8_t>(x);
        }
        PagerConfig edited = prof->defaults;
        set(edited.address[1].pn, "1234560");
        edited.contrast = 3;
        for (const auto& [name, bytes] : {std::pair{std::string("n.cfg"), noise},
                                          std::pair{std::string("s.cfg"), file_of(*prof, edited)}}) {
            SCOPED_TRACE(name);
            std::string file = write(name, bytes);
            auto got = decode_config_file(*prof, file);
            ASSERT_TRUE(got);
            running_program prog(*prof);
            load(prog, file);
            EXPECT_EQ(std::memcmp(&*got, &prog.prog().cfg, sizeof(PagerConfig)), 0);
            EXPECT_EQ(show_json(*prof, *got), show_json(*prof, prog.prog().cfg));
        }
        auto saved = decode_config_file(*prof, path("s.cfg"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(std::string(saved->address[1].pn.data()), "1234560");
        EXPECT_EQ(saved->contrast, 3);
    }
}

// What a load refuses, --show refuses too.
TEST_F(show_files, files_a_load_refuses_are_refused) {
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
        EXPECT_FALSE(decode_config_file(kaprog_profile, k.file).has_value());
        running_program prog(kaprog_profile);
        load(prog, k.file);
        EXPECT_TRUE(prog.text(24, 2, 77).starts_with(" Loading file... load file error!"));
    }
    EXPECT_FALSE(decode_config_file(kaprog_profile, "").has_value());
    EXPECT_TRUE(decode_config_file(kaprog_profile, write("ok.cfg", good)).has_value());
}

}  // namespace
}  // namespace pgm::test
