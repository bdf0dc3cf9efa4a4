// Special files where the programs read or write: devices, FIFOs, folders, symbolic links and
// short files, given to the command-line modes of the real program and to F3/F4 of the full
// screen, and two processes on one simulated pager's store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/harness.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
// Checks what happens when a path given to the program is a device, a FIFO, a folder, a link or a
// file of the wrong size. Command-line tests run the real program as a child process through a
// shell and compare its exit code, its output and what is left on disk; the last test types keys
// into the full screen inside the test process. Each test works in its own temporary folder, which
// starts with a valid good.cfg. Here exit code 2 goes with a refused output or pager store, 1 with
// a refused input file and 0 with a finished transfer.
const std::string kaprog = KAPROG_PATH;

// The time limit turns a program that blocks into a failure here instead of a hung suite.
run_result run_kaprog(const std::string& args) { return run("timeout 30 " + kaprog + " " + args); }

// Single quotes make the shell take the path as one literal word. The path itself must hold no
// single quote, which is true of the temporary folder and the fixed names used here.
std::string quoted(const fs::path& p) {
    std::string q(1, '\'');
    q += p.string();
    q += '\'';
    return q;
}

// Uses lstat, so a symbolic link would report its own type and not its target's, and nothing is
// opened, so a FIFO cannot block the check. A path that cannot be examined gives 0, which matches
// no file type.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

class special_files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/sfXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        write_all(dir_ / "good.cfg", kaprog_default_file());
    }
    // remove_all deletes symbolic links themselves without following them, and removes FIFOs and
    // device nodes without opening them.
    void TearDown() override { fs::remove_all(dir_); }

    // Device nodes of our own, like /dev/null (1, 3) and /dev/full (1, 7): a fault here must never
    // cost the machine's. Empty when this system lets us make none.
    fs::path make_device(const std::string& name, unsigned minor) const {
        const fs::path p = dir_ / name;
        // Creating a character device normally needs privilege, so an ordinary user gets the empty
        // path and the callers skip that case.
        return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0 ? p : fs::path();
    }
    fs::path make_fifo(const std::string& name) const {
        const fs::path p = dir_ / name;
        // An ASSERT cannot stand here, since it returns without a value and this method has to
        // return a path.
        EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0);
        return p;
    }

    fs::path dir_;
};

