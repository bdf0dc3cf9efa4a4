// The commands through the main loop: save and load with their questions and failures, the
// encoder's errors, the mail-drop question, and the pager write and read on the simulated pager.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/expected_images.h"
#include "tests/harness.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
// Runs the whole program on a virtual screen: a test builds a running_program for one profile,
// feeds it keys, then compares the message line, the cursor, the configuration, the files on disk
// or the simulated pager's stores. A command is a small dialogue, so the keys have to follow its
// questions, and a result or error message takes one key as its acknowledgement. Values the
// editors would not let through are written straight into prog().cfg between keys. Screen cells
// are read with at(column, row), but text takes row, column and width.
constexpr std::uint16_t D = key::down, L = key::left, R = key::right, SP = key::space,
                        PD = key::pgdn, PU = key::pgup, ENT = key::enter, ESC = key::esc, BS = key::backspace;

// A fresh folder per test, removed afterwards.
class files : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.file(name); }

    // Stops right after Enter: an overwrite question or a result message is still open on return,
    // and the caller types the answer or the acknowledging key. It needs the bar on screen and a
    // configuration that passes the mail-drop and encoder checks; otherwise the name's characters
    // go to another dialogue.
    void save(running_program& prog, const std::string& name) {
        prog.type({key::f3});
        prog.type(keys_of(name));
        prog.type({ENT});
    }
    // A load that succeeds comes straight back to the bar, while a failed one leaves its error
    // waiting for a key, so the caller adds a Space after a failure.
    void load(running_program& prog, const std::string& name) {
        prog.type({key::f4});
        prog.type(keys_of(name));
        prog.type({ENT});
    }
    // Declared before dir_, because members are initialised in order of declaration and dir_ takes
    // its path from here.
    temp_folder folder_{"pf"};
    fs::path dir_ = folder_.path();
};


// Saving an untouched configuration pins the file layout byte by byte, so a changed default,
// offset or length shows up here.
TEST_F(files, save_of_the_defaults_is_the_370_bytes_of_the_layout) {
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        running_program prog(k.prof);
        std::string name = path(std::string(k.prof.program) + ".cfg");
        save(prog, name);
        EXPECT_TRUE(message_is(prog, " Saving to file... ok!"));
        // The message begins at column 2 and " Saving to file... " is 19 characters long, which
        // puts the result at column 21.
        EXPECT_EQ(prog.screen().at(21, 24).attr, 0x07);  // "ok!" in grey
        auto bytes = read_all(name);
        // This form of std::equal takes its length from bytes alone, so the size has to be settled
        // first or a longer file could be compared past the end of want.
        ASSERT_EQ(bytes.size(), 370U);
        file_bytes want = k.bytes();
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin()));
        prog.type({SP});  // state 4: any key brings the bar back
        EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
        EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));
    }
}

TEST_F(files, edits_survive_save_and_load_into_a_fresh_program) {
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        SCOPED_TRACE(prof->program);
        std::string name = path(std::string(prof->program) + ".cfg");
        running_program a(*prof);
        // 1234560 is 8 x 154320, hence frame 0. The seventh digit moves the cursor on to address
        // 2, which is why the next script begins with Left.
        a.type(keys_of("1234560"));           // address 1, frame 0 like its partner
        // Five Downs from the PN pass rows 6, 7, 9 and 10 and end on the ACTIVE field of drop 0,
        // row 11.
        a.type({L, D, D, D, D, D, SP});        // drop 0 off
        // The contrast is in the right-hand column: Right goes to Alert time, Down to the
        // contrast, and one Space raises 7 to 8.
        a.type({PD, D, D, D, D, R, D, SP});    // contrast 08
        a.type({PU});
        save(a, name);
        ASSERT_TRUE(message_is(a, " Saving to file... ok!"));

        // The two programs share nothing but the file, so the edited values in b can have come
        // from there alone.
        running_program b(*prof);
        load(b, name);
        EXPECT_TRUE(message_is(b, " [SP] SELECT"));
        EXPECT_EQ(std::string(b.prog().cfg.address[0].pn.data()), "1234560");
        EXPECT_EQ(b.prog().cfg.pubbox[0].active, 0);
        EXPECT_EQ(b.prog().cfg.contrast, 8);
        EXPECT_EQ(b.text(5, 17, 7), "1234560");
        EXPECT_EQ(b.text(11, 17, 8), "INACTIVE");
        EXPECT_EQ(b.cursor(), (cell_pos{17, 5}));
        b.type({PD});
        EXPECT_EQ(b.prog().cfg.contrast, 8);
    }
}

