// The pages of each deliverable as the operator sees them, compared cell by cell with the page
// texts written out here independently of the profiles; and the message line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "screen/message_line.h"
#include "tests/harness.h"

namespace pgm::test {
namespace {

// An 80 x 25 page written out by hand.
struct canvas {
    std::array<std::string, 26> rows;
    canvas() {
        for (auto& r : rows) r = std::string(80, ' ');
        put(1, 1, "\xC9" + std::string(77, '\xCD') + "\xBB");
        put(1, 25, "\xC8" + std::string(77, '\xCD') + "\xBC");
        for (int y = 2; y <= 24; ++y) put(1, y, "\xBA"), put(79, y, "\xBA");
        dbl(3);
        dbl(23);
        put(2, 24, " [SP] SELECT  [F1] WR PAGER  [F2] RD PAGER  [F3] SAVE  [F4] LOAD  [ESC] EXIT");
    }
    // Character by character: a text that runs past column 80 throws instead of growing the row.
    void put(int x, int y, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) rows.at(y).at(x - 1 + i) = s[i];
    }
    void dbl(int y) { put(1, y, "\xCC" + std::string(77, '\xCD') + "\xB9"); }
    void single(int y) { put(1, y, "\xC7" + std::string(77, '\xC4') + "\xB6"); }
};

void expect_screen(const running_program& prog, const canvas& want) {
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(prog.text(y), want.rows[y]) << "row " << y;
}

void page1_common(canvas& c, std::string_view title, std::string_view length_label, int dashes) {
    c.put(2, 2, title);
    c.put(3, 4, "ADDRESS     : [  1  ]         [  2  ]         [  3  ]         [  4  ]");
    c.put(3, 5, "PN          :");
    c.put(3, 6, "MESSAGE TYPE:");
    c.put(3, 7, "ACTIVE      :");
    c.put(3, 8, std::string(dashes, '-'));
    for (int y : {9, 12, 16, 19}) {
        c.put(3, y, "TITLE       :");
        c.put(3, y + 1, length_label);
        c.put(3, y + 2, "ACTIVE      :");
    }
    for (int i = 0; i < 4; ++i) {
        c.put(17 + 16 * i, 6, i == 0 ? "PRIVATE" : "PUBLIC ");
        c.put(17 + 16 * i, 7, "ACTIVE  ");
    }
}

void drops(canvas& c, const std::vector<std::string>& titles, std::string_view length) {
    const int rows[] = {9, 12, 16, 19};
    for (int j = 0; j < 12; ++j) {
        int x = 17 + 19 * (j % 3), y = rows[j / 3];
        c.put(x, y, titles[j]);
        c.put(x, y + 1, length);
        c.put(x, y + 2, "ACTIVE  ");
    }
}

const std::string_view kaprog_title =
    " P.1 [PgDn for P.2]        - TAV21KA PROGRAMMER -               V2 (990301) ";
const std::string_view mprog_title =
    " P.1 [PgDn for P.2]        - TAV21M  PROGRAMMER -               V4 (990628) ";

canvas kaprog_page1() {
    canvas c;
    page1_common(c, kaprog_title, "MAIL LENGTH :", 76);
    for (int i = 0; i < 4; ++i) c.put(17 + 16 * i, 5, std::to_string(2004000 + 8 * i) + " (0)");
    drops(c, std::vector<std::string>(12, "4B4148416A303104"), "05");
    return c;
}

canvas mprog_page1() {
    canvas c;
    page1_common(c, mprog_title, "LENGTH      :", 73);
    for (int i = 0; i < 4; ++i) c.put(17 + 16 * i, 5, std::to_string(2004000 + 8 * i) + " (0)");
    std::vector<std::string> titles;
    for (char d : std::string_view("0123456789AB")) titles.push_back(std::string("FOLDER") + d + "  ");
    drops(c, titles, "08");
    return c;
}

void kaprog01_title(canvas& c, std::string_view start) {
    c.put(2, 2, start);
    c.put(74, 2, "V01");
    c.put(24, 2, "\x05 \x04 \x06 \x05");
    c.put(61, 2, "\x05 \x04 \x06 \x05");
    c.put(33, 2, "WELCOME \x05 RUSSIA \x05 TAV21KA ");
}

canvas kaprog01_page1() {
    canvas c;
    page1_common(c, "", "LENGTH      :", 76);
    kaprog01_title(c, " P.1 [PgDn for P.2]");
    for (int i = 0; i < 4; ++i) c.put(17 + 16 * i, 5, std::to_string(2004000 + 8 * i));
    drops(c, std::vector<std::string>(12, "4BA148416A303104"), "05");
    return c;
}

void page2_title(canvas& c, std::string_view page1_title) {
    c.put(2, 2, page1_title);
    c.put(2, 2, " P.2 [PgUp for P.1]");
}

canvas kaprog_page2() {
    canvas c;
    page2_title(c, kaprog_title);
    c.put(3, 4, "Hello   message   :");
    c.put(23, 4, "54415632314B41202020202020202020");
    c.put(23, 5, "506C43434B686920202020202020202004");
    c.put(3, 6, "Radio prog enable :");
    c.put(23, 6, "1E9B2A8E3A39EE0768123682");
    c.put(3, 7, "Radio prog disable:");
    c.put(23, 7, "9D2C7C0D9E74BC1699891991");
    c.single(8);
    c.put(3, 9, "Language          : Russian          Alert    time     :");
    c.put(3, 10, "Repeat  alert     :                  Lcd      contrast :");
    c.put(3, 11, "Display format    :                  Date     format   :");
    c.put(3, 12, "Write   format    :                  Baud     rate     :");
    c.put(3, 13, "Sub     active    :                  Range    indicator:");
    c.put(3, 14, "Sub     address   :     (000--255)   Num      char     :");
    c.put(3, 15, "Recall  active    :                  Testaddr  active  :");
    c.put(3, 16, "Recall  time      :       sec");
    const char* left[] = {"ENABLE ", "NORMAL ", "NORMAL ", "INACTIVE", "000", "ACTIVE  ", "60 "};
    const char* right[] = {"8 times", "07", "DD/MM/YY", "1200 bps", "IN RANGE ", "0-9*U-][", "ACTIVE  "};
    for (int i = 0; i < 7; ++i) c.put(23, 10 + i, left[i]), c.put(60, 9 + i, right[i]);
    c.single(17);
    c.put(3, 18, "ADDRESS           : [  1  ]        [  2  ]        [  3  ]        [  4  ]");
    for (int f = 0; f < 4; ++f) {
        c.put(3, 19 + f, std::string("Disp type ") + static_cast<char>('A' + f) + "       :");
        for (int a = 0; a < 4; ++a) c.put(24 + 15 * a, 19 + f, "ALPHA");
    }
    return c;
}

canvas mprog_page2() {
    canvas c;
    page2_title(c, mprog_title);
    c.put(3, 4, "Hello   message   :");
    c.put(23, 4, "TAV21M              ");
    c.put(23, 5, "123456789           ");
    c.put(3, 7, "Radio prog enable :");
    c.put(23, 7, "1E9B2A8E3A39EE0768123682");
    c.put(3, 8, "Radio prog disable:");
    c.put(23, 8, "9D2C7C0D9E74BC1699891991");
    c.single(9);
    c.put(3, 10, "Language          :                  Alert    time     :    seconds");
    c.put(3, 11, "Recall  time      :                  Lcd      contrast :");
    c.put(3, 12, "Display format    :                  Date     format   :");
    c.put(3, 13, "Write   format    :                  Baud     rate     :");
    c.put(3, 14, "Sub     active    :                  Range    indicator:");
    c.put(3, 15, "Sub     address   :     (000--255)   Range    hold-time:    minutes");
    c.put(3, 16, "Unread  reminder  :                  Testaddr active   :");
    const char* left[] = {"ENGLISH", "OFF        ", "NORMAL ", "NORMAL ", "INACTIVE", "000", "INACTIVE"};
    const char* right[] = {" 8", "07", "DD/MM/YY", "1200 bps", "IN RANGE ", " 4", "ACTIVE  "};
    for (int i = 0; i < 7; ++i) c.put(23, 10 + i, left[i]), c.put(60, 10 + i, right[i]);
    c.single(18);
    c.put(76, 18, "\x18");
    return c;
}

canvas kaprog01_page2() {
    canvas c;
    kaprog01_title(c, " P.2 [PgUp for P.1]");
    c.put(3, 4, "Hello   message   :");
    c.put(23, 4, "362B5D38482856473C2F4D452020202020202020");
    c.put(23, 5, "4573484A3D2020202020202004");
    c.put(3, 6, "Radio prog enable :");
    c.put(23, 6, "1E9B2A8E3A39EE0768123682");
    c.put(3, 7, "Radio prog disable:");
    c.put(23, 7, "9D2C7C0D9E74BC1699891991");
    c.dbl(8);
    c.put(3, 9, "Repeat  alert    :                  Alert    time     :");
    c.put(3, 10, "Display format   :                  Lcd      contrast :");
    c.put(3, 11, "Write   format   :                  Date     format   :");
    c.put(3, 12, "Sub     active   :                  Baud     rate     :");
    c.put(3, 13, "Sub     address  :        (000-255) Range    indicator:");
    c.put(3, 14, "Recall  active   :                  Num      char     :");
    c.put(3, 15, "Recall  time     :       sec        Testaddr  active  :");
    const char* left[] = {"ENABLE ", "NORMAL ", "NORMAL", "INACTIVE", "000", "ACTIVE  ", "60 "};
    const char* right[] = {"8 times", "07", "DD/MM/YY", "1200bps", "IN RANGE ", "0-9*U -][", "ACTIVE  "};
    for (int i = 0; i < 7; ++i) c.put(23, 9 + i, left[i]), c.put(60, 9 + i, right[i]);
    c.dbl(16);
    c.put(3, 17, "ADDRESS          : [  1  ]        [  2  ]        [  3  ]        [  4  ]");
    for (int f = 0; f < 4; ++f) {
        c.put(3, 18 + f, std::string("disp  type   ") + static_cast<char>('A' + f) + "   :");
        for (int a = 0; a < 4; ++a) c.put(23 + 15 * a, 18 + f, "ALPHA");
    }
    c.dbl(22);
    return c;
}

struct page_case {
    const char* name;
    const VariantProfile& prof;
    canvas (*page1)();
    canvas (*page2)();
};

const page_case pages[] = {
    {"kaprog", kaprog_profile, kaprog_page1, kaprog_page2},
    {"mprog", mprog_profile, mprog_page1, mprog_page2},
    {"kaprog01", kaprog01_profile, kaprog01_page1, kaprog01_page2},
};

TEST(pages, page1_at_start_up_and_after_pgup) {
    for (const auto& c : pages) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        expect_screen(prog, c.page1());
        EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));
        prog.type({key::pgdn, key::pgup});
        expect_screen(prog, c.page1());
        EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));
    }
}

