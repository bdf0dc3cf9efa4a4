// The platform's time, files and traces: the real clock against CLOCK_MONOTONIC, the atomic save
// under real write failures, the store file of the simulated pager, and the VCD trace read back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "bus/bus_bracket.h"
#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "os/files.h"
#include "sim/sim_store.h"
#include "os/real_clock.h"
#include "port/vcd_trace.h"
#include "tests/iface_bench.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

// ---- real clock -----------------------------------------------------------------------------

std::uint64_t mono() {
    // Seconds and nanoseconds joined into one unsigned 64-bit count, which is enough for more than
    // 500 years. It is read straight from the system, so the clock under test is not measured by
    // itself.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Busy for a share of each wait it is told of, as the trace's writes and the screen's drawing are.
class busy_listener final : public wait_listener {
public:
    explicit busy_listener(double share) : share_(share) {}
    void waiting(std::uint16_t counts) override {
        // The end is fixed before the loop starts. With a share of 0.5 the listener uses up half
        // of the announced wait, with 1.2 it returns a fifth of the wait too late.
        const std::uint64_t until = mono() + static_cast<std::uint64_t>(static_cast<double>(counts_to_ns(counts)) * share_);
        // Spins and does not sleep, so the thread is really occupied for the whole time.
        while (mono() < until) {
        }
    }

private:
    double share_;
};

// The lower bound is exact, since a wait that is too short breaks the timing on the lines. The
// upper bound is loose and only catches gross errors.
TEST(real_clock, no_wait_is_shorter_than_its_count_and_none_is_absurdly_long) {
    // Every count the programs use, from the shortest bit time to the longest settle.
    const std::uint16_t counts[] = {49, 78, 97, 129, 142, 1193, 8289, 11931, 16027, 16481, 20123, 20577, 54441};
    // A listener's work comes out of the wait, never off its length, even when it outlasts it.
    struct listener_case {
        const char* name;
        double share;  // of each wait the listener is busy for; negative: no listener
        int rounds;
    };
    // The 13 counts make 325 waits in 25 rounds without a listener, and 65 in 5 rounds with one.
    const listener_case cases[] = {{"no listener", -1, 25}, {"busy half the wait", 0.5, 5}, {"busy longer than the wait", 1.2, 5}};
    for (const listener_case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new clock for each case, so that no listener is carried over from the case before.
        real_clock clk;
        busy_listener busy(k.share);
        if (k.share >= 0) {
            ASSERT_TRUE(clk.add_wait_listener(busy));
        }
        std::uint64_t worst_over = 0;
        int waits = 0;
        for (int round = 0; round < k.rounds; ++round)
            for (const std::uint16_t c : counts) {
                // Timed from outside the call, so the listener's work is part of what is measured.
                const std::uint64_t t0 = mono();
                clk.wait_counts(c);
                const std::uint64_t took = mono() - t0;
                ASSERT_GE(took, counts_to_ns(c)) << c << " counts";
                // Generous: a loaded machine under the sanitizers may hold a sleeping thread back
                // for tens of milliseconds; a wait off by a unit (us for ns) is still far beyond this.
                const std::uint64_t listener_over = k.share > 1 ? static_cast<std::uint64_t>(static_cast<double>(counts_to_ns(c)) * (k.share - 1)) : 0;
                // A listener busy for 1.2 times the wait is allowed the 0.2 by which it outlasts
                // it, plus half a second of slack for the machine.
                ASSERT_LT(took, counts_to_ns(c) + listener_over + 500'000'000) << c << " counts";
                // The unsigned subtraction cannot wrap, because the assertion above has shown that
                // took is at least the wait.
                worst_over = std::max(worst_over, took - counts_to_ns(c));
                ++waits;
            }
        // The overshoot is printed for information and not judged.
        std::printf("%s: %d waits, longest overshoot %.1f us\n", k.name, waits, static_cast<double>(worst_over) / 1000.0);
    }
}

// Reading the clock between two direct readings shows that it shares their starting point, and not
// just their speed.
TEST(real_clock, now_follows_the_monotonic_clock) {
    real_clock clk;
    const std::uint64_t a = mono();
    const std::uint64_t t = clk.now_ns();
    const std::uint64_t b = mono();
    EXPECT_LE(a, t);
    EXPECT_LE(t, b);
}

// ---- files ----------------------------------------------------------------------------------

struct scratch_dir {
    // Must stay ahead of path: members are initialised in the order they are declared, and path is
    // made from this one.
    temp_folder folder{"files_test."};
    std::string path = folder.path().string();
    std::string file(const std::string& name) const { return folder.file(name); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list.
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        // readdir gives names in no particular order. Sorting lets two listings be compared with
        // ==.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Replaces what the file held. The stream is a temporary that ends with the statement, so the
// content is written and the file closed on return.
void put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
// Gives an empty string for a file that is missing as well as for one that is empty.
std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    // The cast keeps the low 8 bits: with seed 7 the bytes run 7, 20, 33, and index 20 gives 267,
    // stored as 11. As 13 is odd, no value repeats within 256 bytes, so shifted or swapped data
    // would not compare equal.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return v;
}

TEST(platform_files, save_replaces_the_whole_file_and_load_reads_it_back) {
    scratch_dir dir;
    const std::string path = dir.file("pager.cfg");
    put(path, std::string(1000, 'x'));  // longer than the new content: nothing may remain of it
    const auto data = bytes_of(370, 7);
    ASSERT_TRUE(save_file_atomic(path, data));
    // The limit is well above both the old and the new length, so a tail of the old content would
    // be read back and seen.
    EXPECT_EQ(load_file(path, 4096).bytes, data);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pager.cfg"})) << "no temporary left";
}

// One way for a save to fail. prepare sets the scene in a fresh folder, and limit_file_size asks
// for the save to run under the lowered limit.
struct save_failure {
    const char* name;
    std::function<std::string(scratch_dir&)> prepare;  // gives the path to save to
    bool limit_file_size;
};
const save_failure save_failures[] = {
    {"folder does not exist", [](scratch_dir& d) { return d.file("missing/pager.cfg"); }, false},
    {"target is a folder", [](scratch_dir& d) {
         mkdir(d.file("pager.cfg").c_str(), 0755);
         put(d.file("pager.cfg/inside"), "keep");
         return d.file("pager.cfg");
     }, false},
    {"the disk fills up during the write", [](scratch_dir& d) {
         put(d.file("pager.cfg"), "old contents");
         return d.file("pager.cfg");
     }, true},
};

TEST(platform_files, a_failed_save_leaves_the_old_file_and_no_temporary) {
    for (const save_failure& c : save_failures) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string path = c.prepare(dir);
        // Listed after prepare, so the files it made count as part of the old state.
        const auto before = dir.entries();
        // Where the target is missing or a folder this is empty before and after, and the listing
        // is what tells. The contents matter in the case that has an old file.
        const std::string old = get(path);
        bool saved;
        if (c.limit_file_size) {
            // A real short write: the kernel refuses to grow any file past 100 bytes.
            rlimit lim{};
            getrlimit(RLIMIT_FSIZE, &lim);
            // Only the soft limit is lowered. A process without privileges could not raise the
            // hard limit again afterwards.
            const rlimit small{100, lim.rlim_max};
            // Growing a file past the limit also raises SIGXFSZ, which ends the process by
            // default. With the signal ignored the write fails with an error instead, so this has
            // to come before the limit is lowered.
            const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
            saved = static_cast<bool>(save_file_atomic(path, bytes_of(370, 1)));
            // The limit holds for the whole process, so it is lifted before the checks below may
            // print. The signal's handling comes back only after that.
            setrlimit(RLIMIT_FSIZE, &lim);
            std::signal(SIGXFSZ, old_handler);
        } else {
            saved = static_cast<bool>(save_file_atomic(path, bytes_of(370, 1)));
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(dir.entries(), before);
        EXPECT_EQ(get(path), old);
    }
}

// can_create is asked before a transfer whose result a save will keep: it must refuse exactly what
// the save would refuse, with the same reason, and leave nothing behind.
TEST(platform_files, can_create_answers_as_the_save_would) {
    struct c {
        const char* name;
        std::function<std::string(scratch_dir&)> prepare;  // gives the path to ask about and save to
    };
    // The table does not say which cases should succeed. The test asks only that the check and the
    // save agree, whatever the answer is.
    const c cases[] = {
        {"a new file", [](scratch_dir& d) { return d.file("new.cfg"); }},
        {"an existing file", [](scratch_dir& d) {
             put(d.file("old.cfg"), "old");
             return d.file("old.cfg");
         }},
        {"no file name", [](scratch_dir&) { return std::string(); }},
        {"a folder", [](scratch_dir& d) { return d.path; }},
        {"a folder named with a slash", [](scratch_dir& d) { return d.path + "/"; }},
        {"a missing folder named with a slash", [](scratch_dir& d) { return d.file("missing/"); }},
        {"in a missing folder", [](scratch_dir& d) { return d.file("missing/pager.cfg"); }},
        {"a FIFO", [](scratch_dir& d) {
             // Nothing reads from this FIFO, and a plain open for writing would wait for a reader
             // without end.
             mkfifo(d.file("fifo").c_str(), 0644);
             return d.file("fifo");
         }},
        {"a link into a missing folder", [](scratch_dir& d) {
             // The link exists but what it points to cannot be created. Its relative target is
             // looked up from the folder that holds the link.
             symlink("missing/pager.cfg", d.file("link").c_str());
             return d.file("link");
         }},
        {"a loop of links", [](scratch_dir& d) {
             // Each link leads to the other, so following them never arrives at a file.
             symlink("b", d.file("a").c_str());
             symlink("a", d.file("b").c_str());
             return d.file("a");
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        scratch_dir dir;
        const std::string path = k.prepare(dir);
        const auto before = dir.entries();
        // Asked before the save, because a save that succeeds changes the folder. The listing is
        // compared between the two calls for the same reason.
        const outcome asked = can_create(path);
        EXPECT_EQ(dir.entries(), before) << "nothing left behind";
        const outcome saved = save_file_atomic(path, bytes_of(370, 1));
        EXPECT_EQ(static_cast<bool>(asked), static_cast<bool>(saved));
        // The reasons must match too, so a user hears the same words early as would have come at
        // the end.
        EXPECT_EQ(asked.error(), saved.error());
    }
}

TEST(platform_files, load_gives_at_most_max_bytes_and_nothing_for_what_cannot_be_read) {
    scratch_dir dir;
    put(dir.file("long"), std::string(500, 'a'));
    put(dir.file("empty"), "");
    // A file longer than the limit is cut to its first 370 bytes and is not refused.
    EXPECT_EQ(load_file(dir.file("long"), 370).bytes, std::vector<std::uint8_t>(370, 'a'));
    // An empty file is a success with no bytes, which callers can tell from a file that could not
    // be read.
    EXPECT_TRUE(load_file(dir.file("empty"), 370));
    EXPECT_EQ(load_file(dir.file("empty"), 370).bytes, std::vector<std::uint8_t>{});
    EXPECT_FALSE(load_file(dir.file("missing"), 370));
    EXPECT_FALSE(load_file(dir.path, 370)) << "a folder is not a file";
}

// The layout is the EEPROM's 256 bytes, then three arrays of 38 bits at one byte each. They start
// at 256, 294 and 332, so the last bit of the last array is at 332 + 37 = 369.
TEST(platform_files, sim_stores_round_trip_in_370_bytes) {
    scratch_dir dir;
    virtual_clock clk;
    sim_pager a(clk);
    // Falling values make each byte unlike its address and unlike the others, so a shifted or
    // reversed copy would be found.
    for (int i = 0; i < 256; ++i) a.eeprom[i] = static_cast<std::uint8_t>(255 - i);
    a.decoder_arrays[0][0] = 1;
    a.decoder_arrays[1][17] = 1;
    a.decoder_arrays[2][37] = 1;
    ASSERT_TRUE(save_sim_stores(dir.file("stores"), a));
    // Read with a limit above 370, so that a file that came out too long fails the size check
    // below.
    const auto loaded = load_file(dir.file("stores"), 1000);
    ASSERT_TRUE(loaded);
    const auto& raw = loaded.bytes;
    ASSERT_EQ(raw.size(), 370u);
    EXPECT_EQ(raw[0], 255);
    EXPECT_EQ(raw[256], 1) << "array 1, bit 0";
    EXPECT_EQ(raw[294 + 17], 1) << "array 2, bit 17";
    EXPECT_EQ(raw[369], 1) << "array 3, bit 37";

    sim_pager b(clk);
    ASSERT_TRUE(load_sim_stores(dir.file("stores"), b));
    EXPECT_EQ(b.eeprom, a.eeprom);
    EXPECT_EQ(b.decoder_arrays, a.decoder_arrays);
}

TEST(platform_files, a_sim_store_file_of_the_wrong_size_leaves_the_blank_stores) {
    scratch_dir dir;
    // 300 bytes would fill the whole EEPROM and part of the arrays. A load that copied before it
    // had checked the length would leave traces of that.
    put(dir.file("short"), std::string(300, '\x01'));
    put(dir.file("long"), std::string(371, '\x01'));
    for (const char* name : {"short", "long", "missing"}) {
        SCOPED_TRACE(name);
        virtual_clock clk;
        sim_pager p(clk);
        EXPECT_FALSE(load_sim_stores(dir.file(name), p));
        // Compared with a newly made pager, so the test does not depend on what blank contents
        // are.
        EXPECT_EQ(p.eeprom, sim_pager(clk).eeprom);
        EXPECT_EQ(p.decoder_arrays, sim_pager(clk).decoder_arrays);
    }
}

// ---- VCD trace ------------------------------------------------------------------------------

struct vcd_file {
    std::vector<std::string> names;  // in declaration order
    std::string timescale;
    std::vector<line_state> states;  // one per timestamp after the initial values
    bool times_increase = true;
};

// Reads our own trace back into register states.
vcd_file parse_vcd(const std::string& text) {
    vcd_file f;
    // Value changes in a VCD file carry only a short identifier, and the $var lines tie it to a
    // name. One character is enough for the lines in our own trace.
    std::map<char, std::string> by_id;
    std::map<std::string, bool> level;
    std::istringstream in(text);
    std::string line;
    std::uint64_t t = 0;
    bool have_time = false, started = false;
    auto snapshot = [&] {
        // Turns the named levels back into register bytes stamped with the current time. A name
        // that has not been seen counts as low, because the map creates it as false.
        line_state s{t, 0, 0, 0};
        // The position in this list is the bit number in the data register: reset is bit 0 and p09
        // is bit 7. The order must not change.
        const char* outs[] = {"reset", "scl", "sda", "clock", "data_enable", "write_data", "mhz_enable", "p09"};
        for (int i = 0; i < 8; ++i) if (level[outs[i]]) s.data |= static_cast<std::uint8_t>(1u << i);
        if (level["p16"]) s.control |= mask_of(line_id::p16);
        if (level["sda_in"]) s.status |= mask_of(line_id::sda_in);
        if (level["data_in"]) s.status |= mask_of(line_id::data_in);
        if (level["supply"]) s.status |= mask_of(line_id::supply);
        f.states.push_back(s);
    };
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tok;
        w >> tok;
        if (tok == "$timescale") {
            std::string a, b;
            w >> a >> b;
            f.timescale = a + " " + b;
        } else if (tok == "$var") {
            std::string type, width, id, name;
            w >> type >> width >> id >> name;
            by_id[id[0]] = name;
            f.names.push_back(name);
        } else if (!tok.empty() && tok[0] == '#') {
            // Changes that follow "#t" belong to time t, so a state is complete only when the next
            // timestamp arrives. The first timestamp has no state before it to close.
            if (started) snapshot();
            const std::uint64_t next = std::stoull(tok.substr(1));
            // Two equal timestamps count as a failure too, not just one that goes backwards.
            if (have_time && next <= t) f.times_increase = false;
            t = next;
            have_time = started = true;
        } else if (tok.size() == 2 && (tok[0] == '0' || tok[0] == '1')) {
            // A change is the level with the identifier right behind it, so the first character is
            // the value and the second one the line.
            level[by_id[tok[1]]] = tok[0] == '1';
        }
    }
    // No timestamp follows the last one, so its state is closed here.
    if (started) snapshot();
    return f;
}

TEST(vcd_trace, records_every_line_under_its_name_and_the_bus_decodes_as_on_the_wire) {
    scratch_dir dir;
    const std::string path = dir.file("trace.vcd");
    bench b(variants[1]);
    b.pager.eeprom[0x40] = 0x5C;
    b.pager.decoder_arrays[2] = {1, 0, 1, 1, 0, 0, 0, 1};
    {
        // The trace sits between the bus routines and the logged port, so each access is seen by
        // both. The block ends the trace's life before its file is read back below.
        vcd_trace trace(path, b.log, b.clk, &b.pager);
        ASSERT_TRUE(trace.ok());
        iface_ctx ctx{trace, b.clk, b.timing, 251};
        reset_5001(ctx);
        pcf_array got{};
        {
            const bus_bracket held(ctx);
            wr_1byte(ctx, 0, 0x41, 0x99);
            rd_1byte(ctx, 0, 0x40);
            rd_array(ctx, 3, got);
        }
        EXPECT_EQ(got, b.pager.decoder_arrays[2]);
        EXPECT_TRUE(trace.ok());
    }
    const vcd_file f = parse_vcd(get(path));
    EXPECT_EQ(f.timescale, "1 ns");
    EXPECT_EQ(f.names, (std::vector<std::string>{"reset", "scl", "sda", "clock", "data_enable", "write_data",
                                                 "mhz_enable", "p09", "p16", "sda_in", "data_in", "supply"}));
    EXPECT_TRUE(f.times_increase);
    ASSERT_FALSE(f.states.empty());
    // 0xB7 is 1011 0111 in binary: clock (bit 3) and mhz_enable (bit 6) are low, the other six
    // outputs high.
    EXPECT_EQ(f.states.back().data, 0xB7);

    // The trace shows the same transactions as the lines themselves did.
    const auto from_trace = decode_i2c(f.states);
    const auto from_lines = decode_i2c(b.log.states);
    ASSERT_EQ(from_trace.size(), from_lines.size());
    // The byte write is one transaction. The byte read takes two, the first to set the address and
    // the second to fetch the data. Reading the decoder's array adds none.
    ASSERT_EQ(from_trace.size(), 3u);
    for (std::size_t i = 0; i < from_trace.size(); ++i) {
        EXPECT_EQ(from_trace[i].bytes, from_lines[i].bytes);
        EXPECT_EQ(from_trace[i].acked, from_lines[i].acked);
    }
    // 0xA1 is the memory's device address with the read bit set, and 0x5C is the byte stored at
    // 0x40 above.
    EXPECT_EQ(from_trace[2].bytes, (std::vector<std::uint8_t>{0xA1, 0x5C}));

    // The decoder's bits appear on data_in while it sends array 3.
    int data_in_rises = 0;
    for (std::size_t i = 1; i < f.states.size(); ++i)
        if (!(f.states[i - 1].status & mask_of(line_id::data_in)) && (f.states[i].status & mask_of(line_id::data_in))) ++data_in_rises;
    EXPECT_EQ(data_in_rises, 3) << "1,0,1,1,0,0,0,1: three runs of ones";
}

// The file can be followed while a transfer runs: whatever was recorded is on disk before each
// long wait, in whole records, and the closing timestamp comes at finish.
TEST(vcd_trace, is_on_disk_in_whole_records_before_each_long_wait) {
    scratch_dir dir;
    const std::string path = dir.file("trace.vcd");
    bench b(variants[0]);
    vcd_trace trace(path, b.log, b.clk, &b.pager);
    ASSERT_TRUE(trace.ok());
    for (std::uint8_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 40; ++i) {
            // The two values differ only in bit 1, the scl line, so every step records one change.
            trace.write_data(static_cast<std::uint8_t>(i & 1 ? 0xB7 : 0xB5));
            b.clk.wait_counts(8);
        }
        // The round's number, 1 to 3, differs from both values used above, so it can be recognised
        // as the last change in the file.
        trace.write_data(round);
        b.clk.wait_counts(long_wait_counts);
        // Read while the trace is still open, as somebody following the file would see it.
        const std::string text = get(path);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(parse_vcd(text).states.back().data, round) << "the last change before the wait";
    }
    ASSERT_TRUE(trace.finish());
    const std::string text = get(path);
    // The search starts in front of the final newline, so it finds the one that ends the line
    // before the last. The character after it opens the last line.
    const std::size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text[last + 1], '#') << "the file ends with the closing timestamp";
}

// Once its owner says a stop is asked for, the program may end soon: every record goes to disk as
// it is made, with no long wait needed; before that, short changes wait for their batch.
TEST(vcd_trace, is_on_disk_after_every_record_once_a_stop_is_asked_for) {
    // The test sets this flag by hand. It is declared before the trace, which keeps a pointer to
    // it, and so outlives it.
    struct flag final : stop_query {
        bool stop_requested() override { return set; }
        bool set = false;
    } stop;
    scratch_dir dir;
    const std::string path = dir.file("trace.vcd");
    bench b(variants[0]);
    vcd_trace trace(path, b.log, b.clk, &b.pager, &stop);
    ASSERT_TRUE(trace.ok());
    trace.write_data(0x35);
    b.clk.wait_counts(8);
    const vcd_file before = parse_vcd(get(path));
    // The file may hold nothing yet or an earlier state, but not the change just made.
    EXPECT_TRUE(before.states.empty() || before.states.back().data != 0x35) << "batched while no stop is asked for";
    stop.set = true;
    // Two values, so that the second one shows that the writing goes on for each record and was
    // not a single flush when the stop was noticed.
    for (const std::uint8_t v : {0x36, 0x37}) {
        SCOPED_TRACE(v);
        trace.write_data(v);
        b.clk.wait_counts(8);
        const vcd_file f = parse_vcd(get(path));
        ASSERT_FALSE(f.states.empty());
        EXPECT_EQ(f.states.back().data, v);
    }
}

TEST(vcd_trace, a_file_that_cannot_be_created_is_reported_and_the_port_still_works) {
    bench b(variants[0]);
    vcd_trace trace("/nonexistent-folder/trace.vcd", b.log, b.clk);
    EXPECT_FALSE(trace.ok());
    // The write must still reach the pager behind the trace, so that a lost trace does not stop
    // the transfer itself.
    trace.write_data(0x5A);
    EXPECT_EQ(b.pager.read_data(), 0x5A);
}

}  // namespace
}  // namespace pgm::test
