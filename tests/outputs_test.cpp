// The real programs' outputs and messages: every output is checked before the work starts and
// at its end, the last line printed agrees with the exit code, a read that no pager answered
// saves nothing, outside text reaches the terminal only escaped, and empty option values are
// refused.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"
#include "tests/vcd_check.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// One finished run. Both streams are kept whole and apart, since the tests below check what was
// said on which of them.
struct result {
    int code;
    std::string out, err;
};

// Each test gets a temporary folder of its own with an input file in.cfg in it. The programs it
// starts leave their streams there as out and err, so a test must not use those names for its own
// data.
class outputs : public ::testing::Test {
protected:
    void SetUp() override { write_all(path("in.cfg"), kaprog_default_file()); }
    // Runs after a failed assertion or a skip too, and before dir_ is destroyed: a folder with a
    // filesystem still mounted on it cannot be removed.
    void TearDown() override {
        if (mounted_) ::umount(path("small").c_str());
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    std::string text(const std::string& name) const {
        const auto b = read_all(path(name));
        return std::string(b.begin(), b.end());
    }
    // Takes the arguments without the program's name, which goes in front here. The call blocks
    // until the program ends.
    result run(std::vector<std::string> args) {
        args.insert(args.begin(), KAPROG_PATH);
        const pid_t pid = spawn(args, path("out"), path("err"));
        // The exit must come before the streams are read, or their files could still be growing.
        const int code = wait_for_exit(pid);
        return {code, text("out"), text("err")};
    }
    // A 16 KiB tmpfs at small/, or the reason there is none.
    std::string mount_small() {
        fs::create_directories(path("small"));
        if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=16k") != 0)
            return std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        // Set only after the mount has succeeded, so that TearDown does not try to unmount a plain
        // folder.
        mounted_ = true;
        return {};
    }
    temp_folder dir_{"outputs"};
    bool mounted_ = false;
};

// The last line a user sees, on either stream: what the exit code must agree with.
bool says_ok(const result& r) { return r.out.find("ok\n") != std::string::npos; }

TEST_F(outputs, an_output_that_cannot_be_created_stops_the_run_before_any_transfer) {
    // A store of the full 370 bytes with one known value throughout, so that a transfer which got
    // through would show as a difference.
    write_all(path("store"), std::vector<std::uint8_t>(370, 0x5A));
    fs::create_directories(path("folder"));
    // The message is the text between the "kaprog: " prefix and the newline. Standard error is
    // compared whole, so a second line would fail the case as well.
    struct c {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const c cases[] = {
        {"trace into a missing folder", {"--trace", path("missing/t.vcd"), "--port", "sim:" + path("store"), "--write-file", path("in.cfg")},
         "cannot write the trace " + path("missing/t.vcd") + ": No such file or directory"},
        {"trace onto a folder", {"--trace", path("folder"), "--port", "sim:" + path("store"), "--write-file", path("in.cfg")},
         "cannot write the trace " + path("folder") + ": is a folder"},
        {"store in a missing folder", {"--port", "sim:" + path("missing/store"), "--write-file", path("in.cfg")},
         "cannot keep the simulated pager in " + path("missing/store") + ": No such file or directory"},
        {"read into a missing folder", {"--port", "sim:" + path("store"), "--read-file", path("missing/out.cfg")},
         "cannot save in " + path("missing/out.cfg") + ": No such file or directory"},
        {"read onto a folder", {"--port", "sim:" + path("store"), "--read-file", path("folder")},
         "cannot save in " + path("folder") + ": is a folder"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The table is const, so the option shared by the cases is added to a copy.
        std::vector<std::string> args = k.args;
        args.push_back("--virtual-time");
        const result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "kaprog: " + k.message + "\n");
        EXPECT_EQ(r.out, "");
        // Compared after every case, as the cases share one store and a change made by one would
        // carry into the next.
        EXPECT_EQ(read_all(path("store")), std::vector<std::uint8_t>(370, 0x5A)) << "nothing reached the pager";
        EXPECT_FALSE(fs::exists(path("missing")));
    }
}

TEST_F(outputs, a_write_error_at_the_end_is_reported_instead_of_ok) {
    const std::string reason = mount_small();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // A whole write's trace is some 800 KiB: the 16 KiB fill up during the transfer.
    result r = run({"--virtual-time", "--port", "sim:" + path("store"), "--trace", path("small/t.vcd"), "--write-file",
                    path("in.cfg")});
    // A failure met after the work has begun gives 1, while an output refused beforehand gives 2,
    // as in the test above.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(says_ok(r)) << r.out;
    EXPECT_NE(r.err.find("kaprog: the trace " + path("small/t.vcd") + " is incomplete: No space left on device\n"),
              std::string::npos)
        << r.err;
    // What did reach the file is whole records.
    const std::string trace = text("small/t.vcd");
    // Has to stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(trace.empty());
    // The space runs out at a byte count that has nothing to do with line ends, so a newline at
    // the end shows that a partly written record was not left in place.
    EXPECT_EQ(trace.back(), '\n');
    // The trace holds the space that the filler needs next: its 16 * 1024 bytes are the whole
    // filesystem.
    fs::remove(path("small/t.vcd"));

    // The simulated pager's store on a full filesystem: the write went well, its record did not.
    write_all(path("small/filler"), std::vector<std::uint8_t>(16 * 1024, 0));
    // An empty file needs no data space, so the store can still be created and the check at the
    // start passes. Only saving its contents fails, which is why 1 is expected and not 2.
    r = run({"--virtual-time", "--port", "sim:" + path("small/store"), "--write-file", path("in.cfg")});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(says_ok(r)) << r.out;
    EXPECT_NE(r.err.find("kaprog: could not save " + path("small/store")), std::string::npos)
        << r.err;
}

TEST_F(outputs, read_file_with_no_pager_answering_saves_nothing) {
    const result r = run({"--virtual-time", "--sim-fault", "eeprom-absent", "--read-file", path("out.cfg")});
    EXPECT_EQ(r.code, 1);
    // The last 18 characters are the 17 of the sentence and its newline. Whatever is printed
    // before them is left open.
    EXPECT_EQ(r.err.substr(r.err.size() - 18), "no pager answered\n");
    EXPECT_FALSE(fs::exists(path("out.cfg")));
    // The same read without the fault is the counterpart: it succeeds and makes the file, so the
    // missing file above was due to the fault and not to the path.
    EXPECT_EQ(run({"--virtual-time", "--read-file", path("out.cfg")}).code, 0) << "a blank pager answers";
    EXPECT_EQ(read_all(path("out.cfg")).size(), 370U);
}

TEST_F(outputs, outside_text_in_messages_is_escaped) {
    // ESC, byte 0x1B, followed by the terminal's code for red text. Printed raw it would change
    // the colour; escaped, its first byte appears as the four characters \x1B.
    const std::string esc = "\033[31m";
    // JSON carries control characters as \u escapes: the names it holds are outside text too.
    const std::string json = R"({"program": "\u001b[31mX", "model": "\u001b]0;t\u0007", "\u001b[2J": 1})";
    write_all(path("e.json"), std::vector<std::uint8_t>(json.begin(), json.end()));
    struct c {
        const char* name;
        std::vector<std::string> args;
        std::string shown;
    };
    // Each case brings control characters in by another way: a path, an option's value, an
    // option's name, a plain argument or the contents of a file. The last one has no control
    // character: a typed backslash is doubled, so a name that spells out \x1B cannot be taken for
    // an escaped ESC.
    const c cases[] = {
        {"--show", {"--show", path(esc + "x")}, path("\\x1B[31mx") + ": load file error!"},
        {"--write-file", {"--virtual-time", "--write-file", path(esc + "x")}, path("\\x1B[31mx") + ": load file error!"},
        {"--read-file", {"--virtual-time", "--read-file", path("no\a/x")}, "cannot save in " + path("no\\x07/x")},
        {"--trace", {"--virtual-time", "--trace", path("no\r/t"), "--port-test"}, "cannot write the trace " + path("no\\x0D/t")},
        {"--port", {"--port", esc + "2J", "--port-test"}, "unknown port \\x1B[31m2J"},
        {"--sim-fault", {"--sim-fault", "x\033]0;title\a", "--port-test"}, "unknown simulated fault x\\x1B]0;title\\x07"},
        {"unknown option", {"--frob" + esc}, "--frob\\x1B[31m"},
        {"argument beside a job", {esc + "X", "--diff", path("a"), path("b")}, "the argument \\x1B[31mX does not go with --diff"},
        {"--import", {"--import", path("e.json"), path("out.cfg")}, "configuration of \\x1B[31mX (\\x1B]0;t\\x07)"},
        {"a backslash is told from an escape", {"--show", path("a\\x1B")}, path("a\\\\x1B")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const result r = run(k.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(k.shown), std::string::npos) << r.err;
        // Both streams are searched, and newline is the one control character allowed. The cast
        // matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
        // count as a control character.
        for (char ch : r.err + r.out)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << "raw control " << int(ch);
    }
    // Text that is only unusual stays readable.
    const result r = run({"--show", path("Grüße.cfg")});
    // The umlaut and the sharp s are several bytes each in UTF-8, all of them 0x80 or above, and
    // must come through unchanged.
    EXPECT_NE(r.err.find("Grüße.cfg: load file error!"), std::string::npos) << r.err;
}

TEST_F(outputs, empty_option_values_are_refused) {
    for (const char* option : {"--show", "--write-file", "--read-file", "--trace", "--port", "--sim-fault"}) {
        SCOPED_TRACE(option);
        // The empty string is passed as an argument of its own, which differs from leaving the
        // value out.
        const result r = run({option, ""});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, std::string("kaprog: ") + option + ": an empty value is not allowed\nRun 'kaprog --help' for the options.\n");
    }
}

}  // namespace
}  // namespace pgm::test