TEST(pages, page2_after_pgdn) {
    for (const auto& c : pages) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        prog.type({key::pgdn});
        expect_screen(prog, c.page2());
        EXPECT_EQ(prog.cursor(), (cell_pos{23, 4}));
    }
}

// The colours that tell labels, typed values, table values, keys and texts apart.
TEST(pages, attributes) {
    struct attr_case {
        const char* name;
        const VariantProfile& prof;
        bool page2;
        int x, y;
        std::uint8_t attr;
    };
    const attr_case cases[] = {
        {"frame", kaprog_profile, false, 1, 1, 0x07},
        {"label", kaprog_profile, false, 3, 5, 0x07},
        {"PgDn mark", kaprog_profile, false, 8, 2, 0x0C},
        {"title after mark", kaprog_profile, false, 12, 2, 0x07},
        {"address digits", kaprog_profile, false, 17, 5, 0x03},
        {"address frame", kaprog_profile, false, 26, 5, 0x03},
        {"message type", kaprog_profile, false, 17, 6, 0x02},
        {"kaprog title hex", kaprog_profile, false, 17, 9, 0x03},
        {"drop length", kaprog_profile, false, 36, 10, 0x03},
        {"drop active", kaprog_profile, false, 55, 21, 0x02},
        {"bar key", kaprog_profile, false, 3, 24, 0x0C},
        {"bar word", kaprog_profile, false, 8, 24, 0x07},
        {"bar last key", kaprog_profile, false, 70, 24, 0x0C},
        {"mprog title chars", mprog_profile, false, 17, 9, 0x31},
        {"mprog title end", mprog_profile, false, 25, 19, 0x31},
        {"kaprog01 suit", kaprog01_profile, false, 24, 2, 0x0C},
        {"kaprog01 greeting", kaprog01_profile, false, 59, 2, 0x0C},
        {"kaprog01 version", kaprog01_profile, false, 74, 2, 0x07},
        {"PgUp mark", kaprog_profile, true, 11, 2, 0x0C},
        {"page 2 bracket", kaprog_profile, true, 7, 2, 0x07},
        {"hello hex", kaprog_profile, true, 23, 4, 0x03},
        {"sub address", kaprog_profile, true, 25, 14, 0x03},
        {"choice row", kaprog_profile, true, 60, 9, 0x02},
        {"display type", kaprog_profile, true, 69, 22, 0x02},
        {"mprog hello chars", mprog_profile, true, 42, 4, 0x31},
        {"mprog seconds unit", mprog_profile, true, 23, 11, 0x02},
        {"mprog alert time", mprog_profile, true, 61, 10, 0x02},
        {"mprog marked separator", mprog_profile, true, 76, 18, 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        if (c.page2) prog.type({key::pgdn});
        EXPECT_EQ(prog.screen().at(c.x, c.y).attr, c.attr);
    }
}

TEST(exit_question, esc_then_y_ends_each_program_and_other_keys_return) {
    for (const auto& c : pages) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        prog.type({key::esc});
        EXPECT_EQ(prog.text(24, 2, 12), " Exit? (Y/N)");
        EXPECT_EQ(prog.screen().at(3, 24).attr, 0x0C);
        prog.type({key::of_char('n')});
        EXPECT_FALSE(prog.ended());
        EXPECT_EQ(prog.text(24, 2, 5), " [SP]");
        EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));
        prog.type({key::esc, key::of_char('y')});  // lower case: raised by the loop, or taken by mprog
        EXPECT_TRUE(prog.ended());
        EXPECT_EQ(prog.screen().attr(), 0x07);
    }
}

