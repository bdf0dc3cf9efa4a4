// The everyday jobs run as a technician runs them, through the programs themselves and the
// simulated pager kept in a file: --verify, --diff, --export and --import, the refused options,
// --help, --autocorrect and --port-test; and the exact round trip of bytes through JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/field_map.h"
#include "os/clock.h"
#include "sim/sim_pager.h"
#include "jobs/file_jobs.h"
#include "jobs/pager_jobs.h"
#include "formats/config_json.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The macros hold the paths of the three programs. Taking the name as a string_view makes ==
// compare its characters, not a pointer. A profile named neither kaprog nor mprog gets the path of
// kaprog01, so a fourth profile would run the wrong program until it has a case here.
std::string program_path(const VariantProfile& p) {
    std::string_view n = p.program;
    return n == "kaprog" ? KAPROG_PATH : n == "mprog" ? MPROG_PATH : KAPROG01_PATH;
}

// Matches a whole line, not a part of one: the newline put in front lets the first line match too,
// and the one after it must be in the output. In "3 differences\n" the line "3 differences" is
// found and "differences" is not. A last line that lacks its newline does not count.
bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// Each test gets a new object, and with it a temporary folder of its own, so file names such as
// f.cfg and p.sim can be used again from test to test. Within one test they are shared: a loop
// that needs a new pager or no output file must overwrite or remove the old one.
class tasks : public ::testing::Test {
protected:
    // Verify records its transfers: keep them out of the real record in the home folder.
    void SetUp() override { ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1); }
    // The name as the test itself must use it. The programs run inside the folder and take the
    // bare name, but the test process stays in its own working folder.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The program run in the test's folder, so file names in the output stay short.
    run_result program(const VariantProfile& p, const std::string& args) const {
        // The cd happens in the shell that starts the program, so the working folder of the test
        // process does not move, and && keeps the program from running elsewhere if cd fails. The
        // arguments reach the shell unquoted, which is what lets a caller add a redirection such
        // as 2>&1.
        return run("cd " + dir_.string() + " && " + program_path(p) + " " + args);
    }
    // Sets up both sides of a comparison and runs it: `file` becomes f.cfg and `pager` becomes the
    // store of the simulated pager. Both are written anew at each call, so nothing an earlier call
    // left in p.sim can affect the result. `more` goes last on the command line, for extra options
    // such as a fault.
    run_result verify(const VariantProfile& p, const file_bytes& file, const file_bytes& pager,
                      const std::string& more = "") {
        write_all(at("f.cfg"), file);
        write_all(at("p.sim"), pager);
        return program(p, "--virtual-time --port sim:p.sim --verify f.cfg " + more);
    }
    // Must stay declared before dir_: members are initialised in the order of declaration, and
    // dir_ takes its path from this one.
    temp_folder folder_{"pager-tasks-"};
    fs::path dir_ = folder_.path();
};

// ---- --verify ----

TEST_F(tasks, verify_of_a_pager_that_holds_the_file_writes_nothing) {
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        auto r = verify(k.prof, k.bytes(), k.bytes());
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "the pager holds what f.cfg encodes")) << r.out;
        auto stored = read_all(at("p.sim"));
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), k.bytes().begin()));
    }
    // kaprog01 reads back 251 bytes, so the last five of the pager's memory are not compared.
    file_bytes pager = kaprog01_default_file();
    // Byte 252 lies past 250, the last byte kaprog01 reads back, so this difference must go unseen
    // and the exit code stays 0. The same change under kaprog, which reads all 256, must be
    // reported.
    pager[252] = 9;
    EXPECT_EQ(verify(kaprog01_profile, kaprog01_default_file(), pager).code, 0);
    file_bytes k_pager = kaprog_default_file();
    k_pager[252] = 9;
    auto r = verify(kaprog_profile, kaprog_default_file(), k_pager);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has_line(r.out, "image byte 252: file 0x00, pager 0x09")) << r.out;
}

// The read leaves the pager's stores as they were and breaks no rule of the chips' protocols.
TEST_F(tasks, verify_changes_nothing_on_the_pager) {
    // Calls verify_mode in this process, not through the program, since the counters and
    // violations of the simulated pager can only be looked at on the object itself. The pager and
    // the job are given the same clock.
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        virtual_clock clk;
        sim_pager pager(clk);
        file_bytes f = k.bytes();
        // A configuration file is the 256 image bytes followed by three decoder arrays, one byte
        // for each bit. The image goes to the EEPROM and each array to the decoder's own store, so
        // the pager starts out holding just what the file says.
        std::copy(f.begin(), f.begin() + 256, pager.eeprom.begin());
        // The pager counts its arrays from 0 and array_byte from 1, hence a + 1.
        for (int a = 0; a < 3; ++a)
            std::copy(f.begin() + static_cast<std::ptrdiff_t>(array_byte(a + 1, 0)),
                      f.begin() + static_cast<std::ptrdiff_t>(array_byte(a + 1, 0) + pcf_array_bits),
                      pager.decoder_arrays[static_cast<std::size_t>(a)].begin());
        // Changed after the pager was loaded, so the file says 3 where the pager has 7. The job
        // then has a difference to report and returns 1, and the pager's byte must still be 7
        // afterwards: a verify that wrote the file would leave 3.
        f[72] = 3;
        write_all(at("f.cfg"), f);
        EXPECT_EQ(verify_mode({k.prof, pager, clk}, at("f.cfg")), 1);
        EXPECT_EQ(pager.changes, 0U);
        EXPECT_TRUE(pager.violations.empty()) << pager.violations.front();
        EXPECT_EQ(pager.eeprom[72], 7);
    }
}