TEST_F(special_files, outputs_that_are_no_regular_file_are_refused_and_left_as_they_are) {
    make_fifo("fifo");
    fs::create_directory(dir_ / "folder");
    struct out_case {
        const char* name;
        fs::path target;
        const char* why;
        mode_t type;
    };
    // The FIFO and the folder are made before this table, while the device nodes are made as it is
    // filled in.
    const out_case cases[] = {
        {"a null device", make_device("null", 3), "is a character device", S_IFCHR},
        {"a full device", make_device("full", 7), "is a character device", S_IFCHR},
        {"a FIFO without a reader", dir_ / "fifo", "is a FIFO", S_IFIFO},
        {"a folder", dir_ / "folder", "is a folder", S_IFDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target.empty()) {
            // Only this case is skipped. GTEST_SKIP would leave the whole test and drop the FIFO
            // and folder cases after it.
            std::printf("skipped %s: no device node can be made here\n", c.name);
            continue;
        }
        // Refused before anything is sent.
        auto r = run_kaprog("--virtual-time --read-file " + quoted(c.target));
        EXPECT_EQ(r.code, 2) << r.out;
        // The whole output is compared, so a progress line printed before the refusal would fail
        // the test as well.
        EXPECT_EQ(r.out, "kaprog: cannot save in " + c.target.string() + ": " + c.why + "\n");
        // S_IFMT keeps only the type bits. A program that replaced the node by renaming a finished
        // file over it would show S_IFREG here.
        EXPECT_EQ(mode_of(c.target) & S_IFMT, c.type) << "still what it was";

        // The trace is refused the same way.
        auto t = run_kaprog("--virtual-time --trace " + quoted(c.target) + " --read-file " + quoted(dir_ / "t.cfg"));
        EXPECT_EQ(t.code, 2) << t.out;
        EXPECT_EQ(t.out, "kaprog: cannot write the trace " + c.target.string() + ": " + c.why + "\n");
        // The configuration path is a good one, so its absence shows that a refused trace stops
        // the run before the read saves its result.
        EXPECT_FALSE(fs::exists(dir_ / "t.cfg"));
        EXPECT_EQ(mode_of(c.target) & S_IFMT, c.type);
    }
    // An output aimed at the folder must not leave a file inside it either, not even a temporary
    // one.
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST_F(special_files, a_symbolic_link_as_output_replaces_its_target_and_keeps_its_mode) {
    struct link_case {
        const char* name;
        const char* option;  // the output under test, before the file
        const char* rest;    // the other options
        bool target_exists;
        // A lower bound, above the 3 bytes the old target holds, so an untouched target fails. A
        // configuration file has 370 bytes; for the trace 100 is just a floor.
        std::size_t min_size;
    };
    const link_case cases[] = {
        {"--read-file onto a file", "--read-file", "--virtual-time", true, 370},
        {"--read-file onto a link to nothing yet", "--read-file", "--virtual-time", false, 370},
        {"--trace onto a file", "--trace", "--virtual-time --port-test", true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir_ / "real");
        const fs::path target = dir_ / "real" / "target", link = dir_ / "link";
        // The cases share these two names. Removing a missing file does no harm, but
        // create_symlink throws if the link of the previous case is still there.
        fs::remove(target);
        fs::remove(link);
        if (c.target_exists) {
            write_all(target, std::vector<std::uint8_t>{1, 2, 3});
            // Mode 0600 differs from the 0644 expected of a newly made file, so the check below
            // can tell a kept mode from a fresh one.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        }
        // A relative link is resolved from the folder that holds it, so the output belongs in
        // real/ under the test's folder, wherever the program was started.
        fs::create_symlink("real/target", link);  // relative, as people make them
        auto r = run_kaprog(std::string(c.rest) + " " + c.option + " " + quoted(link));
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(link), "real/target");
        // Stops the test here because file_size below throws when the target is missing.
        ASSERT_TRUE(fs::is_regular_file(target));
        EXPECT_GE(fs::file_size(target), c.min_size);
        EXPECT_EQ(mode_of(target) & 07777, c.target_exists ? 0600U : 0644U);
        for (const auto& e : fs::directory_iterator(dir_ / "real"))
            EXPECT_EQ(e.path().filename(), "target") << "no temporary left";
    }
}

TEST_F(special_files, inputs_that_are_no_configuration_are_refused_with_the_reason) {
    make_fifo("fifo");
    fs::create_directory(dir_ / "folder");
    write_all(dir_ / "ten", std::vector<std::uint8_t>(10, 0));
    struct in_case {
        const char* name;
        fs::path file;
        std::string why;
    };
    const in_case cases[] = {
        {"a FIFO without a writer", dir_ / "fifo", "is a FIFO"},
        {"a folder", dir_ / "folder", "is a folder"},
        {"10 bytes", dir_ / "ten", "10 bytes, a configuration file has 370"},
        {"no such file", dir_ / "none", "no such file"},
        {"a character device", "/dev/zero", "is a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both --show and --write-file must give this same text, with the path in front and the
        // reason in brackets.
        const std::string want = c.file.string() + ": load file error! (" + c.why + ")";
        auto show = run_kaprog("--show " + quoted(c.file));
        EXPECT_EQ(show.code, 1) << show.out;
        EXPECT_NE(show.out.find(want), std::string::npos) << show.out;
        // The shell joins the sim: prefix and the quoted path into a single argument.
        auto write = run_kaprog("--virtual-time --port sim:" + quoted(dir_ / "p.sim") + " --write-file " + quoted(c.file));
        EXPECT_EQ(write.code, 1) << write.out;
        EXPECT_NE(write.out.find(want), std::string::npos) << write.out;
        // The store would be a new file, so its absence shows the input was checked before the
        // simulated pager was saved.
        EXPECT_FALSE(fs::exists(dir_ / "p.sim")) << "nothing reached the pager";
    }
}

TEST_F(special_files, a_simulated_pager_store_that_is_no_store_is_refused_before_any_transfer) {
    make_fifo("fifo");
    fs::create_directory(dir_ / "folder");
    write_all(dir_ / "ten", std::vector<std::uint8_t>(10, 0));
    struct store_case {
        const char* name;
        fs::path store;
        std::string message;
    };
    const store_case cases[] = {
        {"a FIFO", dir_ / "fifo", "cannot keep the simulated pager in " + (dir_ / "fifo").string() + ": is a FIFO"},
        {"a folder", dir_ / "folder", "cannot keep the simulated pager in " + (dir_ / "folder").string() + ": is a folder"},
        {"10 bytes", dir_ / "ten", (dir_ / "ten").string() + ": 10 bytes, a simulated pager's store file has 370"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // good.cfg is a valid input, which leaves the store as the only reason to refuse.
        auto r = run_kaprog("--virtual-time --port sim:" + quoted(c.store) + " --write-file " + quoted(dir_ / "good.cfg"));
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ok"), std::string::npos) << r.out;
    }
    // After the refusals the FIFO is still a FIFO and the short file still has its 10 bytes, so
    // neither was replaced by a new 370-byte store.
    EXPECT_EQ(mode_of(dir_ / "fifo") & S_IFMT, static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(fs::file_size(dir_ / "ten"), 10U);
}

TEST_F(special_files, a_store_behind_a_symbolic_link_is_kept_at_the_target) {
    // The link points to a file that does not exist yet, so the first write has to create the
    // store at the far end.
    const fs::path target = dir_ / "stores" / "p.sim", link = dir_ / "p.sim";
    fs::create_directories(dir_ / "stores");
    fs::create_symlink(target, link);
    auto w = run_kaprog("--virtual-time --port sim:" + quoted(link) + " --write-file " + quoted(dir_ / "good.cfg"));
    EXPECT_EQ(w.code, 0) << w.out;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(target), 370U);
    // Read back through the link: the pager remembered the write.
    auto r = run_kaprog("--virtual-time --port sim:" + quoted(link) + " --read-file " + quoted(dir_ / "back.cfg"));
    EXPECT_EQ(r.code, 0) << r.out;
    const auto back = read_all(dir_ / "back.cfg");
    const auto want = kaprog_default_file();
    ASSERT_EQ(back.size(), 370U);
    // Only the first readback_length bytes are compared; the rest of the 370 are left unchecked.
    // The size check above keeps this range inside the vector.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + kaprog_profile.readback_length, want.begin()));
}

// The store a single write of `cfg` leaves in a fresh simulated pager.
std::vector<std::uint8_t> store_after_one_write(const fs::path& dir, const fs::path& cfg) {
    // The name comes from the configuration file, as in alone-good.cfg, so two calls with
    // different files never share a store and each starts from a fresh pager.
    const fs::path store = dir / ("alone-" + cfg.filename().string());
    auto r = run_kaprog("--virtual-time --port sim:" + quoted(store) + " --write-file " + quoted(cfg));
    EXPECT_EQ(r.code, 0) << r.out;
    return read_all(store);
}

TEST_F(special_files, a_second_writer_on_one_store_waits_then_fails_and_nothing_is_lost) {
    file_bytes other = kaprog_default_file();
    // Only this byte differs between the two inputs, and the check on the two stores below proves
    // that it reaches the stored image.
    other[72] = 3;  // another contrast: another image
    write_all(dir_ / "other.cfg", other);
    const auto first_alone = store_after_one_write(dir_, dir_ / "good.cfg");
    const auto second_alone = store_after_one_write(dir_, dir_ / "other.cfg");
    // If both stores were equal, the later comparisons could not tell which writer had filled the
    // shared one.
    ASSERT_NE(first_alone, second_alone);

    const fs::path store = dir_ / "shared.sim";
    // The first writer on the real clock, slowed so that it is still writing when the second comes.
    const std::string first = "timeout 60 " + kaprog + " --slow 2 --port sim:" + quoted(store) + " --write-file " +
                              quoted(dir_ / "good.cfg") + " 2>&1 </dev/null";
    // popen returns at once and the first writer runs beside the test, with its output arriving
    // through the pipe.
    FILE* f = ::popen(first.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string first_out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) {
        first_out += buf.data();
        // Searches all the text so far, since fgets may cut a long line at 255 characters and
        // split the marker. Leaving the loop here keeps the pipe open while the writer goes on.
        if (first_out.find("writing 10%") != std::string::npos) break;
    }
    ASSERT_NE(first_out.find("writing 10%"), std::string::npos) << first_out;

    // Without a record: in the shared one the first write's claim on the same address would refuse it first.
    auto second = run_kaprog("--no-log --virtual-time --port sim:" + quoted(store) + " --write-file " +
                             quoted(dir_ / "other.cfg"));
    EXPECT_EQ(second.code, 2) << second.out;
    EXPECT_NE(second.out.find("the simulated pager " + store.string() + " is in use"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("ok"), std::string::npos) << second.out;

    while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) first_out += buf.data();
    // The pipe has been read to its end by now, so the writer is not cut off by a closed pipe.
    // pclose waits for it and returns a wait status, from which an exit code can be taken only if
    // WIFEXITED holds.
    const int status = ::pclose(f);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << first_out;
    EXPECT_TRUE(first_out.ends_with("ok\n")) << first_out;
    EXPECT_EQ(read_all(store), first_alone) << "the first write whole";

    // Once the first has ended, the second goes through and replaces the whole store.
    auto again = run_kaprog("--virtual-time --port sim:" + quoted(store) + " --write-file " + quoted(dir_ / "other.cfg"));
    EXPECT_EQ(again.code, 0) << again.out;
    // Equality with the store of a lone write shows that nothing of the first image is left mixed
    // in.
    EXPECT_EQ(read_all(store), second_alone);
}

// ---- the full screen: F3 and F4 keep their messages ----------------------------------------

TEST_F(special_files, the_full_screen_saves_only_to_regular_files_and_loads_only_from_them) {
    make_fifo("fifo");
    fs::create_directory(dir_ / "folder");
    write_all(dir_ / "ten", std::vector<std::uint8_t>(10, 0));
    struct screen_case {
        const char* name;
        fs::path file;
        mode_t type;
    };
    const screen_case cases[] = {
        {"a full device", make_device("full", 7), S_IFCHR},
        {"a FIFO", dir_ / "fifo", S_IFIFO},
        {"a folder", dir_ / "folder", S_IFDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty()) {
            std::printf("skipped %s: no device node can be made here\n", c.name);
            continue;
        }
        // Each case gets a new program, so no message or loaded page carries over from the one
        // before.
        running_program prog(kaprog_profile);
        prog.type({key::f3});
        prog.type(keys_of(c.file.string()));
        prog.type({key::enter});
        // The question comes up for a device, a FIFO and a folder too. If it did not, the y typed
        // next would go somewhere else, so the test stops here.
        ASSERT_TRUE(message(prog).starts_with(" File exist! Overwrite? (Y/N)")) << message(prog);
        prog.type(keys_of("y"));
        EXPECT_TRUE(message(prog).starts_with(" Saving to file... write file error!")) << message(prog);
        EXPECT_EQ(mode_of(c.file) & S_IFMT, c.type);

        prog.type({key::space, key::f4});
        // F4 gets the same path in the same session, so this also covers a load that follows a
        // failed save.
        prog.type(keys_of(c.file.string()));
        prog.type({key::enter});
        EXPECT_TRUE(message(prog).starts_with(" Loading file... load file error!")) << message(prog);
    }
    // A short file loads no more than it did.
    running_program prog(kaprog_profile);
    prog.type({key::f4});
    prog.type(keys_of((dir_ / "ten").string()));
    prog.type({key::enter});
    EXPECT_TRUE(message(prog).starts_with(" Loading file... load file error!")) << message(prog);

    // Through a symbolic link F3 replaces the target, and F4 reads it back.
    fs::create_symlink("good.cfg", dir_ / "link.cfg");
    // Sets 0600 so that the mode check after the save has something distinct to find.
    fs::permissions(dir_ / "good.cfg", fs::perms::owner_read | fs::perms::owner_write);
    running_program saver(kaprog_profile);
    // Typed into the first address before saving, as a mark to look for in the file.
    saver.type(keys_of("1234560"));
    saver.type({key::f3});
    saver.type(keys_of((dir_ / "link.cfg").string()));
    saver.type({key::enter});
    ASSERT_TRUE(message(saver).starts_with(" File exist! Overwrite? (Y/N)")) << message(saver);
    saver.type(keys_of("y"));
    EXPECT_TRUE(message(saver).starts_with(" Saving to file... ok!")) << message(saver);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.cfg"));
    EXPECT_EQ(mode_of(dir_ / "good.cfg") & 07777, 0600U);
    // A separate program that reads good.cfg by its own name, not through the link. The typed
    // number can reach it only if the save went to the target.
    running_program loader(kaprog_profile);
    loader.type({key::f4});
    loader.type(keys_of((dir_ / "good.cfg").string()));
    loader.type({key::enter});
    EXPECT_EQ(std::string(loader.prog().cfg.address[0].pn.data()), "1234560");
}

}  // namespace
}  // namespace pgm::test