TEST_F(files, cancel_decline_and_overwrite) {
    running_program prog(kaprog_profile);
    std::string name = path("x.cfg");
    prog.type({key::f3});
    EXPECT_TRUE(message_is(prog, " Save config. to file.  Filename: "));
    // The prompt is 34 characters long and begins at column 2, so the name starts at column 36.
    EXPECT_EQ(prog.cursor(), (cell_pos{36, 24}));
    prog.type(keys_of("abc"));
    EXPECT_EQ(prog.text(24, 36, 3), "abc");  // as typed, in yellow
    EXPECT_EQ(prog.screen().at(36, 24).attr, 0x0E);
    prog.type({ESC});
    EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
    EXPECT_FALSE(fs::exists(name));

    // Three bytes, so that the size alone tells the outcomes apart: 3 is untouched, 370 replaced,
    // 373 appended to.
    write_all(name, {1, 2, 3});
    save(prog, name);
    EXPECT_TRUE(message_is(prog, " File exist! Overwrite? (Y/N)"));
    prog.type(keys_of("n"));
    EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
    EXPECT_EQ(read_all(name).size(), 3U);
    save(prog, name);
    prog.type(keys_of("y"));
    EXPECT_TRUE(message_is(prog, " Saving to file... ok!"));
    EXPECT_EQ(read_all(name).size(), 370U);  // replaced, not appended to

    // The file is still there from the kaprog save, so mprog has to ask as well, in its own words.
    running_program m(mprog_profile);
    save(m, name);
    EXPECT_TRUE(message_is(m, " File already exist. Overwrite? (Y/N)"));
    m.type(keys_of("y"));
    EXPECT_TRUE(message_is(m, " Saving to file... ok!"));
}

TEST_F(files, failed_saves_keep_the_old_file) {
    running_program prog(kaprog_profile);
    // Nothing exists under this name, so no overwrite question comes in between and the error
    // follows Enter directly.
    save(prog, path("missing/folder/x.cfg"));
    EXPECT_TRUE(message_is(prog, " Saving to file... write file error!"));
    prog.type({SP});
    // An existing folder counts as an existing file: the question has to be answered before the
    // write gets its chance to fail.
    save(prog, dir_.string());  // a folder as the name
    prog.type(keys_of("y"));
    EXPECT_TRUE(message_is(prog, " Saving to file... write file error!"));
    EXPECT_TRUE(fs::is_directory(dir_));
    prog.type({SP});

    if (::geteuid() != 0) {  // root writes anywhere
        std::string old = path("old.cfg");
        write_all(old, {9, 9, 9});
        // The folder loses its write permission but old.cfg itself keeps its own. Opening the old
        // file in place would therefore still work; the expected failure depends on a save that
        // must create or replace an entry in the folder.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        save(prog, old);
        prog.type(keys_of("y"));
        EXPECT_TRUE(message_is(prog, " Saving to file... write file error!"));
        EXPECT_EQ(read_all(old), (std::vector<std::uint8_t>{9, 9, 9}));
    }
    running_program m(mprog_profile);
    save(m, path("missing/x.cfg"));
    EXPECT_TRUE(message_is(m, " Saving to file... write error!"));
    save(m, "");
}