// Each case changes one thing in the pager's copy of a default file and expects the line that
// names it. Bytes that belong to a field are reported in the terms of that field; the others fall
// back to an image byte or a decoder bit.
TEST_F(tasks, verify_names_each_kind_of_difference) {
    struct c {
        const VariantProfile& prof;
        // Works on a copy of the default file that then becomes the pager's store; the file side
        // keeps the default.
        std::function<void(file_bytes&)> change_pager;
        std::string line;
    };
    // Address 2 has its 18 bits at byte 276, which is array 1 bit 20, up to bit 37. They hold the
    // address divided by 8: 2004008 gives 250501 and 2004016 gives 250502, which end in 01 and 10,
    // so bits 36 and 37 differ. Mail drop n keeps its length at 79 + 2(n-1), with 0x80 for active:
    // 0x80 | 10 is active with length 10, and a plain 0x05 is inactive. Its start slot is the byte
    // after.
    const c cases[] = {
        {kaprog_profile, [](file_bytes& f) { put_address_bits(f, 276, 2004016); },
         "address 2: file 2004008, pager 2004016 (decoder array 1 bits 36, 37)"},
        {kaprog_profile, [](file_bytes& f) { f[array_byte(3, 1)] = 1; },
         "address 1: file 2004000, pager 2004002 (decoder array 3 bit 1)"},
        {kaprog_profile, [](file_bytes& f) { f[array_byte(2, 0)] = 1; }, "address 3 active: file ACTIVE, pager INACTIVE"},
        {kaprog_profile, [](file_bytes& f) { f[77] = 0x06; }, "address 4 message type: file PUBLIC, pager PRIVATE"},
        {kaprog_profile, [](file_bytes& f) { f[79 + 2 * 4] = 0x80 | 10; }, "mail drop 5 length: file 05, pager 10"},
        {kaprog_profile, [](file_bytes& f) { f[79 + 2 * 2] = 0x05; }, "mail drop 3 active: file ACTIVE, pager INACTIVE"},
        {kaprog_profile, [](file_bytes& f) { f[103] = 0x41; },
         "mail drop 1 title: file 4B4148416A303104, pager 414148416A303104"},
        {kaprog_profile, [](file_bytes& f) { f[0] = 0x58; },
         "hello message line 1: file 54415632314B41202020202020202020, pager 58415632314B41202020202020202020"},
        {kaprog_profile, [](file_bytes& f) { f[51] = 0; },
         "radio prog enable: file 1E9B2A8E3A39EE0768123682, pager 1E9B2A8E3A39EE0768123600"},
        {kaprog_profile, [](file_bytes& f) { f[69] = 255; }, "sub address: file 000, pager 255"},
        {kaprog_profile, [](file_bytes& f) { f[72] = 40; }, "lcd contrast: file 07, pager 40 (not a page value)"},
        {kaprog_profile, [](file_bytes& f) { f[array_byte(3, 7)] = 0; }, "baud rate: file 1200 bps, pager 512 bps"},
        {kaprog_profile, [](file_bytes& f) { f[229] = 0; }, "address 2 disp type B: file ALPHA, pager NUM"},
        {kaprog_profile, [](file_bytes& f) { f[243] = 61; }, "recall time: file 60, pager 61 (not a page value)"},
        {kaprog_profile, [](file_bytes& f) { f[65] = 7; }, "image byte 65: file 0x00, pager 0x07"},
        {kaprog_profile, [](file_bytes& f) { f[82] = 0x50; }, "mail drop 2 start slot: file 0x46, pager 0x50"},
        {kaprog_profile, [](file_bytes& f) { f[array_byte(3, 30)] = 1; }, "decoder array 3 bit 30: file 0, pager 1"},
        {mprog_profile, [](file_bytes& f) { f[112] = 'X'; },
         "mail drop 2 title: file \"FOLDER1  \", pager \"XOLDER1  \""},
        {mprog_profile, [](file_bytes& f) { f[20] = 0x07; },
         "hello message line 2: file \"123456789           \", pager \"\\x0723456789           \""},
        {mprog_profile, [](file_bytes& f) { f[64] = 2; }, "language: file ENGLISH, pager GERMAN"},
        {mprog_profile, [](file_bytes& f) { f[244] = 6; }, "range hold-time: file 4, pager 6"},
        {mprog_profile, [](file_bytes& f) { f[71] = 10; }, "alert time: file 8, pager 10"},
        {mprog_profile, [](file_bytes& f) { f[243] = 30; }, "recall time: file OFF, pager 30"},
        {mprog_profile, [](file_bytes& f) { f[74] = 1; }, "unread reminder: file INACTIVE, pager ACTIVE"},
        {kaprog01_profile, [](file_bytes& f) { f[67] = 1; }, "write format: file NORMAL, pager INCRE1"},
        {kaprog01_profile, [](file_bytes& f) { f[241] = 0; }, "num char: file 0-9*U -][, pager 0-9ABCDE"},
    };
    // Exit code 1 stands for a comparison that was made and found differences; 2 is kept for one
    // that could not be made.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + ": " + k.line);
        // The default file that belongs to the case's profile, found by the address of the profile
        // object. This works because the cases and default_files refer to the same objects; a
        // copied profile would match none and leave the file all zeros.
        file_bytes file{};
        for (const auto& d : default_files)
            if (&d.prof == &k.prof) file = d.bytes();
        file_bytes pager = file;
        k.change_pager(pager);
        auto r = verify(k.prof, file, pager);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has_line(r.out, k.line)) << r.out;
    }
}

// A program compares the image bytes its write reads back, no more and no fewer: kaprog01 251
// (bytes 0..250), kaprog and mprog all 256. The odd byte is the pager's, or the file's: F1 writes
// 0 there for the file, and kaprog01 never reads the pager's bytes from 251 on.
TEST_F(tasks, verify_compares_the_image_bytes_a_write_reads_back) {
    // One odd byte for each case, put on one side only. `reported` says whether that program has
    // to notice it there.
    struct c {
        const VariantProfile& prof;
        std::size_t at;
        bool in_file;  // else in the pager
        bool reported;
    };
    // The cases lie on both sides of kaprog01's limit: 250 is the last byte it reads and 251 the
    // first it does not. A 9 in the file at 250 goes unreported although the byte is compared,
    // because the value compared is the 0 that a write would put there.
    const c cases[] = {
        {kaprog01_profile, 249, false, true}, {kaprog01_profile, 250, false, true},
        {kaprog01_profile, 251, false, false}, {kaprog01_profile, 255, false, false},
        {kaprog01_profile, 250, true, false},  {kaprog01_profile, 251, true, false},
        {kaprog01_profile, 253, true, false},  {kaprog01_profile, 255, true, false},
        {kaprog_profile, 251, false, true},    {kaprog_profile, 255, false, true},
        {kaprog_profile, 255, true, false},    {mprog_profile, 255, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + " image byte " + std::to_string(k.at) +
                     (k.in_file ? " in the file" : " in the pager"));
        file_bytes file{};
        for (const auto& d : default_files)
            if (&d.prof == &k.prof) file = d.bytes();
        // The expected line says "file 0x00", so the case makes sense only if the default file
        // holds 0 at that place.
        ASSERT_EQ(file[k.at], 0);
        // The copy is taken before the odd byte is set, so the two sides differ in that byte
        // alone.
        file_bytes pager = file;
        (k.in_file ? file : pager)[k.at] = 9;
        auto r = verify(k.prof, file, pager);
        EXPECT_EQ(r.code, k.reported ? 1 : 0) << r.out;
        EXPECT_EQ(has_line(r.out, "image byte " + std::to_string(k.at) + ": file 0x00, pager 0x09"), k.reported)
            << r.out;
        // Looks for the byte in any wording as well. An unreported byte must not turn up in some
        // other form either, such as with the file's value 0x09 in the line.
        EXPECT_EQ(r.out.find("image byte " + std::to_string(k.at)) != std::string::npos, k.reported) << r.out;
    }
}