TEST(exit_question, only_the_y_key_code_is_yes_in_kaprog) {
    running_program prog(kaprog_profile);
    prog.type({key::esc, 0x0059});  // a "Y" character without the Y key's scan code
    EXPECT_FALSE(prog.ended());
    running_program m(mprog_profile);
    m.type({key::esc, 0x0059});
    EXPECT_TRUE(m.ended());
}

TEST(message_line, unknown_numbers_leave_the_line_blank_and_long_texts_stay_inside_the_frame) {
    running_program prog(mprog_profile);
    programmer& p = prog.prog();  // the program thread is parked in its key wait
    for (int n : {0, 6, 18, 22, 25, 200}) {
        dispcommsg(p, static_cast<std::uint8_t>(n));
        EXPECT_EQ(prog.text(24, 2, 77), std::string(77, ' ')) << n;
        EXPECT_EQ(prog.cursor(), (cell_pos{2, 24}));
    }
    dispcommsg(p, 12);
    EXPECT_EQ(prog.text(24, 2, 77),
              " Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)  ");
    EXPECT_EQ(prog.cursor(), (cell_pos{77, 24}));
    EXPECT_EQ(prog.screen().at(76, 24).attr, 0x0C);
    EXPECT_EQ(prog.screen().attr(), 0x03);
    EXPECT_EQ(prog.text(24, 79, 1), "\xBA");
}

