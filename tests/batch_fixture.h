// The batch fixture shared by the batch tests: the three programs, a configuration file made as
// F3 saves it, a batch command on the simulated bench with its SQLite record, and the pager files
// and record entries read back from disk.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "model/config_file_layout.h"
#include "record/transfer_record.h"
#include "formats/show.h"
#include "tests/expected_images.h"
#include "tests/harness.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {

namespace fs = std::filesystem;

struct program {
    const VariantProfile& prof;
    const char* path;
    file_bytes (*defaults)();
};
inline const program programs[] = {
    {kaprog_profile, KAPROG_PATH, kaprog_default_file},
    {mprog_profile, MPROG_PATH, mprog_default_file},
    {kaprog01_profile, KAPROG01_PATH, kaprog01_default_file},
};

class batch : public ::testing::Test {
protected:
    // Nothing a test runs may reach the real record in the home folder.
    void SetUp() override { ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1); }

    // The program's default configuration with another write format and address 1 (and what
    // `edit` changes), as F3 would save it.
    fs::path config(const program& p, std::uint8_t wri_format, const std::string& name = "batch.cfg",
                    std::uint32_t address1 = 2004000, const std::function<void(PagerConfig&)>& edit = {}) {
        fs::path f = dir_ / name;
        file_bytes bytes = p.defaults();
        put_address_bits(bytes, 257, address1);
        write_all(f, bytes);
        auto cfg = decode_config_file(p.prof, f.string());
        cfg->wri_format = wri_format;
        if (edit) edit(*cfg);
        image img{};
        pcf_array a1{}, a2{}, a3{}, carried{};
        deflt5001warray3(a3);
        EXPECT_EQ(conv_databufout(p.prof, *cfg, carried, {img, a1, a2, a3}), encode_result::done);
        write_all(f, config_file_bytes(img, a1, a2, a3));
        return f;
    }

    std::string batch_command(const program& p, const fs::path& file, const std::string& extra) {
        return std::string(p.path) + " --virtual-time --port sim-bench:" + (dir_ / "bench").string() + " --batch " +
               file.string() + " --log " + db().string() + " " + extra;
    }

    fs::path db() const { return dir_ / "log.sqlite"; }

    // A batch on the real clock, so that the bench's 1.5 s without a pager leaves time to act
    // while it waits; stdout and stderr into files beside the batch file.
    pid_t start_slow_batch(const program& p, const fs::path& file, unsigned pagers) {
        const std::string n = std::to_string(pagers);
        fs::remove(dir_ / "slow.out");
        fs::remove(dir_ / "slow.err");
        return spawn({p.path, "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch", file.string(), "--log",
                      db().string(), "--sim-pagers", n, "--count", n},
                     (dir_ / "slow.out").string(), (dir_ / "slow.err").string());
    }
    std::string slow_output() {
        const auto out = read_all(dir_ / "slow.out"), err = read_all(dir_ / "slow.err");
        return std::string(out.begin(), out.end()) + std::string(err.begin(), err.end());
    }
    bool slow_batch_shows(const std::string& text) {
        return eventually([&] { return slow_output().find(text) != std::string::npos; });
    }

    std::vector<transfer_entry> records() {
        auto store = open_sqlite_record(db().string());
        EXPECT_TRUE(store) << store.error();
        if (!store) return {};
        auto all = (*store)->all();
        EXPECT_TRUE(all) << all.error();
        return all ? *all : std::vector<transfer_entry>();
    }

    // Address 1 of a pager file (or of any configuration file).
    std::string address1(const program& p, const fs::path& f) {
        auto cfg = decode_config_file(p.prof, f.string());
        EXPECT_TRUE(cfg) << f;
        return cfg ? std::string(cfg->address[0].pn.data(), 7) : "";
    }
    std::array<std::string, 4> addresses(const program& p, const fs::path& f) {
        auto cfg = decode_config_file(p.prof, f.string());
        std::array<std::string, 4> a;
        for (std::size_t i = 0; i < 4 && cfg; ++i) a[i] = std::string(cfg->address[i].pn.data(), 7);
        return a;
    }
    fs::path pager_file(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "pager-%03d.bin", n);
        return dir_ / "bench" / name;
    }
    std::size_t pager_files() const {
        std::size_t n = 0;
        if (fs::exists(dir_ / "bench"))
            for (const auto& e : fs::directory_iterator(dir_ / "bench")) n += e.path().extension() == ".bin";
        return n;
    }

    std::string log_job(const program& p, const std::string& job) {
        return std::string(p.path) + " --log " + db().string() + " " + job;
    }

    // Starts `args` on the real clock, and once its progress shows the write under way (the
    // claim is committed by then) kills it with SIGKILL: a crash in the middle of a pager.
    void kill_mid_write(std::vector<std::string> args) {
        const std::string out = (dir_ / "killed.out").string(), err = (dir_ / "killed.err").string();
        fs::remove(err);  // an earlier run's progress must not be taken for this one's
        const pid_t pid = spawn(std::move(args), out, err);
        auto text = [](const std::string& f) {
            const auto bytes = read_all(f);
            return std::string(bytes.begin(), bytes.end());
        };
        const bool writing = eventually([&] { return text(err).find("writing 10%") != std::string::npos; });
        ::kill(pid, SIGKILL);
        EXPECT_EQ(wait_for_exit(pid), 1000 + SIGKILL);
        ASSERT_TRUE(writing) << text(err);
    }

    temp_folder folder_{"pager-batch-"};
    fs::path dir_ = folder_.path();
};

inline std::string seven(unsigned v) {
    char t[16];
    std::snprintf(t, sizeof t, "%07u", v);
    return t;
}

}  // namespace pgm::test