// The file is compared as F1 would write it, not as its bytes are: F1 writes the encoder's bytes
// outside the fields (start slots, the drop list, zeros), one bit per array byte, the array
// defaults, and array 3's carried-over bits as the file holds them.
TEST_F(tasks, verify_compares_with_what_f1_writes_for_the_file) {
    // Each case is run twice: against a pager that --write-file has filled from the file, where
    // verify must find no difference, and against a pager that holds the file's raw bytes, where
    // it must report raw_line, or nothing if that is empty.
    struct c {
        std::string what;
        std::size_t at;
        std::uint8_t in_file, written;  // the file's byte, and the byte F1 writes for it
        std::string raw_line;           // a pager holding the file's bytes as they are: the difference
    };
    // For byte 65 the file holds 7 and the write stores 0, so the written pager agrees, while a
    // pager holding the raw 7 differs from the 0 the file stands for. An address bit held as 2 is
    // written as 1, and a raw 2 in the pager also reads as 1, so that case has no raw_line. Bit 30
    // of array 3 is written just as the file has it.
    const c cases[] = {
        {"a byte of no field", 65, 7, 0, "image byte 65: file 0x00, pager 0x07"},
        {"a start slot", 82, 0x50, 0x46, "mail drop 2 start slot: file 0x46, pager 0x50"},
        {"the drop list", 212, 9, 1, "active mail drop list entry 2: file 0x01, pager 0x09"},
        {"an image byte after the fields", 250, 9, 0, "image byte 250: file 0x00, pager 0x09"},
        {"a default bit of array 3", array_byte(3, 12), 1, 0, "decoder array 3 bit 12: file 0, pager 1"},
        {"an address bit held as 2", array_byte(1, 1), 2, 1, ""},
        {"a carried-over bit of array 3", array_byte(3, 30), 1, 1, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        file_bytes file = kaprog_default_file();
        // Makes sure that the case really changes the default file; with an equal byte the checks
        // below would prove nothing about it.
        ASSERT_NE(file[k.at], k.in_file);
        file[k.at] = k.in_file;
        write_all(at("f.cfg"), file);
        // The store is kept between runs, so it is removed to have the write fill a new pager and
        // not the one left by the case before.
        fs::remove(at("p.sim"));
        auto written = program(kaprog_profile, "--virtual-time --port sim:p.sim --write-file f.cfg");
        ASSERT_EQ(written.code, 0) << written.out;
        EXPECT_EQ(read_all(at("p.sim"))[k.at], k.written);
        auto r = program(kaprog_profile, "--virtual-time --port sim:p.sim --verify f.cfg");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, "the pager holds what f.cfg encodes")) << r.out;

        // This call replaces p.sim with the file's own bytes, so it has to come after the checks
        // on the written pager.
        auto raw = verify(kaprog_profile, file, file);
        EXPECT_EQ(raw.code, k.raw_line.empty() ? 0 : 1) << raw.out;
        if (!k.raw_line.empty()) {
            EXPECT_TRUE(has_line(raw.out, k.raw_line)) << raw.out;
        }
    }
}

// Exit code 2 keeps "could not compare" apart from 1, "compared and different", so a script that
// calls the program can tell a missing pager from a wrong one.
TEST_F(tasks, verify_that_cannot_compare_says_why) {
    struct c {
        const VariantProfile& prof;
        std::string more;
        std::string says;
    };
    const c cases[] = {
        {kaprog_profile, "--sim-fault nosupply", "No power supply error!"},
        {mprog_profile, "--sim-fault nosupply", "Cannot find pager programmer. Please check your connection."},
        {kaprog_profile, "--sim-fault eeprom-absent", "no pager answered: its memory did not acknowledge"},
        {kaprog01_profile, "--sim-fault eeprom-absent", "no pager answered: its memory did not acknowledge"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prof.program) + " " + k.more);
        // The default file of kaprog serves the other programs here too, as the fault ends the job
        // before any value is compared.
        auto r = verify(k.prof, kaprog_default_file(), kaprog_default_file(), k.more);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
    }
    // No pager fault is set here: the file that cannot be loaded is reason enough for code 2.
    auto missing = program(kaprog_profile, "--virtual-time --verify none.cfg");
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.out.find("none.cfg: load file error!"), std::string::npos);
    // A file whose addresses a write refuses cannot be on any pager.
    file_bytes bad = kaprog_default_file();
    // Gives address 2 the number that address 1 already has. A write refuses such a pair, so
    // verify gives the reason and points to --diff, which compares stored bytes and needs no valid
    // addresses.
    put_address_bits(bad, 276, 2004000);
    auto refused = verify(kaprog_profile, bad, kaprog_default_file());
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.out.find("f.cfg: address 1: Same address error!"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("--diff f.cfg OUT"), std::string::npos);
}

// ---- --diff ----

TEST_F(tasks, diff_of_two_files) {
    // `b` starts as a copy, so the three changes below are the only differences and the whole
    // output can be compared, with its order and its count. Byte 65 is listed after the contrast
    // at byte 72: fields come first, and bytes that belong to no field follow.
    file_bytes a = kaprog_default_file(), b = a;
    put_address_bits(b, 276, 2004016);
    b[72] = 3;
    b[65] = 7;
    write_all(at("a.cfg"), a);
    write_all(at("b.cfg"), b);
    auto r = program(kaprog_profile, "--diff a.cfg b.cfg");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "address 2: a.cfg 2004008, b.cfg 2004016 (decoder array 1 bits 36, 37)\n"
              "lcd contrast: a.cfg 07, b.cfg 03\n"
              "image byte 65: a.cfg 0x00, b.cfg 0x07\n"
              "3 differences\n");
    // An array byte other than 0 and 1 reads as 1: the address is the same, the byte is not.
    file_bytes two = a;
    // Address bits are read as zero or not zero, so the address itself is unchanged and no address
    // line may appear. The raw value goes in brackets, as "1" against "1" would otherwise look
    // like no difference.
    two[array_byte(1, 3)] = 2;
    write_all(at("two.cfg"), two);
    EXPECT_EQ(program(kaprog_profile, "--diff a.cfg two.cfg").out,
              "decoder array 1 bit 3: a.cfg 1, two.cfg 1 (byte 0x02)\n1 difference\n");
    auto same = program(kaprog_profile, "--diff a.cfg a.cfg");
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, "a.cfg and a.cfg hold the same bytes\n");
    // A file that cannot be read gives 2, so it is not taken for a difference, which gives 1.
    EXPECT_EQ(program(kaprog_profile, "--diff a.cfg none.cfg").code, 2);
    // A length changed together with the start slots it moves is one difference, not five.
    file_bytes c = a;
    // Index 8 is mail drop 9, whose length goes from 5 to 9. The drops after it, indexes 9 to 11,
    // then start 4 slots later, and the loop moves their start slots by that much. As those bytes
    // follow from the new length, only the length is to be reported.
    c[79 + 2 * 8] = 0x80 | 9;
    for (int j = 9; j < 12; ++j) c[static_cast<std::size_t>(80 + 2 * j)] = static_cast<std::uint8_t>(c[static_cast<std::size_t>(80 + 2 * j)] + 4);
    write_all(at("c.cfg"), c);
    EXPECT_EQ(program(kaprog_profile, "--diff a.cfg c.cfg").out, "mail drop 9 length: a.cfg 05, c.cfg 09\n1 difference\n");
}