// The wordings that differ between the deliverables.
TEST(message_line, wording_per_deliverable) {
    struct msg_case {
        const VariantProfile& prof;
        int n;
        std::string_view text;
    };
    const msg_case cases[] = {
        {kaprog_profile, 3, " Read from pager..."},
        {mprog_profile, 3, " Reading from pager..."},
        {mprog_profile, 4, " Writing to pager..."},
        {kaprog01_profile, 9, " File exist! Overwrite? (Y/N)"},
        {mprog_profile, 9, " File already exist. Overwrite? (Y/N)"},
        {kaprog_profile, 13, " Same address error!  Please re-enter the address."},
        {mprog_profile, 14, " Cannot find pager programmer. Please check your connection."},
        {kaprog01_profile, 15, " Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!"},
        {mprog_profile, 16, " The total number of mailboxes exceeded 100. Write operation aborted."},
        {kaprog01_profile, 17, " Pub. folder data is input incorrectly! Autocorrect & save to file? (Y/N)"},
        {kaprog_profile, 19, "         The responding addr. used as pri. call or be inactived!"},
        {mprog_profile, 20, " The first address is reserved for private calls."},
        {kaprog_profile, 21, "        All actived mail drop length is than 100, Auto correct!"},
        {kaprog_profile, 23, "       The drop length can not be 00 when this drop will be active !"},
        {kaprog01_profile, 23, "       The drop lenght can not be 00 when this drop will be active !"},
        {kaprog01_profile, 24, " All ctived mail drop length  is than 100,this drop can't be actived"},
        {mprog_profile, 24, " The total number of active mailboxes is 100. This box remains inactive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prof.program) + " " + std::to_string(c.n));
        running_program prog(c.prof);
        dispcommsg(prog.prog(), static_cast<std::uint8_t>(c.n));
        std::string want(c.text);
        want.resize(77, ' ');
        EXPECT_EQ(prog.text(24, 2, 77), want);
        EXPECT_EQ(prog.cursor(), (cell_pos{2 + static_cast<int>(c.text.size()), 24}));
    }
}

// Keys typed while a message is being drawn never answer the question it asks.
TEST(message_line, keys_typed_ahead_are_discarded) {
    running_program prog(kaprog_profile);
    prog.type_ahead({key::esc, key::upper_y});
    EXPECT_FALSE(prog.ended());
    EXPECT_EQ(prog.text(24, 2, 12), " Exit? (Y/N)");
}

}  // namespace
}  // namespace pgm::test