TEST_F(files, loads_that_fail_change_nothing) {
    std::string short_file = path("short.cfg"), long_file = path("long.cfg");
    // 300 bytes fall short of the 370 of the layout. A load that filled the configuration while
    // reading would leave zeros behind.
    write_all(short_file, std::vector<std::uint8_t>(300, 0x00));
    file_bytes good = kaprog_default_file();
    std::vector<std::uint8_t> longer(good.begin(), good.end());
    longer[0] = 0x41;  // "41" as the first hello characters
    // Thirty bytes beyond the layout: a file that is too long is still loaded, and its tail is
    // ignored.
    longer.resize(400, 0x77);
    write_all(long_file, longer);
    running_program prog(kaprog_profile);
    // Differs from the default 2004000, so a failed load that fell back to the defaults would be
    // noticed too.
    prog.type(keys_of("1111111"));
    // The empty name is no special case: it gives the same load error as a missing file.
    for (const std::string& name : {std::string(), path("none.cfg"), short_file}) {
        SCOPED_TRACE(name);
        load(prog, name);
        EXPECT_TRUE(message_is(prog, " Loading file... load file error!"));
        EXPECT_EQ(std::string(prog.prog().cfg.address[0].pn.data()), "1111111");
        prog.type({SP});
        EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
    }
    load(prog, long_file);
    EXPECT_EQ(std::string(prog.prog().cfg.address[0].pn.data()), "2004000");
    EXPECT_EQ(std::string(prog.prog().cfg.hellomsg1.data(), 2), "41");
}

TEST_F(files, out_of_range_values_from_a_file_show_a_marker_and_toggle_back) {
    file_bytes f = kaprog_default_file();
    f[72] = 40;  // contrast
    f[77] = 0xFF;
    std::string name = path("odd.cfg");
    write_all(name, std::vector<std::uint8_t>(f.begin(), f.end()));
    running_program prog(kaprog_profile);
    load(prog, name);
    // The editor never lets address 1 become public, but a load does not apply that rule.
    EXPECT_EQ(prog.text(6, 17, 7), "PUBLIC ");  // address 1 arrives public
    prog.type({PD});
    EXPECT_EQ(prog.text(10, 60, 2), "??");
    // From a value outside the table the toggle goes to its start: 40 becomes 0, not 41.
    prog.type({D, D, D, D, R, D, SP});  // Lcd contrast: back into the table's range
    EXPECT_EQ(prog.prog().cfg.contrast, 0);
    EXPECT_EQ(prog.text(10, 60, 2), "00");

    file_bytes g = kaprog01_default_file();
    g[67] = 2;  // INCRE2: a write format the editor never offers
    write_all(name, std::vector<std::uint8_t>(g.begin(), g.end()));
    running_program k01(kaprog01_profile);
    load(k01, name);
    // A write format of 2 counts as incrementing in kaprog01 as well, and PgDn then lands below
    // the Write format line.
    k01.type({PD});
    EXPECT_EQ(k01.text(11, 23, 6), "INCRE2");
    EXPECT_EQ(k01.cursor(), (cell_pos{23, 18}));  // incrementing: on the first display type
}

TEST_F(files, file_name_entry) {
    running_program prog(mprog_profile);
    prog.type({key::f4});
    prog.type(keys_of("a/b"));
    EXPECT_EQ(std::string(prog.prog().st.filename.data()), "a/b");  // names keep their case
    // Backspace here is a plain move: from position 3 back to position 1, column 36 + 1.
    prog.type({BS, BS});
    EXPECT_EQ(prog.cursor(), (cell_pos{37, 24}));
    EXPECT_EQ(std::string(prog.prog().st.filename.data()), "a/b");  // nothing erased
    // The first Left reaches position 0, the second wraps to the last of the 42 positions, column
    // 36 + 41 = 77.
    prog.type({L, L});
    EXPECT_EQ(prog.cursor(), (cell_pos{77, 24}));  // from 0 to 41
    // Typing at position 41 wraps the cursor to 0 without touching the terminator at index 42.
    prog.type(keys_of("z"));
    EXPECT_EQ(prog.cursor(), (cell_pos{36, 24}));
    EXPECT_EQ(prog.prog().st.filename[41], 'z');
    EXPECT_EQ(prog.prog().st.filename[42], '\0');
    // Four Rights from position 0 lead past the NUL at index 3, so the next character is stored
    // beyond the end of the name.
    prog.type({R, R, R, R});
    prog.type(keys_of("q"));
    EXPECT_EQ(prog.prog().st.filename[4], 'q');
    EXPECT_EQ(std::string(prog.prog().st.filename.data()), "a/b");  // the NUL at position 3 ends the name
    prog.type({ESC});

    running_program k(kaprog_profile);
    k.type({key::f3});
    // Fills positions 0 to 41 exactly, which brings the cursor round to the start; the next
    // character replaces the first x and keeps the other 41.
    k.type(std::vector<std::uint16_t>(42, key::of_char('x')));
    EXPECT_EQ(k.cursor(), (cell_pos{36, 24}));
    k.type(keys_of("y"));
    EXPECT_EQ(std::string(k.prog().st.filename.data()), "y" + std::string(41, 'x'));
}