// ---- JSON ----

std::vector<stored_bytes> corpus_files() {
    // Goes through the folders inside CORPUS_DIR, one level deep. The order in which a folder is
    // listed is not fixed, which does not matter here as each file is checked by itself.
    std::vector<stored_bytes> out;
    for (const auto& dir : fs::directory_iterator(CORPUS_DIR))
        for (const auto& f : fs::directory_iterator(dir.path())) {
            auto bytes = read_all(f.path());
            // Starts as zeros, so a short corpus file is filled up with zeros and a long one is
            // cut off at the size of a configuration. An empty file still yields a configuration,
            // of zeros alone.
            stored_bytes s{};
            // As the fuzz targets read them: the first byte picks the program, the rest is the file.
            for (std::size_t i = 1; i < bytes.size() && i <= s.size(); ++i) s[i - 1] = bytes[i];
            out.push_back(s);
        }
    return out;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
// test that called it, so the files after it are still checked.
void expect_round_trip(const VariantProfile& prof, const stored_bytes& s) {
    import_report r = import_json(prof, export_json(prof, s), false);
    // Stops before the optional is read below, and shows the first import error if there is one.
    ASSERT_TRUE(r.bytes.has_value()) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_TRUE(*r.bytes == s);
}

TEST(json_round_trip, every_corpus_file_and_random_files_come_back_byte_for_byte) {
    auto corpus = corpus_files();
    // Guards against a wrong or empty folder: without files the corpus loop would run zero times
    // and pass.
    ASSERT_GE(corpus.size(), 10U);
    const VariantProfile* progs[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};
    for (const VariantProfile* p : progs) {
        SCOPED_TRACE(p->program);
        for (const auto& s : corpus) expect_round_trip(*p, s);
        // A fixed seed, set again for each program, so a failure comes back on the next run and
        // the three programs are given the same files.
        std::uint32_t x = 0x9E3779B9;
        // A xorshift generator: three shifts, each mixed into x, and the value of the last one is
        // returned. The state must never be 0, as it would then stay 0 for good; from a seed other
        // than 0 it cannot get there.
        auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
        for (int n = 0; n < 200; ++n) {
            stored_bytes s{};
            // Half the files of bits alone, as arrays and flags usually are; half of any bytes.
            for (auto& b : s) b = static_cast<std::uint8_t>(n % 2 == 0 ? next() & 1 : next());
            expect_round_trip(*p, s);
        }
    }
}

// The three odd bytes set below have no ordinary place in the JSON fields, and a round trip that
// lost one of them would change a customer's file without a word.
TEST_F(tasks, export_then_import_through_the_programs) {
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        file_bytes f = k.bytes();
        f[65] = 0x42;                      // a byte of no field
        f[array_byte(3, 30)] = 1;          // a carried-over decoder bit
        f[72] = 200;                       // a value the page has no row for
        write_all(at("in.cfg"), f);
        auto e = program(k.prof, "--export in.cfg out.json");
        EXPECT_EQ(e.code, 0) << e.out;
        json j = json::parse(read_all(at("out.json")));
        // A value with no row in the page's table is exported as a plain number, where a known one
        // would be its text, such as "07".
        EXPECT_EQ(j["contrast"], 200);
        EXPECT_EQ(j["other_bytes"]["65"], 0x42);
        // Bytes of no field are kept under their offset in the file. Bit 30 of array 3 is at 256 +
        // 2 * 38 + 30 = 362.
        EXPECT_EQ(j["other_bytes"]["362"], 1);
        auto i = program(k.prof, "--import out.json back.cfg");
        EXPECT_EQ(i.code, 0) << i.out;
        // The odd contrast raises a warning, not an error, or the file could be exported but never
        // brought back.
        EXPECT_NE(i.out.find("warning: contrast (lcd contrast): 200 is not a value of the page"), std::string::npos);
        auto back = read_all(at("back.cfg"));
        EXPECT_TRUE(std::equal(back.begin(), back.end(), f.begin()) && back.size() == f.size());
    }
}

// The arrays in the JSON are a view: a changed address is written, and the stale view only noted.
TEST_F(tasks, an_edited_address_is_written_whatever_the_arrays_view_says) {
    write_all(at("d.cfg"), kaprog_default_file());
    ASSERT_EQ(program(kaprog_profile, "--export d.cfg d.json").code, 0);
    json j = json::parse(read_all(at("d.json")));
    // The JSON counts from 0, so this is address 2, and the next line is address 3. The two
    // numbers are swapped, which changes both and still leaves no two addresses alike. The
    // decoder_arrays member is left as it was exported, so it now disagrees with them.
    j["address"][1]["pn"] = "2004016";
    j["address"][2]["pn"] = "2004008";
    std::string text = j.dump(2);
    write_all(at("e.json"), std::vector<std::uint8_t>(text.begin(), text.end()));
    auto r = program(kaprog_profile, "--import e.json out.cfg");
    EXPECT_EQ(r.code, 0) << r.out;
    // For address 2 the stored bits change from ...01 to ...10, so bits 36 and 37 both turn.
    // Address 3 has its 18 bits at 1 to 18 of array 2, and bit 17 is the first of them to change.
    EXPECT_NE(r.out.find("note: decoder_arrays differs from what the fields and other_bytes give in array1 bit 36 "
                         "(address 2), array1 bit 37 (address 2), array2 bit 17 (address 3)"),
              std::string::npos)
        << r.out;
    write_all(at("want.cfg"), kaprog_default_file());
    // Compares the result with the untouched default file: the two swapped addresses must be the
    // whole of the change.
    auto d = program(kaprog_profile, "--diff want.cfg out.cfg");
    EXPECT_TRUE(has_line(d.out, "address 2: want.cfg 2004008, out.cfg 2004016 (decoder array 1 bits 36, 37)")) << d.out;
    EXPECT_TRUE(has_line(d.out, "2 differences"));
}

// In array 1, bits 1 to 18 are 111101001010000100, which is 250500, or address 1, 2004000, divided
// by 8. Bits 20 to 37 end in 101 for address 2, 2004008. Array 2 does the same for 2004016 and
// 2004024, with the endings 110 and 111.
TEST_F(tasks, show_includes_the_decoder_arrays) {
    write_all(at("d.cfg"), kaprog01_default_file());
    auto r = program(kaprog01_profile, "--show d.cfg");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has_line(r.out, "array 1: 01111010010100001000111101001010000101")) << r.out;
    EXPECT_TRUE(has_line(r.out, "array 3: 00000011111000000000000000000000000001"));
    auto j = program(kaprog01_profile, "--show d.cfg --json");
    // The whole output is parsed, so with --json a single line of other text among it would make
    // this throw.
    EXPECT_EQ(json::parse(j.out)["decoder_arrays"]["array2"], "01111010010100001100111101001010000111");
}

