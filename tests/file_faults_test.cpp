// Saves that meet a full disk, a read-only or missing folder, a folder as the name, the longest
// name, or a file that vanishes after the overwrite question, through the real main loop. A
// failed save reports the write error, keeps the old file and leaves no temporary behind; every
// save, of the main loop and of the programs, syncs its data before the rename and its folder after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "tests/expected_images.h"
#include "tests/harness.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t ENT = key::enter, SP = key::space;
const std::vector<std::uint8_t> old_content{9, 8, 7, 6};

// Mounts made by this process vanish with it: a private mount namespace, as root or, failing
// that, as root of a user namespace of our own.
bool private_mounts() {
    static const bool ok = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}

class file_faults : public ::testing::Test {
protected:
    void SetUp() override {
        // Short, so every name typed stays inside the 42 characters of the name field.
        char templ[] = "/tmp/ffXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        if (immutable_) set_immutable(dir_ / "ro", false);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A small tmpfs at dir/name; false when this machine lets us mount nothing.
    bool mount_tmpfs(const std::string& name, const char* options) {
        const fs::path at = dir_ / name;
        fs::create_directories(at);
        if (!private_mounts() || ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
            return false;
        mounts_.push_back(at.string());
        return true;
    }

    static bool set_immutable(const fs::path& p, bool on) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    // dir/ro holding old.cfg, made read-only in the first way this machine allows (root ignores
    // permission bits, so those come last). Empty when none works.
    std::string read_only_folder_with_old_file() {
        if (mount_tmpfs("ro", "size=64k")) {
            write_all(dir_ / "ro" / "old.cfg", old_content);
            if (::mount(nullptr, (dir_ / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
                return "a read-only tmpfs";
            return {};
        }
        fs::create_directories(dir_ / "ro");
        write_all(dir_ / "ro" / "old.cfg", old_content);
        if (set_immutable(dir_ / "ro", true)) {
            immutable_ = true;
            return "the immutable attribute";
        }
        if (::geteuid() != 0) {
            fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
            return "permission bits";
        }
        return {};
    }

    // The files of a folder other than `keep`: a failed save must leave no temporary.
    static std::vector<std::string> others(const fs::path& folder, const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != keep && e.path().filename() != "fill") names.push_back(e.path().filename());
        return names;
    }

    static void save(running_program& prog, const std::string& name) {
        prog.type({key::f3});
        prog.type(keys_of(name));
        prog.type({ENT});
    }
    static void save_over(running_program& prog, const std::string& name) {
        save(prog, name);
        ASSERT_TRUE(message(prog).starts_with(" File exist! Overwrite? (Y/N)")) << message(prog);
        prog.type(keys_of("y"));
    }
    static bool failed(running_program& prog) { return message(prog).starts_with(" Saving to file... write file error!"); }

    fs::path dir_;
    std::vector<std::string> mounts_;
    bool immutable_ = false;
};

TEST_F(file_faults, a_full_disk_keeps_the_old_file) {
    struct fill_case {
        const char* name;
        const char* folder;
        const char* options;
        bool fill_blocks;
    };
    // No block left for the new content; no inode left for the temporary at all.
    const fill_case cases[] = {{"no space", "disk-s", "size=16k", true},
                               {"no inodes", "disk-i", "size=64k,nr_inodes=2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!mount_tmpfs(c.folder, c.options)) GTEST_SKIP() << "no tmpfs can be mounted here";
        const fs::path old = dir_ / c.folder / "old.cfg";
        write_all(old, old_content);
        if (c.fill_blocks) {
            // What is left, block by block, up to ENOSPC.
            std::ofstream fill(dir_ / c.folder / "fill", std::ios::binary);
            const std::vector<char> block(4096, 'f');
            while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
            }
        }
        running_program prog(kaprog_profile);
        save_over(prog, old.string());
        EXPECT_TRUE(failed(prog)) << message(prog);
        EXPECT_EQ(read_all(old), old_content);
        EXPECT_EQ(others(dir_ / c.folder, "old.cfg"), std::vector<std::string>{});
        prog.type({SP});
        EXPECT_TRUE(message(prog).starts_with(" [SP] SELECT"));
    }
}

TEST_F(file_faults, a_read_only_folder_keeps_the_old_file) {
    const std::string how = read_only_folder_with_old_file();
    if (how.empty()) GTEST_SKIP() << "no way to make a folder read-only for root here (mount, chattr)";
    RecordProperty("read_only_by", how);
    const fs::path old = dir_ / "ro" / "old.cfg";
    running_program prog(kaprog_profile);
    save_over(prog, old.string());
    EXPECT_TRUE(failed(prog)) << how << ": " << message(prog);
    EXPECT_EQ(read_all(old), old_content);
    EXPECT_EQ(others(dir_ / "ro", "old.cfg"), std::vector<std::string>{});
    prog.type({SP});
    save(prog, path("ro/new.cfg"));  // a new name in it fails the same way
    EXPECT_TRUE(failed(prog)) << message(prog);
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "new.cfg"));
}

TEST_F(file_faults, names_that_are_no_file_to_write) {
    fs::create_directories(dir_ / "folder");
    write_all(dir_ / "folder" / "inside.cfg", old_content);
    struct name_case {
        const char* name;
        std::string typed;
        bool asks_to_overwrite;
    };
    const name_case cases[] = {
        {"a missing folder", path("missing/x.cfg"), false},
        {"a missing folder in a missing folder", path("a/b/x.cfg"), false},
        {"a folder as the name", path("folder"), true},
        {"a folder with its slash", path("folder/"), true},
        {"a file as a folder", path("folder/inside.cfg/x.cfg"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(kaprog_profile);
        if (c.asks_to_overwrite)
            save_over(prog, c.typed);
        else
            save(prog, c.typed);
        EXPECT_TRUE(failed(prog)) << message(prog);
        EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
        EXPECT_EQ(read_all(dir_ / "folder" / "inside.cfg"), old_content);
        EXPECT_EQ(others(dir_ / "folder", "inside.cfg"), std::vector<std::string>{});
        EXPECT_EQ(others(dir_, "folder"), std::vector<std::string>{});
    }
}

TEST_F(file_faults, a_name_of_42_characters_is_saved_and_loaded_whole) {
    std::string name = path("");
    name += std::string(42 - name.size() - 4, 'n') + ".cfg";
    ASSERT_EQ(name.size(), 42U);
    running_program prog(kaprog_profile);
    prog.type(keys_of("1234560"));
    save(prog, name);
    EXPECT_TRUE(message(prog).starts_with(" Saving to file... ok!")) << message(prog);
    EXPECT_EQ(read_all(name).size(), 370U);
    EXPECT_EQ(others(dir_, fs::path(name).filename()), std::vector<std::string>{});  // no shortened twin

    running_program other(kaprog_profile);
    other.type({key::f4});
    other.type(keys_of(name));
    other.type({ENT});
    EXPECT_EQ(std::string(other.prog().cfg.address[0].pn.data()), "1234560");
}

TEST_F(file_faults, the_file_goes_between_the_question_and_the_answer) {
    struct vanish_case {
        const char* name;
        void (*meanwhile)(const fs::path& dir);
        bool saves;
    };
    const vanish_case cases[] = {
        {"the file removed: saved anew", [](const fs::path& d) { fs::remove(d / "v" / "x.cfg"); }, true},
        {"the file replaced by a folder", [](const fs::path& d) {
             fs::remove(d / "v" / "x.cfg");
             fs::create_directory(d / "v" / "x.cfg");
         }, false},
        {"its folder removed", [](const fs::path& d) { fs::remove_all(d / "v"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "v");
        fs::create_directories(dir_ / "v");
        const fs::path target = dir_ / "v" / "x.cfg";
        write_all(target, old_content);
        running_program prog(kaprog_profile);
        save(prog, target.string());
        ASSERT_TRUE(message(prog).starts_with(" File exist! Overwrite? (Y/N)"));
        c.meanwhile(dir_);
        prog.type(keys_of("y"));
        if (c.saves) {
            EXPECT_TRUE(message(prog).starts_with(" Saving to file... ok!")) << message(prog);
            EXPECT_EQ(read_all(target).size(), 370U);
        } else {
            EXPECT_TRUE(failed(prog)) << message(prog);
            if (fs::exists(dir_ / "v")) {
                EXPECT_EQ(others(dir_ / "v", "x.cfg"), std::vector<std::string>{});
            }
        }
    }
}

// ---- the order that makes a save durable ----

extern "C" int sync_order_log_linked();

// The calls tests/sync_order_log.cpp logged, in order: "fsync", "fdatasync" or "rename", a path,
// and a rename's new name.
struct sync_call {
    std::string call, path, to;
};
std::vector<sync_call> sync_calls(const fs::path& log) {
    std::vector<sync_call> calls;
    std::ifstream f(log);
    for (std::string line; std::getline(f, line);) {
        sync_call c;
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        c.call = line.substr(0, a);
        c.path = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos) c.to = line.substr(b + 1);
        calls.push_back(c);
    }
    return calls;
}

// What is wrong with the save of `target`: its new file must be synced before the rename that
// puts it in place, and the folder after it. Empty when nothing is.
std::string save_order_problem(const std::vector<sync_call>& calls, const fs::path& target) {
    auto is_sync = [](const sync_call& c) { return c.call == "fsync" || c.call == "fdatasync"; };
    std::size_t r = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == "rename" && calls[i].to == target.string()) r = i;
    if (r == calls.size()) return "no rename onto " + target.string();
    const std::string temp = calls[r].path;
    bool data = false, folder = false;
    for (std::size_t i = 0; i < r; ++i) data = data || (is_sync(calls[i]) && calls[i].path == temp);
    for (std::size_t i = r + 1; i < calls.size(); ++i)
        folder = folder || (is_sync(calls[i]) && calls[i].path == target.parent_path().string());
    if (!data) return temp + " is not synced before it is renamed onto " + target.string();
    if (!folder) return "the folder of " + target.string() + " is not synced after the rename";
    return {};
}

// Every kind of save, through the real programs and the real main loop: the data reaches the disk
// before the new file takes the name, and the new name reaches it after.
TEST_F(file_faults, every_save_syncs_its_data_before_the_rename_and_its_folder_after) {
    ASSERT_EQ(sync_order_log_linked(), 1);  // the main loop's saves are logged too
    const fs::path d = fs::canonical(dir_), log = d / "sync.log";
    write_all(d / "d.cfg", kaprog_default_file());
    file_bytes incre1 = kaprog01_default_file();
    incre1[67] = 1;  // INCRE1: a batch steps the addresses and keeps the base beside the file
    put_address_bits(incre1, 257, 2004096);  // apart from the block address 2 steps in
    write_all(d / "b.cfg", incre1);
    const std::string env = "cd " + d.string() + " && XDG_STATE_HOME=" + (d / "state").string() + " ";
    ASSERT_EQ(run(env + KAPROG_PATH + " --export d.cfg j.json").code, 0);
    struct c {
        const char* what;
        std::string command;  // a program's command line, or empty: F3 in the main loop
        std::vector<std::string> targets;
    };
    const c cases[] = {
        {"F3", "", {"f3.cfg"}},
        {"--export", std::string(KAPROG_PATH) + " --export d.cfg out.json", {"out.json"}},
        {"--import", std::string(KAPROG_PATH) + " --import j.json in.cfg", {"in.cfg"}},
        {"--read-file", std::string(KAPROG_PATH) + " --virtual-time --port sim --read-file r.cfg", {"r.cfg"}},
        {"the memory of sim:FILE", std::string(KAPROG_PATH) + " --virtual-time --port sim:p.sim --write-file d.cfg",
         {"p.sim"}},
        {"a batch step",
         std::string(KAPROG01_PATH) +
             " --virtual-time --port sim-bench:bench --sim-pagers 1 --count 1 --allow-reuse --batch b.cfg",
         {"b.cfg", "b.cfg.base", "bench/pager-001.bin"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(log);
        if (k.command.empty()) {
            ::setenv("SYNC_ORDER_LOG", log.c_str(), 1);
            {
                running_program prog(kaprog_profile);
                save(prog, (d / "f3.cfg").string());
                EXPECT_TRUE(message(prog).starts_with(" Saving to file... ok!")) << message(prog);
            }
            ::unsetenv("SYNC_ORDER_LOG");
        } else {
            // A sanitizer runtime wants to be the first library; the logger only passes calls on.
            auto r = run(env + "SYNC_ORDER_LOG=" + log.string() +
                         " ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 LD_PRELOAD=" + SYNC_ORDER_LOG_PATH +
                         " " + k.command);
            ASSERT_EQ(r.code, 0) << r.out;
        }
        const auto calls = sync_calls(log);
        for (const auto& t : k.targets) {
            EXPECT_TRUE(fs::exists(d / t)) << t;
            EXPECT_EQ(save_order_problem(calls, d / t), "");
        }
    }
}

}  // namespace
}  // namespace pgm::test