TEST(encoder_errors, page_1_is_drawn_and_the_cursor_goes_to_the_address) {
    struct err_case {
        const char* name;
        const VariantProfile& prof;
        std::uint16_t command;
        // Index into cfg.address, counted from 0: 3 is address 4.
        int address;
        const char* pn;
        std::string_view text;
        // Column on the PN row where the cursor must land; addresses 1 to 4 are at 17, 33, 49 and
        // 65. For a faulty pair it is the first of the two.
        int x;
    };
    const err_case cases[] = {
        {"save with equal addresses 3 and 4", kaprog_profile, key::f3, 3, "2004016",
         " Same address error!  Please re-enter the address.", 49},
        {"write with address 2 out of range", mprog_profile, key::f1, 1, "0000003",
         " Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)", 33},
        {"write with frames of 1 and 2 different", kaprog01_profile, key::f1, 1, "2004013",
         " Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        // Set behind the editor's back, which would have brought the partner's frame into line.
        // 2004013 is in frame 5, its partner 2004000 in frame 0, and that gives the frame error.
        prog.prog().cfg.address[c.address].pn = text<8>(c.pn);
        // Starting on page 2 makes the error responsible for drawing page 1, which the ADDRESS
        // heading then proves.
        prog.type({PD, c.command});  // from page 2
        EXPECT_TRUE(message_is(prog, c.text));
        EXPECT_EQ(prog.text(4, 3, 7), "ADDRESS");
        EXPECT_EQ(prog.pager().changes, 0U);  // nothing sent
        prog.type({SP});
        EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
        EXPECT_EQ(prog.cursor(), (cell_pos{c.x, 5}));
    }
}

TEST(mail_drop_question, correct_on_yes_or_abort) {
    auto overfull = [](running_program& prog) {
        // Eleven drops of 10 make 110 even before drop 11 is counted.
        for (int j = 0; j <= 10; ++j) prog.prog().cfg.pubbox[j].length = text<3>("10");
    };
    running_program prog(kaprog_profile);
    overfull(prog);
    prog.type({key::f1});
    EXPECT_TRUE(message_is(prog, " Pub. folder data is input incorrectly! Autocorrect & write to pager? (Y/N)"));
    // Declining leaves the drops as they were, so the same question must come again at the next
    // F1.
    prog.type(keys_of("n"));
    EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
    EXPECT_EQ(prog.prog().cfg.pubbox[10].active, 1);
    prog.type({key::f1});
    // Drops 0 to 9 already fill the 100, so 10 and 11 are switched off. A drop switched off this
    // way keeps its length.
    prog.type(keys_of("y"));  // corrected, then written in the same pass
    EXPECT_EQ(prog.prog().cfg.pubbox[9].active, 1);
    EXPECT_EQ(prog.prog().cfg.pubbox[10].active, 0);
    EXPECT_EQ(prog.prog().cfg.pubbox[11].active, 0);
    EXPECT_EQ(std::string(prog.prog().cfg.pubbox[10].length.data()), "10");
    EXPECT_TRUE(message_is(prog, " Verifying...ok!"));
    EXPECT_EQ(prog.text(21, 36, 8), "INACTIVE");

    running_program nines(kaprog01_profile);
    // Twelve drops of 09 make 108. The first eleven take 99, so the last is cut to 01 and stays
    // active instead of being switched off.
    for (auto& b : nines.prog().cfg.pubbox) b.length = text<3>("09");
    nines.type({key::f3});
    EXPECT_TRUE(message_is(nines, " Pub. folder data is input incorrectly! Autocorrect & save to file? (Y/N)"));
    nines.type(keys_of("y"));
    EXPECT_EQ(std::string(nines.prog().cfg.pubbox[11].length.data()), "01");
    EXPECT_EQ(nines.prog().cfg.pubbox[11].active, 1);
    EXPECT_TRUE(message_is(nines, " Save config. to file.  Filename: "));

    running_program m(mprog_profile);
    overfull(m);
    m.type({key::f3});
    EXPECT_TRUE(message_is(m, " The total number of mailboxes exceeded 100. Save operation aborted."));
    // mprog offers no correction: the y merely acknowledges the message, and the drops stay
    // overfull.
    m.type(keys_of("y"));
    EXPECT_TRUE(message_is(m, " [SP] SELECT"));
    EXPECT_EQ(m.prog().cfg.pubbox[10].active, 1);
}

TEST(mail_drop_check, who_passes) {
    struct check_case {
        const char* name;
        const VariantProfile& prof;
        // A plain function pointer, so the lambdas in the table may not capture anything.
        void (*setup)(PagerConfig&);
        bool passes;
    };
    const check_case cases[] = {
        {"defaults", kaprog_profile, [](PagerConfig&) {}, true},
        {"mprog defaults: 96", mprog_profile, [](PagerConfig&) {}, true},
        {"exactly 100", mprog_profile, [](PagerConfig& c) { c.pubbox[0].length = text<3>("12"); }, true},
        {"drop 0 inactive hides 150 behind it", kaprog_profile,
         [](PagerConfig& c) {
             // Eleven drops of 14 make 154. kaprog lets this through once drop 0 is inactive,
             // though the others are well over 100.
             c.pubbox[0].active = 0;
             for (int j = 1; j < 12; ++j) c.pubbox[j].length = text<3>("14");
         }, true},
        {"mprog totals every active drop", mprog_profile,
         [](PagerConfig& c) {
             // The same 154 as in the kaprog case, but here the state of drop 0 makes no
             // difference to the sum.
             c.pubbox[0].active = 0;
             for (int j = 1; j < 12; ++j) c.pubbox[j].length = text<3>("14");
         }, false},
        {"the drop under the cursor may not be 00", kaprog01_profile,
         [](PagerConfig& c) { c.pubbox[0].active = 0, c.pubbox[0].length = text<3>("00"); }, false},
        {"mprog does not mind 00", mprog_profile,
         [](PagerConfig& c) { c.pubbox[0].active = 0, c.pubbox[0].length = text<3>("00"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        c.setup(prog.prog().cfg);
        // F3 fits this check because a pass stops at the file name prompt, before anything is
        // written.
        prog.type({key::f3});
        EXPECT_EQ(message_is(prog, " Save config. to file."), c.passes);
    }
}

TEST(pager, write_verifies_and_the_stores_hold_the_image) {
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        SCOPED_TRACE(prof->program);
        running_program prog(*prof);
        prog.type({key::f1});
        EXPECT_TRUE(message_is(prog, " Verifying...ok!"));
        EXPECT_EQ(prog.screen().at(15, 24).attr, 0x07);
        // The EEPROM must equal the buffer the encoder filled, and the decoder arrays, counted
        // from 0, the matching warray numbered from 1.
        EXPECT_EQ(prog.pager().eeprom, prog.prog().databufout);
        EXPECT_EQ(prog.pager().decoder_arrays[0], prog.prog().warray1);
        EXPECT_EQ(prog.pager().decoder_arrays[2], prog.prog().warray3);
        EXPECT_TRUE(prog.pager().violations.empty());
        // Read back into a fresh program on the same pager stores.
        running_program other(*prof);
        // Copying the stores stands in for moving the same pager to another programmer; the
        // configuration is not carried over.
        other.pager().eeprom = prog.pager().eeprom;
        other.pager().decoder_arrays = prog.pager().decoder_arrays;
        // A value that is not the default, so the 2004000 expected below must have been read from
        // the pager.
        other.prog().cfg.address[0].pn = text<8>("1111111");
        other.type({key::f2});
        EXPECT_TRUE(message_is(other, " [SP] SELECT"));
        EXPECT_EQ(std::string(other.prog().cfg.address[0].pn.data()), "2004000");
    }
}

TEST(pager, faults_give_fail_or_the_supply_error) {
    struct fault_case {
        const char* name;
        const VariantProfile& prof;
        sim_faults faults;
        bool ends_after_key;
        std::string_view text;
    };
    const fault_case cases[] = {
        {"write protected", kaprog_profile, {.eeprom_write_protect = true}, false, " Verifying...fail!"},
        {"no eeprom", kaprog01_profile, {.eeprom_absent = true}, false, " Verifying...fail!"},
        {"no decoder", mprog_profile, {.decoder_absent = true}, false, " Verifying...fail!"},
        // Every program returns to the pages with the values kept, as mprog always has.
        {"no supply", kaprog_profile, {.no_supply = true}, false, " No power supply error!"},
        {"no supply", kaprog01_profile, {.no_supply = true}, false, " No power supply error!"},
        {"no supply", mprog_profile, {.no_supply = true}, false, " Cannot find pager programmer. Please check your connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prof.program) + " " + c.name);
        running_program prog(c.prof, c.faults);
        // With an incrementing format a verified write would step the addresses; selecting it here
        // makes the comparison below prove that a failed write does not.
        prog.type({PD, D, D, D, D, D, D, D, SP, PU});  // INCRE-1 (kaprog01: the display format)
        // Taken before F1, since the write works on the same configuration object.
        PagerConfig before = prog.prog().cfg;
        prog.type({key::f1});
        EXPECT_TRUE(message_is(prog, c.text));
        EXPECT_EQ(std::string(prog.prog().cfg.address[0].pn.data()), std::string(before.address[0].pn.data()));
        prog.type({SP});
        EXPECT_EQ(prog.ended(), c.ends_after_key);
        if (!c.ends_after_key) {
            EXPECT_TRUE(message_is(prog, " [SP] SELECT"));
        }
    }
}

TEST(pager, a_verified_write_steps_the_addresses) {
    running_program prog(kaprog_profile);
    // Two Spaces on the Write format line: INCRE-1, then INCRE-8.
    prog.type({PD, D, D, D, D, D, D, D, SP, SP, PU});  // INCRE-8
    prog.prog().cfg.address[1].msgtype = 0;  // a private partner steps too
    prog.type({key::f1});
    EXPECT_TRUE(message_is(prog, " Verifying...ok!"));
    EXPECT_EQ(std::string(prog.prog().cfg.address[0].pn.data()), "2004008");
    EXPECT_EQ(std::string(prog.prog().cfg.address[1].pn.data()), "2004016");
    EXPECT_EQ(prog.text(5, 17, 11), "2004008 (0)");

    running_program k01(kaprog01_profile);
    // The Space on Write format also fixes the base addresses, from which later steps are worked
    // out.
    k01.type({PD, D, D, D, D, D, D, SP, PU});  // INCRE1: the base is taken here
    k01.type({key::f1});
    EXPECT_TRUE(message_is(k01, " Verifying...ok!"));
    // Address 1 goes from frame 0 to frame 1, and an address whose base frame is 0 then moves by 1
    // - 8 = -7: 2004008 becomes 2004001, 2004024 becomes 2004017.
    EXPECT_EQ(std::string(k01.prog().cfg.address[0].pn.data()), "2004001");
    EXPECT_EQ(std::string(k01.prog().cfg.address[1].pn.data()), "2004001");  // frame 0 is its base frame: back 7
    EXPECT_EQ(std::string(k01.prog().cfg.address[3].pn.data()), "2004017");
    EXPECT_EQ(k01.cursor(), (cell_pos{17, 5}));
}

TEST(pager, keys_typed_during_a_write_never_answer_a_later_question) {
    running_program prog(kaprog_profile);
    // All three keys are waiting before the write begins. Had Esc survived, it would have
    // acknowledged the result, so the message still on screen shows that the queue was emptied.
    prog.type_ahead({key::f1, ESC, key::upper_y});
    EXPECT_TRUE(message_is(prog, " Verifying...ok!"));
    EXPECT_FALSE(prog.ended());
}

}  // namespace
}  // namespace pgm::test