// Each import error names the member, the field and what it may hold, and nothing is written.
TEST_F(tasks, import_refuses_what_export_could_never_write) {
    using edit = std::function<void(json&)>;
    // `change` damages a good export in one place, and `says` is how the error for it must begin.
    struct c {
        edit change;
        std::string says;
    };
    // The first address has the letter O in place of a zero; 2100000 is over 2097151, the largest
    // number of 21 bits; and 2004016 without quotes is a number, not text. The title_text cases
    // delete "title" first, because two titles that disagree are an error of their own, which
    // would hide the one meant. That error has its own case, with X in place of the K of the
    // exported title.
    const c cases[] = {
        {[](json& j) { j["address"][1]["pn"] = "20O4008"; },
         "address[1].pn (address 2): \"20O4008\" is not an address: seven digits, 0000000..2097151"},
        {[](json& j) { j["address"][0]["pn"] = "2100000"; }, "address[0].pn (address 1): \"2100000\" is not an address"},
        {[](json& j) { j["address"][2]["pn"] = 2004016; }, "address[2].pn (address 3): 2004016 is not an address"},
        {[](json& j) { j["address"][2]["msgtype"] = "SHARED"; },
         "address[2].msgtype (address 3 message type): \"SHARED\" is not one of \"PRIVATE\", \"PUBLIC\""},
        {[](json& j) { j["address"][3]["pnenable"] = 300; },
         "address[3].pnenable (address 4 active): 300 is not one of \"ACTIVE\", \"INACTIVE\", or a byte value 0..255"},
        {[](json& j) { j["pubbox"][4]["length"] = "7x"; },
         "pubbox[4].length (mail drop 5 length): \"7x\" is not a length: two digits \"00\"..\"99\" (or a number 100..127)"},
        {[](json& j) { j["pubbox"][5]["active"] = true; },
         "pubbox[5].active (mail drop 6 active): true is not one of \"INACTIVE\", \"ACTIVE\""},
        {[](json& j) { j["pubbox"][0]["title"] = "4B41"; },
         "pubbox[0].title (mail drop 1 title): \"4B41\" is not 16 hex digits (0-9, A-F), two for each of its 8 bytes"},
        {[](json& j) { j["pubbox"][0].erase("title"), j["pubbox"][0]["title_text"] = "ABCDEFGHIJ"; },
         "pubbox[0].title_text (mail drop 1 title): 10 characters, at most 8"},
        {[](json& j) { j["pubbox"][0].erase("title"), j["pubbox"][0]["title_text"] = "\xE2\x82\xAC"; },
         "pubbox[0].title_text (mail drop 1 title): \"\xE2\x82\xAC\" is not a character of the pager's (code page 437)"},
        {[](json& j) { j["pubbox"][0]["title_text"] = "XAHAj01\x04"; },
         "pubbox[0].title (mail drop 1 title) and title_text hold different texts: change one and delete the other"},
        {[](json& j) { j["hellomsg1"] = "54Z1"; }, "hellomsg1 (hello message line 1): \"54Z1\" is not 32 hex digits"},
        {[](json& j) { j["progdis"] = nullptr; }, "progdis (radio prog disable): null is not 24 hex digits"},
        {[](json& j) { j["subadr"] = "256"; },
         "subadr (sub address): \"256\" is not a sub address: three digits \"000\"..\"255\""},
        {[](json& j) { j["contrast"] = "40"; },
         "contrast (lcd contrast): \"40\" is not one of \"00\", \"01\", \"02\", \"03\", \"04\", \"05\", \"06\", \"07\", "
         "\"08\", \"09\", \"10\", \"11\", \"12\", \"13\", \"14\", \"15\"; a byte value is a number 0..255 without quotes"},
        {[](json& j) { j["contrast"] = "256"; }, "contrast (lcd contrast): \"256\" is not one of \"00\","},
        {[](json& j) { j["baudrate"] = "9600 bps"; },
         "baudrate (baud rate): \"9600 bps\" is not one of \"512 bps\", \"1200 bps\", or a byte value 0..255"},
        {[](json& j) { j["recalltime"] = 30.5; }, "recalltime (recall time): 30.5 is not one of \"30\", \"60\""},
        {[](json& j) { j["call3c"] = {1}; }, "call3c (address 3 disp type C): [1] is not one of \"NUM\", \"ALPHA\""},
        {[](json& j) { j.erase("recalltime"); }, "recalltime (recall time): missing"},
        {[](json& j) { j["colour"] = 1; }, "colour: not a member of kaprog's configuration"},
        {[](json& j) { j["pubbox"][2]["lenght"] = "05"; }, "pubbox[2].lenght: not a member of kaprog's configuration"},
        {[](json& j) { j["other_bytes"]["400"] = 1; }, "other_bytes.400: not a byte offset of the file (\"0\"..\"369\")"},
        {[](json& j) { j["other_bytes"]["65"] = "x"; }, "other_bytes.65 (image byte 65): \"x\" is not a byte value 0..255"},
        {[](json& j) { j["other_bytes"]["72"] = 9; },
         "other_bytes.72: 9 disagrees with lcd contrast, which owns that byte: change the field there, or delete this entry"},
        {[](json& j) { j["decoder_arrays"]["array3"] = "0011"; }, "decoder_arrays.array3: \"0011\" is not 38 bits, each 0 or 1"},
        {[](json& j) { j["program"] = "mprog", j["model"] = "TAV21M"; },
         "program: the file holds a configuration of mprog (TAV21M), not of kaprog (TAV21KA): import it with mprog"},
        {[](json& j) { j["pubbox"].erase(11); }, "pubbox: an array of 12 objects"},
    };
    write_all(at("d.cfg"), kaprog_default_file());
    ASSERT_EQ(program(kaprog_profile, "--export d.cfg d.json").code, 0);
    const json exported = json::parse(read_all(at("d.json")));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.says);
        // A new copy for each case, so the damage done by one does not reach the next.
        json j = exported;
        k.change(j);
        std::string text = j.dump(2);
        write_all(at("e.json"), std::vector<std::uint8_t>(text.begin(), text.end()));
        fs::remove(at("out.cfg"));
        auto r = program(kaprog_profile, "--import e.json out.cfg");
        EXPECT_EQ(r.code, 1);
        // `says` has to follow the prefix directly, so it is matched from the first word of the
        // message and a later mention does not count.
        EXPECT_NE(r.out.find("e.json: error: " + k.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("out.cfg: nothing written"), std::string::npos);
        EXPECT_FALSE(fs::exists(at("out.cfg")));
    }
    // Text that breaks off inside a string, so the parser itself fails and the checks of the
    // members are never reached.
    write_all(at("e.json"), std::vector<std::uint8_t>{'{', '"'});
    auto r = program(kaprog_profile, "--import e.json out.cfg");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("e.json: error: not JSON:"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(at("out.cfg")));
}

// What the programs say to a mistyped or misplaced value, run as a user would run them: the exit
// code, the message that says what to do, and the pager's store or the output left as it was.
TEST_F(tasks, messages_say_what_to_do) {
    file_bytes c40 = kaprog_default_file();
    c40[72] = 40;  // lcd contrast outside the page's table
    write_all(at("c40.cfg"), c40);
    // Run once, before the table: it also leaves d.cfg behind, which the --diff case below reads.
    const json exported = [&] {
        write_all(at("d.cfg"), kaprog_default_file());
        program(kaprog_profile, "--export d.cfg d.json");
        return json::parse(read_all(at("d.json")));
    }();
    json quoted = exported;
    // The number 40 would be taken as a byte value. In quotes it is looked up among the page's
    // texts, has no row there and is refused, and the message has to explain that.
    quoted["contrast"] = "40";
    const std::string text = quoted.dump(2);
    write_all(at("q.json"), std::vector<std::uint8_t>(text.begin(), text.end()));
    struct c {
        const VariantProfile& prof;
        std::string args;
        int code;
        std::string says;
    };
    // The codes differ by kind: 2 for options that are refused before a job starts, 1 for an
    // import error or a difference found, 0 for --show, which only marks the odd value. The same
    // import stands twice to check two separate parts of one long message.
    const c cases[] = {
        {kaprog_profile, "--port simm --read-file r.cfg", 2,
         "unknown port simm: use sim, sim:FILE, sim-bench:DIR, parportN, /dev/parportN, ftdi, ftdi:SERIAL or a port "
         "address such as 0x378"},
        {mprog_profile, "--virtual-time --sim-fault eeprom-wp@2 --read-file r.cfg", 2,
         "--sim-fault eeprom-wp@2: a fault of one pager (@N) is for --port sim-bench:DIR"},
        {kaprog01_profile, "--virtual-time --port sim-bench:b --sim-pagers 2 --read-file r.cfg", 2,
         "--port sim-bench:DIR offers pager after pager, for --batch: --read-file works on one pager"},
        {kaprog_profile, "--import q.json r.cfg", 1,
         "contrast (lcd contrast): \"40\" is not one of \"00\""},
        {kaprog_profile, "--import q.json r.cfg", 1, "; a byte value is a number 0..255 without quotes"},
        {kaprog_profile, "--show c40.cfg", 0, "Lcd      contrast : 40 (not a page value)"},
        {kaprog_profile, "--diff d.cfg c40.cfg", 1, "lcd contrast: d.cfg 07, c40.cfg 40 (not a page value)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        // Joins the error output to the normal output, so a message is found whichever of the two
        // it was written to.
        auto r = program(k.prof, k.args + " 2>&1");
        EXPECT_EQ(r.code, k.code) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        // r.cfg is the output that the refused reads and imports name, and b the folder of the
        // simulated bench: a refusal must come before either is made.
        EXPECT_FALSE(fs::exists(at("r.cfg")));
        EXPECT_FALSE(fs::exists(at("b")));
    }
}

// A job given a relative name records the file by its absolute name, so the record says which
// file it was wherever the job ran.
TEST_F(tasks, the_record_keeps_absolute_file_names) {
    write_all(at("d.cfg"), kaprog_default_file());
    // The order matters, as the three jobs share p.sim: the write fills the pager with d.cfg, so
    // the verify after it finds no difference and returns 0. Three ways of writing a name are
    // tried: bare, with ./ and with a .. in the middle.
    const char* jobs[] = {"--write-file d.cfg", "--verify ./d.cfg", "--read-file sub/../r.cfg"};
    // The folder has to exist for the system to follow sub/.. when r.cfg is opened.
    fs::create_directory(dir_ / "sub");
    for (const char* j : jobs) {
        SCOPED_TRACE(j);
        EXPECT_EQ(program(kaprog_profile, std::string("--virtual-time --port sim:p.sim --log log.sqlite ") + j).code, 0);
    }
    const json entries = json::parse(program(kaprog_profile, "--log log.sqlite --log-export json").out);
    // Must stop the test if the count is wrong, as the loop below reads three entries by index.
    ASSERT_EQ(entries.size(), 3U);
    const std::string want[] = {at("d.cfg"), at("d.cfg"), at("r.cfg")};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i]["file"], want[i]) << entries[i].dump();
}

// Texts no exporter writes, from a damaged or hostile file: each is refused with a reason, no
// crash, and the output left as it was.
TEST_F(tasks, import_of_hostile_json_refuses_and_keeps_the_output) {
    // Well-formed JSON, but 80000 levels deep: code that calls itself once for each level could
    // use up the stack, both while reading the values and while freeing them.
    const std::string deep = std::string(80000, '[') + std::string(80000, ']');
    // 40 objects one inside the other, just over the limit of 32, to show that objects count as
    // levels in the same way as arrays.
    const std::string deep_objects = [] {
        std::string t;
        for (int i = 0; i < 40; ++i) t += "{\"a\":";
        return t + "1" + std::string(40, '}');
    }();
    struct c {
        std::string text, says;
    };
    // 1e400 is more than a double can hold, which ends near 1.8e308, so it counts as a fault in
    // the JSON. The deep values are tried alone, under an unknown member and under a known one,
    // since the limit must hold before members are looked at. The last text starts with bytes that
    // are not valid UTF-8.
    const c cases[] = {
        {"{\"program\": 1e400}", "e.json: error: not JSON:"},
        {"{\"program\": \"kaprog\", \"contrast\": -1e400}", "e.json: error: not JSON:"},
        {deep, "e.json: error: not a configuration: values nested deeper than 32 levels"},
        {"{\"program\": \"kaprog\", \"x\": " + deep + "}", "e.json: error: not a configuration: values nested deeper"},
        {deep_objects, "e.json: error: not a configuration: values nested deeper"},
        {"{\"program\": \"kaprog\", \"model\": " + std::string(40, '[') + std::string(40, ']') + "}",
         "e.json: error: not a configuration: values nested deeper"},
        {"{\"program\": \"kaprog\", \"model\": " + deep + "}", "e.json: error: not a configuration: values nested deeper"},
        {"\xff\xfe{", "e.json: error: not JSON:"},
    };
    for (const auto& k : cases) {
        // Cut short, or a failure would print a trace of 160000 brackets.
        SCOPED_TRACE(k.text.substr(0, 60));
        write_all(at("e.json"), std::vector<std::uint8_t>(k.text.begin(), k.text.end()));
        // An output that is already a configuration stays as it was.
        const file_bytes before = kaprog_default_file();
        // Written again for each case, so a case that damaged the output cannot make the next one
        // fail.
        write_all(at("out.cfg"), before);
        auto r = program(kaprog_profile, "--import e.json out.cfg 2>&1");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        const auto after = read_all(at("out.cfg"));
        // This form of std::equal takes both ends, so an output that was cut short or made longer
        // fails as well.
        EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin(), before.end()));
    }
}

// The design's rules are warnings, since files hold such values and must come back; --strict
// makes them errors.
TEST_F(tasks, design_rules_warn_and_strict_refuses) {
    using edit = std::function<void(json&)>;
    // Each case is imported twice: without --strict it must warn and write `value` at `at`, and
    // with --strict it must give the same text as an error and write nothing.
    struct c {
        const VariantProfile& prof;
        edit change;
        std::string says;
        std::size_t at;      // a byte of the written file
        std::uint8_t value;  // what it holds
    };
    // The message types share byte 77, one bit for each address, set for PUBLIC: from the default
    // 0x0E, making address 1 PUBLIC gives 0x0F and making address 2 PRIVATE gives 0x0C. Address 4,
    // 2007664, divided by 8 is 250958; its bits begin at bit 20 of array 2, and its eighth bit,
    // worth 1024, is set at bit 27. Twelve drops of length 10 add up to 120, and each is stored as
    // 0x80 | 10 = 0x8A.
    const c cases[] = {
        {kaprog_profile, [](json& j) { j["address"][2]["pn"] = "2004000"; },
         "warning: address 1: Same address error!  Please re-enter the address.", array_byte(2, 17), 0},
        {kaprog_profile, [](json& j) { j["address"][1]["pn"] = "2004009"; },
         "warning: address 2: frame 1, but address 1 is in frame 0; the pair shares one frame, so address 2 is "
         "stored as 2004008",
         array_byte(3, 0), 0},
        {kaprog01_profile, [](json& j) { j["address"][3]["pn"] = "2007664"; },
         "warning: address 4: Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)",
         array_byte(2, 27), 1},
        {mprog_profile, [](json& j) { for (auto& b : j["pubbox"]) b["length"] = "10"; },
         "warning: mail drops: they fail the check before a write or a save (the active lengths add up to 120; at "
         "most 100)",
         79, 0x8A},
        {kaprog_profile, [](json& j) { j["pubbox"][2]["length"] = "00"; },
         "warning: pubbox[2] (mail drop 3): ACTIVE with length 00", 83, 0x80},
        {kaprog_profile, [](json& j) { j["address"][0]["msgtype"] = "PUBLIC"; },
         "warning: address[0].msgtype (address 1 message type): This address can be used as private call only!", 77, 0x0F},
        {kaprog_profile, [](json& j) { j["address"][1]["msgtype"] = "PRIVATE"; },
         "warning: pubbox[0] (mail drop 1): ACTIVE, but address 2 is not PUBLIC and ACTIVE", 77, 0x0C},
        {kaprog_profile, [](json& j) { j["pubbox"][7]["length"] = 120; },
         "warning: pubbox[7].length (mail drop 8 length): 120 is more than the page's two digits allow (00..99)", 93,
         0x80 | 120},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.says);
        file_bytes f{};
        for (const auto& d : default_files)
            if (&d.prof == &k.prof) f = d.bytes();
        write_all(at("d.cfg"), f);
        ASSERT_EQ(program(k.prof, "--export d.cfg d.json").code, 0);
        json j = json::parse(read_all(at("d.json")));
        k.change(j);
        std::string text = j.dump(2);
        write_all(at("e.json"), std::vector<std::uint8_t>(text.begin(), text.end()));
        fs::remove(at("out.cfg"));
        auto r = program(k.prof, "--import e.json out.cfg");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("e.json: " + k.says), std::string::npos) << r.out;
        auto written = read_all(at("out.cfg"));
        // 256 image bytes and three arrays of 38. It ends the test on any other size, so that
        // reading at k.at stays inside the data.
        ASSERT_EQ(written.size(), 370U);
        EXPECT_EQ(written[k.at], k.value);
        // Removed again so that the strict run is judged by itself: a file found afterwards could
        // only be its own.
        fs::remove(at("out.cfg"));
        auto strict = program(k.prof, "--import e.json out.cfg --strict");
        EXPECT_EQ(strict.code, 1);
        // Swaps the leading "warning: " for the error prefix; the rest of the text must be the
        // same in both runs.
        std::string as_error = "e.json: error: " + k.says.substr(std::string("warning: ").size());
        EXPECT_NE(strict.out.find(as_error), std::string::npos) << strict.out;
        EXPECT_FALSE(fs::exists(at("out.cfg")));
    }
}

// A wrong model is only a note for --show, and the job still ends with 0, because the bytes
// themselves do not say which program wrote them. An exported JSON does name its program, so
// importing it into another is an error.
TEST_F(tasks, a_file_of_another_model_is_named) {
    write_all(at("m.cfg"), mprog_default_file());
    auto show = program(kaprog_profile, "--show m.cfg");
    EXPECT_EQ(show.code, 0);
    EXPECT_NE(show.out.find("note: m.cfg looks like a file of mprog (TAV21M V4 (990628)): 3 of its values are out of "
                            "range for kaprog's pages, all fit mprog's"),
              std::string::npos)
        << show.out;
    write_all(at("p.sim"), mprog_default_file());
    auto v = program(kaprog01_profile, "--virtual-time --port sim:p.sim --verify m.cfg");
    EXPECT_NE(v.out.find("note: m.cfg looks like a file of mprog"), std::string::npos) << v.out;
    write_all(at("k.cfg"), kaprog_default_file());
    auto k = program(mprog_profile, "--show k.cfg --json");
    // Both programs are named because the values of this file fit the pages of either, and the
    // bytes cannot settle which one it was.
    EXPECT_NE(k.out.find("note: k.cfg looks like a file of kaprog (TAV21KA V2 (990301)) or kaprog01 (TAV21KA V01)"),
              std::string::npos);
    // Its own files raise no note.
    EXPECT_EQ(program(mprog_profile, "--show m.cfg").out.find("note:"), std::string::npos);
    ASSERT_EQ(program(mprog_profile, "--export m.cfg m.json").code, 0);
    auto i = program(kaprog_profile, "--import m.json out.cfg");
    EXPECT_EQ(i.code, 1);
    EXPECT_NE(i.out.find("import it with mprog"), std::string::npos);
}

// ---- options, help and the other modes ----

TEST_F(tasks, options_that_do_nothing_are_refused) {
    // The file exists, so a refusal is due to the options and not to a file that cannot be read.
    write_all(at("d.cfg"), kaprog_default_file());
    struct c {
        const VariantProfile& prof;
        std::string args, says;
    };
    // The cases fall into kinds: an option that has no effect on the job, two jobs at once, an
    // option without the one it needs, and a port that does not suit the job. All of them must end
    // with 2 and say which option is at fault, so nobody believes that an ignored option did its
    // work.
    const c cases[] = {
        {kaprog_profile, "--show d.cfg --port sim", "--port does nothing with --show"},
        {kaprog_profile, "--diff d.cfg d.cfg --trace t.vcd", "--trace does nothing with --diff"},
        {kaprog_profile, "--export d.cfg x.json --virtual-time", "--virtual-time does nothing with --export"},
        {kaprog_profile, "--import x.json y.cfg --slow 2", "--slow does nothing with --import"},
        {kaprog01_profile, "--show d.cfg --sim-fault nosupply", "--sim-fault does nothing with --show"},
        {kaprog_profile, "--show d.cfg --verify d.cfg", "--show and --verify are two jobs"},
        {kaprog_profile, "--verify d.cfg --diff d.cfg d.cfg", "--verify and --diff are two jobs"},
        {mprog_profile, "--write-file d.cfg --port-test", "--write-file and --port-test are two jobs"},
        {kaprog_profile, "--show d.cfg --read-file r.cfg", "--show and --read-file are two jobs"},
        {kaprog01_profile, "5001 --verify d.cfg", "the argument 5001 does not go with --verify"},
        {kaprog_profile, "--show d.cfg --fast", "--fast does nothing with --show"},
        {kaprog01_profile, "--verify d.cfg --fast", "--fast does nothing with --verify: it speeds up writes"},
        {mprog_profile, "--read-file r.cfg --fast", "--fast does nothing with --read-file"},
        {kaprog_profile, "--strict --export d.cfg x.json", "--strict requires --import"},
        {kaprog_profile, "--json --verify d.cfg", "--json requires --show"},
        {mprog_profile, "--write-file d.cfg --autocorrect",
         "--autocorrect: mprog does not correct mail drops, its check only refuses them"},
        {kaprog_profile, "--write-file d.cfg --list o.csv", "--list requires --batch"},
        {kaprog_profile, "--write-file d.cfg --dry-run", "--dry-run requires --batch"},
        {kaprog_profile, "--write-file d.cfg --on-verified true", "--on-verified requires --batch"},
        {kaprog_profile, "--batch d.cfg --hook-timeout 5", "--hook-timeout goes with --on-verified or --on-failed"},
        {kaprog_profile, "--batch d.cfg --hook-required", "--hook-required goes with --on-verified or --on-failed"},
        {kaprog_profile, "--batch d.cfg --list o.csv --dry-run --on-failed true",
         "--on-verified and --on-failed do nothing with --dry-run"},
        {kaprog_profile, "--batch d.cfg --dry-run", "--dry-run of a stepped batch needs --count N"},
        {mprog_profile, "--show d.cfg --since today", "--since goes with --log-summary, --log-export or --log-find"},
        {kaprog_profile, "--log-claims --batch-id B1", "--batch-id goes with --log-summary, --log-export or --log-find"},
        {kaprog_profile, "--log-summary --log-claims", "--log-summary and --log-claims are two jobs"},
        // A bench offers pager after pager: a job on one pager would find none powered.
        {kaprog_profile, "--read-file r.cfg --port sim-bench:b --sim-pagers 2",
         "--port sim-bench:DIR offers pager after pager, for --batch: --read-file works on one pager; use --port sim "
         "or sim:FILE"},
        {mprog_profile, "--write-file d.cfg --port sim-bench:b --sim-pagers 2", "for --batch: --write-file works on one"},
        {kaprog01_profile, "--verify d.cfg --port sim-bench:b --sim-pagers 1", "for --batch: --verify works on one"},
        {kaprog_profile, "--port-test --port sim-bench:b --sim-pagers 1", "for --batch: --port-test works on one"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        auto r = program(k.prof, k.args);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
    }
    // The refusals must come before any output is opened: these are names that the refused
    // commands would have written to.
    EXPECT_FALSE(fs::exists(at("t.vcd")));
    EXPECT_FALSE(fs::exists(at("x.json")));
    EXPECT_FALSE(fs::exists(at("r.cfg")));
}

TEST_F(tasks, help_names_every_port_form_the_exit_codes_and_examples) {
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        auto r = program(k.prof, "--help");
        EXPECT_EQ(r.code, 0);
        // "sim " has a blank at its end so that it stands for the plain port; without it,
        // "sim:FILE" would match as well.
        for (const char* s : {"sim ", "sim:FILE", "sim-bench:DIR", "parportN", "/dev/parportN", "0x378", "Exit codes:", "Examples:",
                              "--verify", "--diff", "--export", "--import", "--strict"})
            EXPECT_NE(r.out.find(s), std::string::npos) << s;
        std::string n(k.prof.program);
        EXPECT_NE(r.out.find("  " + n + " --verify customer.cfg --port parport0"), std::string::npos);
    }
}

// Checks that the correction is told drop by drop, since what is written to the pager is then no
// longer what the file says.
TEST_F(tasks, autocorrect_lists_every_change) {
    file_bytes f = kaprog_default_file();
    // Ten active drops of length 9 take 90 of the 100 places. The next statement asks for 45 more
    // at drop 11, index 10. Only 10 are left, so its length becomes 10, and nothing remains for
    // drop 12, which is switched off.
    for (int j = 0; j < 10; ++j) f[static_cast<std::size_t>(79 + 2 * j)] = 0x80 | 9;
    f[79 + 2 * 10] = 0x80 | 45;
    write_all(at("x.cfg"), f);
    auto r = program(kaprog_profile, "--virtual-time --port sim:p.sim --write-file x.cfg --autocorrect");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "mail drop 11: length 45 -> 10")) << r.out;
    EXPECT_TRUE(has_line(r.out, "mail drop 12 switched off")) << r.out;
    // The colon keeps this from matching "mail drop 11:". Drop 1 fitted, so it must not be listed
    // as changed.
    EXPECT_EQ(r.out.find("mail drop 1:"), std::string::npos);
}

TEST_F(tasks, port_test_piped_prints_a_line_only_when_something_changes) {
    auto r = program(kaprog_profile, "--virtual-time --port-test");
    EXPECT_EQ(r.code, 0);
    // Splits the output at each newline, with `at` moving to just past the one found. Text after
    // the last newline is left out.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // The heading, the nine lines held in turn, the idle pattern again; a second of holding is
    // twenty looks at the inputs, which a pipe only sees when they change.
    ASSERT_GE(lines.size(), 11U);
    // One line for each look would give twenty for a single second of holding and go far past this
    // limit. It leaves some room above 11, so the exact number of lines is not fixed.
    EXPECT_LT(lines.size(), 30U) << r.out;
    // Two equal lines in a row would mean that a look was printed although nothing had changed.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]);
    for (std::string_view name : {"reset", "scl", "sda", "clock", "data_enable", "write_data", "mhz_enable", "p09", "p16"}) {
        // The name must stand at the start of a line with a blank after it, so one that only
        // appears inside other text does not count. The first line has no newline before it and
        // cannot match.
        std::string start = "\n";
        start.append(name).push_back(' ');
        EXPECT_NE(r.out.find(start), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace pgm::test
