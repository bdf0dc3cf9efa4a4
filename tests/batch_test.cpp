// Batches on the simulated bench, run as the operator runs them, with the record read back from
// its SQLite file; the reuse guard; a record held by another program or damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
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
#include "tests/batch_fixture.h"

namespace pgm::test {
namespace {



TEST_F(batch, five_pagers_each_with_the_next_address_and_a_record_each) {
    for (const auto& p : programs) {
        SCOPED_TRACE(p.prof.program);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        // kaprog01 steps address 2 inside its block 2004001..2004008: address 1 starts apart from it.
        const unsigned first = p.prof.partner_rules ? 2004000 : 2004096;
        fs::path file = config(p, 1, "batch.cfg", first);
        auto r = run(batch_command(p, file, "--sim-pagers 5 --count 5"));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("pager 1 of 5: insert a pager (" + seven(first) + ", "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("batch done: 5 verified, 0 failed"), std::string::npos) << r.out;
        ASSERT_EQ(pager_files(), 5U);
        auto rows = records();
        ASSERT_EQ(rows.size(), 5U);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const auto& row = rows[static_cast<std::size_t>(i)];
            EXPECT_EQ(row.operation, record_operation::batch);
            EXPECT_EQ(row.result, transfer_result::ok);
            EXPECT_EQ(row.differences, 0);
            EXPECT_EQ(row.program, std::string(p.prof.program));
            EXPECT_EQ(row.batch_id, rows[0].batch_id);
            EXPECT_EQ(row.timing, transfer_timing::design);
            EXPECT_EQ(row.sha256.size(), 64U);
            // The pager holds what the record says it was given, and address 1 went up by one.
            auto held = addresses(p, pager_file(i + 1));
            EXPECT_EQ(held[0], seven(first + static_cast<unsigned>(i)));
            for (std::size_t a = 0; a < 4; ++a) EXPECT_EQ(row.addresses[a].number, held[a]);
            // The bytes written are the pager's, as the hash says.
            EXPECT_EQ(row.sha256 == rows[0].sha256, i == 0);
        }
        // The file now holds the sixth pager's addresses.
        EXPECT_EQ(address1(p, file), seven(first + 5));
        // kaprog01: from its base 2004008 (frame 0) address 2 jumps back to 2004001, then goes up
        // by one a pager. kaprog and mprog: a public address 2 follows the frame of address 1.
        EXPECT_EQ(addresses(p, file)[1], p.prof.partner_rules ? "2004013" : "2004005");
    }
}

TEST_F(batch, a_failed_pager_is_recorded_and_its_addresses_go_to_the_next) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    auto r = run(batch_command(p, file, "--sim-pagers 5 --count 4 --sim-fault eeprom-wp@3"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("pager 3 of 4: fail"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("batch done: 4 verified, 1 failed"), std::string::npos) << r.out;
    auto rows = records();
    ASSERT_EQ(rows.size(), 5U);
    const transfer_result results[] = {transfer_result::ok, transfer_result::ok, transfer_result::fail,
                                       transfer_result::ok, transfer_result::ok};
    const char* first[] = {"2004000", "2004001", "2004002", "2004002", "2004003"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].result, results[i]) << i;
        EXPECT_EQ(rows[i].addresses[0].number, first[i]) << i;
    }
    EXPECT_GT(rows[2].differences, 0);
    // The write-protected pager kept nothing; the one after it got the same addresses.
    auto blank = read_all(pager_file(3));
    EXPECT_EQ(blank[0], 0xFF);
    EXPECT_EQ(address1(p, pager_file(4)), "2004002");
    EXPECT_EQ(address1(p, file), "2004004");
}

TEST_F(batch, a_stopped_batch_goes_on_at_the_next_address) {
    const program& p = programs[2];  // kaprog01: the public addresses' base must survive the stop
    fs::path file = config(p, 1, "batch.cfg", 2004096);
    auto first = run(batch_command(p, file, "--sim-pagers 2 --count 2"));
    ASSERT_EQ(first.code, 0) << first.out;
    EXPECT_EQ(address1(p, file), "2004098");
    auto second = run(batch_command(p, file, "--sim-pagers 3 --count 3"));
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_NE(second.out.find("pager 1 of 3: insert a pager (2004098, 2004002, "), std::string::npos) << second.out;
    // The bench kept the first run's pagers and numbered on.
    ASSERT_EQ(pager_files(), 5U);
    // The same addresses as one uninterrupted batch: address 2 stays in 2004001..2004008.
    const char* second_address[] = {"2004008", "2004001", "2004002", "2004003", "2004004"};
    for (int i = 0; i < 5; ++i) {
        auto held = addresses(p, pager_file(i + 1));
        EXPECT_EQ(held[0], seven(2004096 + static_cast<unsigned>(i))) << i;
        EXPECT_EQ(held[1], second_address[i]) << i;
    }
    auto rows = records();
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_NE(rows[1].batch_id, rows[2].batch_id);
}

TEST_F(batch, a_private_address_used_before_is_refused_unless_allowed) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    fs::copy_file(file, dir_ / "original.cfg");
    ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 2 --count 2")).code, 0);
    auto earlier = records();
    ASSERT_EQ(earlier.size(), 2U);

    auto refused = run(batch_command(p, dir_ / "original.cfg", "--sim-pagers 2 --count 2"));
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("pager refused: address 2004000"), std::string::npos) << refused.out;
    // The earlier record is named: its time, file and batch.
    EXPECT_NE(refused.out.find(earlier[0].time_utc), std::string::npos);
    EXPECT_NE(refused.out.find("file " + file.string()), std::string::npos);
    EXPECT_NE(refused.out.find("batch " + earlier[0].batch_id), std::string::npos);
    EXPECT_EQ(pager_files(), 2U);  // no pager was asked for
    EXPECT_EQ(records().size(), 2U);
    EXPECT_EQ(address1(p, dir_ / "original.cfg"), "2004000");

    auto allowed = run(batch_command(p, dir_ / "original.cfg", "--sim-pagers 1 --count 1 --allow-reuse"));
    EXPECT_EQ(allowed.code, 0) << allowed.out;
    EXPECT_EQ(pager_files(), 3U);

    // A single write warns and goes on: a returned pager is programmed again.
    auto single = run(std::string(p.path) + " --virtual-time --port sim --log " + db().string() + " --write-file " +
                      (dir_ / "original.cfg").string());
    EXPECT_EQ(single.code, 0) << single.out;
    EXPECT_NE(single.out.find("warning: address 2004001 was already written"), std::string::npos) << single.out;
    EXPECT_EQ(records().back().operation, record_operation::write_file);
}

// Only the pager's ACTIVE PRIVATE addresses are its own: an earlier pager's address 1 may come
// back as an inactive or a public address of the next.
TEST_F(batch, only_active_private_addresses_of_the_pager_are_checked) {
    const program& p = programs[0];
    ASSERT_EQ(run(batch_command(p, config(p, 0, "earlier.cfg", 2004096), "--sim-pagers 1 --count 1")).code, 0);
    struct c {
        std::size_t address;  // which of the pager's addresses gets 2004096
        std::uint8_t msgtype, pnenable;
        bool refused;
    };
    const c cases[] = {
        {1, 0, 1, true},  {1, 0, 0, false}, {1, 1, 1, false},
        {3, 0, 1, true},  {3, 0, 0, false}, {3, 1, 0, false},
    };
    std::uint32_t address1 = 2004200;  // a new one each time, so no case refuses another's
    for (const auto& k : cases) {
        SCOPED_TRACE("address " + std::to_string(k.address + 1) + (k.msgtype == 0 ? " PRIVATE" : " PUBLIC") +
                     (k.pnenable == 1 ? " ACTIVE" : " INACTIVE"));
        address1 += 8;
        fs::path file = config(p, 0, "next.cfg", address1, [&](PagerConfig& cfg) {
            cfg.address[k.address] = {text<8>("2004096"), k.msgtype, k.pnenable};
        });
        const std::size_t pagers_before = pager_files();
        auto r = run(batch_command(p, file, "--sim-pagers 1 --count 1"));
        EXPECT_EQ(r.code, k.refused ? 1 : 0) << r.out;
        EXPECT_EQ(r.out.find("pager refused: address 2004096") != std::string::npos, k.refused) << r.out;
        EXPECT_EQ(pager_files(), pagers_before + (k.refused ? 0 : 1));
    }
}

// A batch step saves the stepped file byte for byte as F3 saves the same stepped configuration:
// the bits the decoder carried over go into the pager, as F1 writes them, and never into the file.
TEST_F(batch, the_stepped_file_is_what_f3_saves_after_f1) {
    for (const auto& p : programs) {
        SCOPED_TRACE(p.prof.program);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        const unsigned first = p.prof.partner_rules ? 2004000 : 2004096;
        fs::path file = config(p, 1, "batch.cfg", first);
        file_bytes carried = {};
        const auto saved = read_all(file);
        std::copy(saved.begin(), saved.end(), carried.begin());
        std::vector<int> carried_bits = {23};
        for (int bit = 25; bit <= 35; ++bit) carried_bits.push_back(bit);
        for (int bit : carried_bits) carried[array_byte(3, bit)] = 1;
        write_all(file, carried);
        const std::string f3_file = (dir_ / (std::string(p.prof.program) + "-f3.cfg")).string();
        {
            // The same file in the full screen: loaded, written with F1 (which steps), saved with F3.
            running_program prog(p.prof);
            prog.type({key::f4});
            prog.type(keys_of(file.string()));
            prog.type({key::enter});
            prog.type({key::f1});
            ASSERT_TRUE(message_is(prog, " Verifying...ok!")) << message(prog);
            prog.type({key::space, key::f3});
            prog.type(keys_of(f3_file));
            prog.type({key::enter});
            ASSERT_TRUE(message_is(prog, " Saving to file... ok!")) << message(prog);
        }
        ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 1 --count 1")).code, 0);
        const auto stepped = read_all(file);
        EXPECT_EQ(stepped, read_all(f3_file));
        ASSERT_EQ(stepped.size(), config_file_size);
        EXPECT_EQ(address1(p, file), seven(first + 1));
        const auto pager = read_all(pager_file(1));
        for (int bit : carried_bits) {
            EXPECT_EQ(stepped[array_byte(3, bit)], 0) << "array 3 bit " << bit;
            EXPECT_EQ(pager[array_byte(3, bit)], 1) << "array 3 bit " << bit;
        }
    }
}

TEST_F(batch, public_addresses_and_a_clone_run_are_never_refused) {
    const program& p = programs[1];
    fs::path file = config(p, 0);  // NORMAL: every pager the same
    const auto before = read_all(file);
    auto r = run(batch_command(p, file, "--sim-pagers 3 --count 3"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_all(file), before);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(addresses(p, pager_file(i)), addresses(p, file)) << i;
    auto rows = records();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].addresses[1].type, address_type::public_address);
    // An incrementing batch whose public addresses (2004008, ...) the clones all hold, and whose
    // address 1 is new, is not refused.
    fs::path stepped = config(p, 1, "stepped.cfg", 2004096);
    ASSERT_EQ(address1(p, stepped), "2004096");
    auto r2 = run(batch_command(p, stepped, "--sim-pagers 1 --count 1"));
    EXPECT_EQ(r2.code, 0) << r2.out;
    EXPECT_EQ(records().size(), 4U);
}

TEST_F(batch, the_record_names_the_timing_each_result_came_from) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    // The second pager's cable is too long for the fast bus: its write is repeated at the design
    // timing, and that repeat's result is the one recorded.
    auto r = run(batch_command(p, file, "--sim-pagers 2 --count 2 --fast --sim-fault long-cable@2"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("writing again at the normal timing"), std::string::npos) << r.out;
    auto rows = records();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].timing, transfer_timing::fast);
    EXPECT_EQ(rows[1].timing, transfer_timing::design);
    EXPECT_EQ(rows[1].result, transfer_result::ok);
}

TEST_F(batch, a_verification_is_recorded_and_never_counts_as_a_write) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    fs::copy_file(file, dir_ / "original.cfg");
    ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 1 --count 1")).code, 0);
    const std::string verify = std::string(p.path) + " --virtual-time --port sim:" + pager_file(1).string() +
                               " --log " + db().string() + " --verify ";
    EXPECT_EQ(run(verify + (dir_ / "original.cfg").string()).code, 0);
    EXPECT_EQ(run(verify + file.string()).code, 1);  // the stepped file: the next pager's addresses
    auto rows = records();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[1].operation, record_operation::verify);
    EXPECT_EQ(rows[1].result, transfer_result::ok);
    EXPECT_EQ(rows[1].sha256, rows[0].sha256);
    EXPECT_EQ(rows[2].result, transfer_result::fail);
    EXPECT_GT(rows[2].differences, 0);
    EXPECT_EQ(rows[2].addresses[0].number, "2004001");
    // A verification gave no pager an address: the next batch from the stepped file goes on.
    EXPECT_EQ(run(batch_command(p, file, "--sim-pagers 1 --count 1")).code, 0);
}

TEST_F(batch, a_record_held_by_another_program_stops_the_batch_before_a_pager) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 1 --count 1")).code, 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto r = run(batch_command(p, file, "--sim-pagers 2 --count 2"));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(db().string() + ": the record is held by another program"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
    EXPECT_EQ(pager_files(), 1U);
    EXPECT_EQ(address1(p, file), "2004001");

    // A single write whose claim the record cannot take is not started.
    const fs::path pager = dir_ / "single.bin";
    auto single = run(std::string(p.path) + " --virtual-time --port sim:" + pager.string() + " --log " +
                      db().string() + " --write-file " + file.string());
    EXPECT_EQ(single.code, 1) << single.out;
    EXPECT_NE(single.out.find(db().string() + ": the record is held by another program"), std::string::npos)
        << single.out;
    EXPECT_NE(single.out.find("the write is not started"), std::string::npos) << single.out;
    EXPECT_EQ(single.out.find("ok\n"), std::string::npos) << single.out;
    EXPECT_FALSE(fs::exists(pager)) << "nothing was sent to the simulated pager";

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(records().size(), 1U);
}

TEST_F(batch, a_damaged_record_is_named_and_nothing_is_programmed) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    std::vector<std::uint8_t> junk(8192, 0x5A);
    write_all(db(), junk);
    const std::string bench = "--virtual-time --port sim-bench:" + (dir_ / "bench").string() + " --sim-pagers 1 ";
    for (const std::string& mode : {bench + "--batch " + file.string() + " --count 1",
                                    "--virtual-time --port sim --write-file " + file.string(),
                                    std::string("--log-export csv")}) {
        SCOPED_TRACE(mode);
        // A record that cannot be opened is an error of the setup, as a port that cannot be opened.
        auto r = run(std::string(p.path) + " --log " + db().string() + " " + mode);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(db().string() + ": the record file is damaged or not a record"), std::string::npos)
            << r.out;
    }
    EXPECT_EQ(pager_files(), 0U);
    EXPECT_EQ(read_all(db()), junk);
}

TEST_F(batch, the_record_exports_and_finds_what_was_written) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 3 --count 3")).code, 0);
    auto csv = run(std::string(p.path) + " --log " + db().string() + " --log-export csv");
    ASSERT_EQ(csv.code, 0);
    EXPECT_EQ(csv.out.rfind("id,time_utc,program,", 0), 0U);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
    auto json = run(std::string(p.path) + " --log " + db().string() + " --log-export json");
    auto all = nlohmann::json::parse(json.out);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[2]["addresses"][0]["number"], "2004002");
    auto found = run(std::string(p.path) + " --log " + db().string() + " --log-find 2004001");
    EXPECT_EQ(found.code, 0);
    // Pager 2 had it as address 1; pager 2's address 2 (2004009) is another number.
    EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 2) << found.out;
    EXPECT_NE(found.out.find(" batch "), std::string::npos);
    EXPECT_EQ(run(std::string(p.path) + " --log " + db().string() + " --log-find 12x").code, 2);
    auto none = run(std::string(p.path) + " --log " + db().string() + " --log-find 0000008");
    EXPECT_NE(none.out.find("no transfer wrote 0000008"), std::string::npos);
}

TEST_F(batch, ctrl_c_ends_the_batch_with_its_summary_and_the_signals_exit_code) {
    // On real time the bench leaves the interface empty for a moment: the stop comes while the
    // batch waits for the first pager.
    const program& p = programs[0];
    fs::path file = config(p, 1);
    const std::string out_file = (dir_ / "out.txt").string();
    const std::string command = std::string("exec ") + p.path + " --port sim-bench:" + (dir_ / "bench").string() +
                                " --batch " + file.string() + " --log " + db().string() + " --sim-pagers 1 >" +
                                out_file + " 2>&1 </dev/null";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    for (int i = 0; i < 500 && out.find("insert a pager") == std::string::npos; ++i) {
        ::usleep(10'000);
        auto bytes = read_all(out_file);
        out.assign(bytes.begin(), bytes.end());
    }
    EXPECT_NE(out.find("insert a pager"), std::string::npos) << out;
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    auto bytes = read_all(out_file);
    out.assign(bytes.begin(), bytes.end());
    EXPECT_NE(out.find("batch stopped: 0 verified, 0 failed; addresses used: none; next address: 2004000"),
              std::string::npos)
        << out;
    EXPECT_EQ(address1(p, file), "2004000");
    EXPECT_TRUE(records().empty());
}


// The text of a file the test reads back (a program's stderr).
std::string text_of(const fs::path& f) {
    const auto bytes = read_all(f);
    return {bytes.begin(), bytes.end()};
}

TEST_F(batch, a_second_batch_on_a_bench_folder_in_use_stops_at_once_and_leaves_the_pagers_alone) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    auto earlier = run(batch_command(p, file, "--sim-pagers 1 --count 1"));
    ASSERT_EQ(earlier.code, 0) << earlier.out;
    const auto kept = read_all(pager_file(1));
    // On the real clock the first batch holds the folder while it waits for a pager that, without
    // supply, never gets written.
    const fs::path err = dir_ / "first.err";
    const pid_t first = spawn({p.path, "--port", "sim-bench:" + (dir_ / "bench").string(), "--sim-pagers", "1",
                               "--sim-fault", "nosupply", "--batch", file.string(), "--log", db().string()},
                              (dir_ / "first.out").string(), err.string());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return text_of(err).find("insert a pager") != std::string::npos; })) << text_of(err);
    fs::path other = config(p, 1, "other.cfg", 2005000);
    auto second = run(batch_command(p, other, "--sim-pagers 1 --count 1"));
    EXPECT_EQ(second.code, 2) << second.out;
    // The refusal names the holder as it wrote itself into the lock file.
    EXPECT_NE(second.out.find("the simulated bench " + (dir_ / "bench").string() + " is in use by another program (process " +
                              std::to_string(first) + " of "),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("(one batch per bench folder)"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("insert a pager"), std::string::npos) << second.out;
    EXPECT_EQ(address1(p, other), "2005000");
    // The first's pager has its file from the moment it goes in: killed then, the name stays taken.
    EXPECT_TRUE(eventually([&] { return fs::exists(pager_file(2)); }));
    ::kill(first, SIGKILL);
    EXPECT_EQ(wait_for_exit(first), 1000 + SIGKILL);
    EXPECT_EQ(read_all(pager_file(1)), kept);
    const auto blank = read_all(pager_file(2));
    ASSERT_EQ(blank.size(), 370U);
    EXPECT_EQ(blank[0], 0xFF);
    // The folder is free again once the first has ended, and numbering goes on after its pager.
    auto after = run(batch_command(p, other, "--sim-pagers 1 --count 1"));
    EXPECT_EQ(after.code, 0) << after.out;
    EXPECT_EQ(pager_files(), 3U);
    EXPECT_EQ(address1(p, pager_file(3)), "2005000");
    EXPECT_EQ(read_all(pager_file(1)), kept);
}

TEST_F(batch, a_pager_still_in_the_interface_is_on_disk_as_written_when_the_batch_is_killed) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    const auto given = addresses(p, file);
    // The batch's stdout is a full pipe: it stops at its first result line, the pager written
    // and still in, and is killed there.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const int room = ::fcntl(out[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    const std::string filler(static_cast<std::size_t>(room), 'x');
    ASSERT_EQ(::write(out[1], filler.data(), filler.size()), room);
    const fs::path err = dir_ / "batch.err";
    std::vector<std::string> args = {p.path,      "--virtual-time", "--port", "sim-bench:" + (dir_ / "bench").string(),
                                     "--sim-pagers", "2",           "--batch", file.string(),
                                     "--log",       db().string()};
    auto argv = argv_of(args);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || e < 0) ::_exit(125);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The bench keeps the pager's file from its insertion on; the write is in it by the end of
    // the transfer.
    const bool on_disk = eventually([&] {
        return fs::exists(pager_file(1)) && addresses(p, pager_file(1)) == given;
    });
    ::kill(pid, SIGKILL);
    EXPECT_EQ(wait_for_exit(pid), 1000 + SIGKILL);
    ::close(out[0]);
    ASSERT_TRUE(on_disk) << text_of(err);
    // Killed before it asked for the pager to be taken out: the file is the bench's save at the
    // end of the transfer, and holds what was written.
    EXPECT_EQ(text_of(err).find("take the pager out"), std::string::npos) << text_of(err);
    EXPECT_EQ(pager_files(), 1U);
    EXPECT_EQ(read_all(pager_file(1)).size(), 370U);
    EXPECT_EQ(addresses(p, pager_file(1)), given);
    EXPECT_EQ(given[0], "2004000");
}

TEST_F(batch, on_the_virtual_clock_a_pager_that_never_comes_or_goes_ends_the_batch_with_why) {
    const program& p = programs[0];
    const std::string bench = "--port sim-bench:" + (dir_ / "bench").string();
    const struct {
        std::string port;
        std::string why;
        unsigned verified;
    } cases[] = {
        {bench + " --sim-pagers 2 --sim-fault nosupply@1",
         "the simulated bench's pager 1 has no supply and never will (--sim-fault nosupply@1)", 0},
        {bench + " --sim-pagers 3 --sim-fault nosupply@2",
         "the simulated bench's pager 2 has no supply and never will (--sim-fault nosupply@2)", 1},
        {"--port sim", "the simulated pager is never taken out: a batch on --port sim needs --port sim-bench:DIR", 1},
        {"--port sim --sim-fault nosupply", "the simulated pager has no supply and never will (--sim-fault nosupply)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        fs::path file = config(p, 1);
        // A wait that spins for ever shows as timeout's 124, not as a hung test.
        auto r = run("timeout 120 " + std::string(p.path) + " --virtual-time " + c.port + " --batch " + file.string() +
                     " --log " + db().string());
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("batch ended early: " + std::to_string(c.verified) + " verified, 0 failed"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(address1(p, file), seven(2004000 + c.verified));
    }
}

// A --write-file killed mid-write leaves its claim open: exported as unknown and listed, it
// refuses the same addresses to the next write and makes a batch step past them, until the
// operator releases it.
TEST_F(batch, a_write_killed_after_its_claim_holds_its_addresses_until_released) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    const fs::path original = dir_ / "original.cfg";
    fs::copy_file(file, original);
    kill_mid_write({p.path, "--slow", "3", "--port", "sim:" + (dir_ / "killed.bin").string(), "--log", db().string(),
                    "--write-file", file.string()});

    auto json = run(log_job(p, "--log-export json"));
    ASSERT_EQ(json.code, 0) << json.out;
    auto all = nlohmann::json::parse(json.out);
    ASSERT_EQ(all.size(), 1U) << json.out;
    EXPECT_EQ(all[0]["result"], "unknown");
    EXPECT_EQ(all[0]["operation"], "write-file");
    EXPECT_EQ(all[0]["addresses"][0]["number"], "2004000");
    EXPECT_NE(run(log_job(p, "--log-export csv")).out.find(",unknown,"), std::string::npos);
    auto claims = run(log_job(p, "--log-claims"));
    EXPECT_EQ(claims.code, 0) << claims.out;
    EXPECT_NE(claims.out.find(" write-file "), std::string::npos) << claims.out;
    EXPECT_NE(claims.out.find("2004000,2004008,"), std::string::npos) << claims.out;
    EXPECT_NE(claims.out.find(file.string()), std::string::npos) << claims.out;

    const std::string write_original = std::string(p.path) + " --virtual-time --port sim:" +
                                       (dir_ / "again.bin").string() + " --log " + db().string() + " --write-file " +
                                       original.string();
    auto refused = run(write_original);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("refused: address 2004000 is claimed by a write whose end was never recorded"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("--log-release 2004000"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(dir_ / "again.bin")) << "nothing was sent";
    EXPECT_EQ(records().size(), 1U);

    auto stepped = run(batch_command(p, file, "--sim-pagers 1 --count 1"));
    ASSERT_EQ(stepped.code, 0) << stepped.out;
    EXPECT_NE(stepped.out.find("2004000: the pager of an unfinished write may hold it"), std::string::npos)
        << stepped.out;
    EXPECT_NE(stepped.out.find("pager 1 of 1: ok (2004001, "), std::string::npos) << stepped.out;
    EXPECT_EQ(address1(p, pager_file(1)), "2004001");

    auto released = run(log_job(p, "--log-release 2004000"));
    EXPECT_EQ(released.code, 0) << released.out;
    EXPECT_NE(released.out.find("released 1 claim on 2004000"), std::string::npos) << released.out;
    const auto rows = records();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].result, transfer_result::released);
    EXPECT_FALSE(rows[0].released_by.empty());
    EXPECT_NE(run(log_job(p, "--log-export json")).out.find("\"result\": \"released\""), std::string::npos);
    EXPECT_NE(run(log_job(p, "--log-claims")).out.find("no open claims"), std::string::npos);
    EXPECT_EQ(run(log_job(p, "--log-release 2004000")).code, 1);
    auto written = run(write_original);
    EXPECT_EQ(written.code, 0) << written.out;
}

// A batch killed while it writes a pager: the resumed batch does not give that pager's address
// to another, names it, and goes on; no private address is on two verified pagers.
TEST_F(batch, a_batch_killed_mid_write_resumes_past_the_pager_it_was_writing) {
    for (const auto& p : programs) {
        SCOPED_TRACE(p.prof.program);
        fs::remove_all(dir_ / "bench");
        for (const char* end : {"", "-wal", "-shm"}) fs::remove(db().string() + end);
        const unsigned first = p.prof.partner_rules ? 2004000 : 2004096;
        fs::path file = config(p, 1, "batch.cfg", first);
        kill_mid_write({p.path, "--slow", "3", "--port", "sim-bench:" + (dir_ / "bench").string(), "--sim-pagers", "1",
                        "--batch", file.string(), "--log", db().string()});
        EXPECT_EQ(address1(p, file), seven(first));

        auto r = run(batch_command(p, file, "--sim-pagers 2 --count 2"));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(seven(first) + ": the pager of the interrupted run may hold it; check it with --verify"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("--allow-reuse"), std::string::npos) << r.out;
        const auto rows = records();
        ASSERT_EQ(rows.size(), 3U);
        EXPECT_EQ(rows[0].result, transfer_result::unknown);
        EXPECT_EQ(rows[0].addresses[0].number, seven(first));
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(rows[i].result, transfer_result::ok) << i;
            EXPECT_EQ(rows[i].addresses[0].number, seven(first + static_cast<unsigned>(i))) << i;
        }
        EXPECT_EQ(address1(p, file), seven(first + 3));
        EXPECT_NE(run(log_job(p, "--log-claims")).out.find(seven(first) + ","), std::string::npos);
        std::set<std::string> held;
        for (const auto& e : fs::directory_iterator(dir_ / "bench")) {
            if (e.path().extension() != ".bin" || read_all(e.path())[0] == 0xFF) continue;
            EXPECT_TRUE(held.insert(address1(p, e.path())).second) << e.path();
        }
    }
}

// The save after a verified pager was lost (the file still holds its addresses): the next run of
// the same file, named another way, steps past its own earlier pager instead of refusing it.
TEST_F(batch, a_resumed_batch_whose_save_was_lost_steps_past_its_own_earlier_pager) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    const auto before = read_all(file);
    const std::string relative = "cd " + dir_.string() + " && " + p.path + " --virtual-time --port sim-bench:bench"
                                 " --log log.sqlite --sim-pagers 1 --count 1 --batch batch.cfg";
    ASSERT_EQ(run(relative).code, 0);
    EXPECT_EQ(records().at(0).file, file.string()) << "recorded under its absolute name";
    write_all(file, before);

    auto r = run(batch_command(p, file, "--sim-pagers 1 --count 1"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("2004000: the pager of an earlier run holds it (verified, record entry 1); skipped"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("--allow-reuse"), std::string::npos) << r.out;
    EXPECT_EQ(address1(p, pager_file(2)), "2004001");
    EXPECT_EQ(address1(p, file), "2004002");
    // A clone run of one file writes the same addresses every run.
    fs::path clone = config(p, 0, "clone.cfg", 2004500);
    ASSERT_EQ(run(batch_command(p, clone, "--sim-pagers 1 --count 1")).code, 0);
    auto again = run(batch_command(p, clone, "--sim-pagers 1 --count 1"));
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(address1(p, pager_file(4)), address1(p, clone));
}

// A record that would refuse the pager's entry is found out before pager 1 by a real write:
// nothing is asked for and nothing is programmed. A read-only file and folder are made with
// chattr +i (which binds root too), a full disk with a small tmpfs; each is skipped, saying why,
// where it cannot be made.
TEST_F(batch, a_record_that_cannot_be_written_stops_the_batch_before_the_first_pager) {
    const program& p = programs[0];
    fs::path file = config(p, 1);
    auto shell = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    struct fault {
        const char* name;
        std::string folder;  // the record's folder
        std::function<std::string()> make;  // empty, or why the fault cannot be made here
        std::function<void()> undo;
        int code;  // 2: the record does not even open (an error of the setup); 1: it takes no entry
    };
    const fs::path ro = dir_ / "ro", full = dir_ / "full";
    fs::create_directories(ro);
    fs::create_directories(full);
    fs::create_directories(dir_ / "rofile");  // --log makes no folder
    const fault faults[] = {
        {"read-only record", (dir_ / "rofile").string(),
         [&] { return shell("chattr +i " + (dir_ / "rofile" / "log.sqlite").string()) ? "" : "chattr +i is not available"; },
         [&] { shell("chattr -i " + (dir_ / "rofile" / "log.sqlite").string()); }, 1},
        {"read-only folder", ro.string(),
         [&] { return shell("chattr +i " + ro.string()) ? "" : "chattr +i is not available"; },
         [&] { shell("chattr -i " + ro.string()); }, 2},
        {"full disk", full.string(),
         [&]() -> std::string {
             // Fill what is left of the small filesystem; the record was made on it first.
             shell("dd if=/dev/zero of=" + (full / "filler").string() + " bs=4k");
             return "";
         },
         [&] { fs::remove(full / "filler"); }, 2},
    };
    const bool tmpfs = ::geteuid() == 0 && shell("mount -t tmpfs -o size=512k tmpfs " + full.string());
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        if (std::string(f.name) == "full disk" && !tmpfs) {
            std::printf("skipped %s: mounting a small tmpfs needs root\n", f.name);
            continue;
        }
        const std::string record = f.folder + "/log.sqlite";
        const std::string command = std::string(p.path) + " --virtual-time --port sim-bench:" +
                                    (dir_ / "bench").string() + " --sim-pagers 1 --count 1 --batch " + file.string() +
                                    " --log " + record;
        ASSERT_EQ(run(command).code, 0) << "the record made, with an entry";
        const std::size_t pagers_before = pager_files();
        if (const std::string why = f.make(); !why.empty()) {
            std::printf("skipped %s: %s\n", f.name, why.c_str());
            continue;
        }
        auto r = run(command);
        f.undo();
        EXPECT_EQ(r.code, f.code) << r.out;
        EXPECT_NE(r.out.find(record + ": "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        EXPECT_EQ(pager_files(), pagers_before);
    }
    if (tmpfs) shell("umount " + full.string());
}

// The same batch file twice, named as it was or through a link: the second batch stops at once,
// names the first, and programs nothing; the first goes on undisturbed.
TEST_F(batch, a_second_batch_on_the_same_file_stops_at_once_naming_the_first) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    fs::create_symlink(file, dir_ / "link.cfg");
    for (const fs::path& second : {file, dir_ / "link.cfg"}) {
        SCOPED_TRACE(second);
        const pid_t first = start_slow_batch(p, file, 1);
        ASSERT_TRUE(slow_batch_shows("pager 1 of 1: insert a pager")) << slow_output();
        const auto before = read_all(file);
        auto r = run(std::string(p.path) + " --virtual-time --port sim-bench:" + (dir_ / "other-bench").string() +
                     " --sim-pagers 1 --count 1 --batch " + second.string() + " --log " + db().string());
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(second.string() + ": another batch is running on this file (kaprog, process " +
                             std::to_string(first) + " of "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir_ / "other-bench" / "pager-001.bin"));
        EXPECT_EQ(read_all(file), before);
        ::kill(first, SIGINT);
        EXPECT_EQ(wait_for_exit(first), 128 + SIGINT) << slow_output();
    }
    EXPECT_TRUE(records().empty());
}

// Another file put at FILE's name while the batch runs is never overwritten: replaced while the
// batch waits for pager 2, pager 2 is not written; replaced while pager 2 is written, its step is
// not saved. Either way the batch stops, saying so.
TEST_F(batch, a_batch_file_replaced_mid_batch_is_left_alone) {
    const program& p = programs[0];
    struct c {
        const char* when;  // what the batch has said when the file is replaced
        std::size_t written;  // pagers written, so recorded
    };
    const c cases[] = {{"pager 2 of 3: insert a pager", 1}, {"writing 10%", 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        const fs::path file = config(p, 1);
        const fs::path other = config(p, 1, "other.cfg", 1000000);
        const auto replacement = read_all(other);
        const pid_t batch = start_slow_batch(p, file, 3);
        // From pager 2's prompt on.
        ASSERT_TRUE(eventually([&] {
            const auto err = read_all(dir_ / "slow.err");
            const std::string text(err.begin(), err.end());
            const std::size_t pager2 = text.find("pager 2 of 3: insert a pager");
            return pager2 != std::string::npos && text.find(k.when, pager2) != std::string::npos;
        })) << slow_output();
        fs::rename(other, file);
        EXPECT_EQ(wait_for_exit(batch), 1) << slow_output();
        const std::string out = slow_output();
        EXPECT_NE(out.find(file.string() + " changed under the batch"), std::string::npos) << out;
        EXPECT_NE(out.find(file.string() + " was replaced, so the batch saved nothing more into it; " +
                           "next free address: " + seven(2004000 + static_cast<unsigned>(k.written))),
                  std::string::npos)
            << out;
        if (k.written == 2) {
            EXPECT_NE(out.find("pager 2 of 3 verified with 2004001, "), std::string::npos) << out;
        }
        EXPECT_EQ(read_all(file), replacement);
        EXPECT_EQ(records().size(), k.written);
        for (std::size_t n = 1; n <= 3; ++n) {
            if (!fs::exists(pager_file(static_cast<int>(n)))) continue;
            if (n <= k.written)
                EXPECT_EQ(address1(p, pager_file(static_cast<int>(n))), seven(2004000 + static_cast<unsigned>(n) - 1));
            else
                EXPECT_EQ(read_all(pager_file(static_cast<int>(n)))[0], 0xFF) << "pager " << n << " was written";
        }
    }
}

// A folder the batch may write to now and not later: a tmpfs that is filled or made read-only
// (root), or a folder whose write permission goes (anyone else).
class shrinking_folder {
public:
    explicit shrinking_folder(fs::path dir) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        if (::geteuid() != 0) return;
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") != 0)
            problem_ = std::string("no tmpfs for a full disk: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~shrinking_folder() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    }
    shrinking_folder(const shrinking_folder&) = delete;
    shrinking_folder& operator=(const shrinking_folder&) = delete;
    const std::string& problem() const { return problem_; }
    // No new file can be saved in it from now on: the disk is full.
    void take_away() {
        if (!mounted_) return no_write_permission();
        std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
        std::vector<char> block(4096, 0);
        while (f != nullptr && std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        if (f != nullptr) std::fclose(f);
    }

    // Nothing can be written in it from now on; no file in it may be open for writing.
    void make_read_only() {
        if (!mounted_) return no_write_permission();
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") != 0)
            ADD_FAILURE() << "remount read-only: " << std::strerror(errno);
    }

private:
    void no_write_permission() {
        fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    fs::path dir_;
    bool mounted_ = false;
    std::string problem_;
};

// What the batch needs after pager 1 is looked at before it: FILE can be replaced, and the first
// step gives addresses the encoder takes. When not, nothing is programmed.
TEST_F(batch, a_batch_that_could_not_go_on_after_pager_1_stops_before_it) {
    struct c {
        const char* what;
        const program& prog;
        std::function<fs::path()> file;
        std::string problem;
    };
    // A legal name, too long for the temporary file beside it ("." NAME ".XXXXXX").
    const std::string long_name(250, 'b');
    shrinking_folder read_only(dir_ / "ro");
    if (!read_only.problem().empty()) GTEST_SKIP() << read_only.problem();
    const fs::path clone_file = config(programs[1], 0, "ro/clone.cfg");
    const c cases[] = {
        {"a read-only folder", programs[1],
         [&] {
             const fs::path file = config(programs[1], 1, "ro/batch.cfg");
             read_only.make_read_only();
             return file;
         },
         "/ro/batch.cfg: the stepped addresses could not be saved there ("},
        {"a name too long for the temporary file", programs[0], [&] { return config(programs[0], 1, long_name); },
         ": the stepped addresses could not be saved there (File name too long); the batch stops before pager 1"},
        // kaprog01 steps address 2 back to 2004001 in its block: the address 1 of pager 2.
        {"the first step's addresses collide", programs[2],
         [&] { return config(programs[2], 1, "batch.cfg", 2004000); },
         "after pager 1 the addresses step to 2004001, 2004001, "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(dir_ / "bench");
        const fs::path file = k.file();
        const auto before = read_all(file);
        auto r = run(batch_command(k.prog, file, "--sim-pagers 2 --count 2"));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(k.problem), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        EXPECT_EQ(pager_files(), 0U);
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(read_all(file), before);
        EXPECT_NE(r.out.find("batch ended early: 0 verified, 0 failed; addresses used: none; next address: 2004000"),
                  std::string::npos)
            << r.out;
    }
    // A clone run never saves FILE: the read-only folder is no reason to stop it.
    auto clones = run(batch_command(programs[1], clone_file, "--sim-pagers 2 --count 2"));
    EXPECT_EQ(clones.code, 0) << clones.out;
    EXPECT_EQ(pager_files(), 2U);
}

// The save after a verified pager fails (a full disk): the batch stops at once with the pager's
// addresses, what was and was not saved, and the next free address, and its summary names the
// address FILE still holds.
TEST_F(batch, a_save_that_fails_after_a_verified_pager_stops_the_batch) {
    const program& p = programs[0];
    shrinking_folder folder(dir_ / "files");
    if (!folder.problem().empty()) GTEST_SKIP() << folder.problem();
    const fs::path file = config(p, 1, "files/batch.cfg");
    const auto before = read_all(file);
    const pid_t batch = start_slow_batch(p, file, 3);
    ASSERT_TRUE(slow_batch_shows("pager 1 of 3: insert a pager")) << slow_output();
    folder.take_away();
    EXPECT_EQ(wait_for_exit(batch), 1) << slow_output();
    const std::string out = slow_output();
    EXPECT_NE(out.find("pager 1 of 3 verified with 2004000, "), std::string::npos) << out;
    EXPECT_NE(out.find(file.string() + ": write file error! ("), std::string::npos) << out;
    EXPECT_NE(out.find(". Saved: the record entry; not saved: " + file.string() +
                       " still holds 2004000, already on a pager. The next free address is 2004001 ("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("batch ended early: 1 verified, 0 failed; addresses used: 2004000; " + file.string() +
                       " still holds 2004000, already on a pager; next free address: 2004001 ("),
              std::string::npos)
        << out;
    EXPECT_EQ(read_all(file), before);
    ASSERT_EQ(records().size(), 1U);
    EXPECT_EQ(records()[0].result, transfer_result::ok);
    EXPECT_EQ(pager_files(), 1U);
    EXPECT_EQ(address1(p, pager_file(1)), "2004000");
}

// kaprog01's public addresses step in the block fixed by FILE.base. A batch on a fresh file takes
// its base from the file; once a batch has stepped FILE, a missing or unfitting base stops the
// next batch instead of moving the addresses out of their block. A new file at the same name
// starts a new block.
TEST_F(batch, kaprog01_keeps_the_block_of_its_public_addresses_or_stops) {
    const program& p = programs[2];
    struct c {
        const char* what;
        std::function<void(const fs::path& file)> after_first_run;
        std::string refused;  // what the second run says, or empty: it goes on
        const char* second_address2;  // address 2 of the second run's pager when it goes on
    };
    const c cases[] = {
        {"the base kept", [](const fs::path&) {}, "", "2004001"},
        {"the base removed", [](const fs::path& f) { fs::remove(f.string() + ".base"); },
         ".base: no such file, but a batch has stepped ", nullptr},
        {"the base of another block",
         [](const fs::path& f) {
             const std::string other = "0 0 0 0 3000007 3000015 3000023\n";
             write_all(f.string() + ".base", std::vector<std::uint8_t>(other.begin(), other.end()));
         },
         ".base: the base (0 0 0 0 3000007 3000015 3000023) does not fit the addresses of ", nullptr},
        {"a new file at the name, its base removed",
         [&](const fs::path& f) {
             fs::remove(f.string() + ".base");
             config(p, 1, f.filename().string(), 2004200);
         },
         "", "2004008"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        fs::remove(dir_ / "batch.cfg.base");
        fs::remove(dir_ / "batch.cfg.lock");
        const fs::path file = config(p, 1, "batch.cfg", 2004096);
        ASSERT_EQ(run(batch_command(p, file, "--sim-pagers 1 --count 1")).code, 0);
        ASSERT_EQ(addresses(p, file)[1], "2004001");
        k.after_first_run(file);
        const auto before = read_all(file);
        auto r = run(batch_command(p, file, "--sim-pagers 1 --count 1"));
        if (!k.refused.empty()) {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_NE(r.out.find(k.refused), std::string::npos) << r.out;
            EXPECT_EQ(pager_files(), 1U);
            EXPECT_EQ(read_all(file), before);
        } else {
            EXPECT_EQ(r.code, 0) << r.out;
            ASSERT_EQ(pager_files(), 2U);
            EXPECT_EQ(addresses(p, pager_file(2))[1], k.second_address2 == nullptr ? "" : k.second_address2);
        }
    }
}

// The results' reader goes away early: every pager verified is saved in FILE all the same, and
// FILE holds the next unused address. With nobody to read the results the batch ends after the
// pager under way, its results on stderr.
TEST_F(batch, an_output_cut_short_never_costs_the_save) {
    const program& p = programs[0];
    // Through a shell, as an operator types it.
    {
        const fs::path file = config(p, 1);
        auto r = run("(" + batch_command(p, file, "--sim-pagers 5 --count 5") + " 2>/dev/null | head -1)");
        EXPECT_EQ(r.out, "pager 1 of 5: ok (2004000, 2004008, 2004016, 2004024)\n");
        const auto rows = records();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(address1(p, file), seven(2004000 + static_cast<unsigned>(rows.size())));
        for (std::size_t n = 1; n <= pager_files(); ++n)
            EXPECT_NE(address1(p, pager_file(static_cast<int>(n))), address1(p, file)) << n;
    }
    // A pipe that nobody reads from the start: the first result line fails.
    fs::remove_all(dir_ / "bench");
    fs::remove(db());
    const fs::path file = config(p, 1);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(ends[1], 1);
        const int err = ::open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(p.path, p.path, "--virtual-time", "--port", ("sim-bench:" + (dir_ / "bench").string()).c_str(),
                "--sim-pagers", "5", "--count", "5", "--batch", file.c_str(), "--log", db().c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    EXPECT_EQ(wait_for_exit(pid), 1);
    const auto err_bytes = read_all(dir_ / "err.txt");
    const std::string err(err_bytes.begin(), err_bytes.end());
    EXPECT_NE(err.find("the results' output (stdout) is closed"), std::string::npos) << err;
    EXPECT_NE(err.find("pager 1 of 5: ok (2004000, "), std::string::npos) << err;
    EXPECT_NE(err.find("batch stopped: 1 verified, 0 failed; addresses used: 2004000; next address: 2004001"),
              std::string::npos)
        << err;
    EXPECT_EQ(address1(p, file), "2004001");
    EXPECT_EQ(records().size(), 1U);
    EXPECT_EQ(pager_files(), 1U);
}


// SIGKILL trials: a stepping batch of a few pagers killed at one point, run again with the same
// command until its pagers are all verified, and then the bench and the record judged together.
class killed_batch : public batch {
protected:
    static constexpr int pagers = 2;

    void kill_at_each_call(const program& p);
    void kill_at_random_times(const program& p);

    unsigned first_address(const program& p) const { return p.prof.partner_rules ? 2004000 : 2004096; }

    // A fresh bench, record and batch file (no lock or base left by the trial before).
    fs::path fresh_batch(const program& p) {
        fs::remove_all(dir_ / "bench");
        for (const char* end : {"", "-wal", "-shm"}) fs::remove(db().string() + end);
        for (const char* end : {".lock", ".base"}) fs::remove(dir_ / ("batch.cfg" + std::string(end)));
        return config(p, 1, "batch.cfg", first_address(p));
    }

    int verified_in_record() {
        int n = 0;
        for (const auto& e : records()) n += e.operation == record_operation::batch && e.result == transfer_result::ok;
        return n;
    }

    // The batch run again, as the operator would, until `pagers` pagers verified in all, and then
    // once more for one pager, as the next batch on the file; what the runs printed.
    std::string resume(const program& p, const fs::path& file) {
        std::string printed;
        auto again = [&](int n) {
            const std::string count = std::to_string(n);
            auto r = run(batch_command(p, file, "--sim-pagers " + count + " --count " + count));
            printed += r.out;
            EXPECT_EQ(r.code, 0) << r.out;
            return r.code == 0;
        };
        for (int runs = 0; verified_in_record() < pagers; ++runs) {
            if (runs == 3) {
                ADD_FAILURE() << "the batch never finished\n" << printed;
                return printed;
            }
            if (!again(pagers - verified_in_record())) return printed;
        }
        again(1);
        return printed;
    }

    // What must hold after any crash and its resumes: no active private address (address 1
    // always is one) on two pager files; every open claim listed by --log-claims; every verified
    // entry's pager on disk; the file's address on no pager; and every address 1 the file's
    // stepping passed over either on a pager or named by a resumed batch.
    void check_invariants(const program& p, const fs::path& file, const std::string& printed) {
        std::map<std::string, fs::path> held_by;
        std::set<std::string> on_a_pager;
        for (const auto& e : fs::directory_iterator(dir_ / "bench")) {
            if (e.path().extension() != ".bin" || read_all(e.path())[0] == 0xFF) continue;  // blank: holds none
            auto cfg = decode_config_file(p.prof, e.path().string());
            ASSERT_TRUE(cfg) << e.path();
            for (std::size_t i = 0; i < 4; ++i) {
                const Structaddr& a = cfg->address[i];
                if (i != 0 && (a.msgtype != 0 || a.pnenable != 1)) continue;
                const std::string number(a.pn.data(), 7);
                const auto [earlier, fresh] = held_by.emplace(number, e.path());
                EXPECT_TRUE(fresh) << number << " on " << earlier->second << " and " << e.path() << "\n" << printed;
            }
            on_a_pager.insert(std::string(cfg->address[0].pn.data(), 7));
        }
        const std::string claims = run(log_job(p, "--log-claims")).out;
        for (const auto& e : records()) {
            if (e.result == transfer_result::unknown) {
                EXPECT_NE(claims.find(e.addresses[0].number + ","), std::string::npos) << e.id << "\n" << claims;
            }
            // A pager reported verified is on disk with what the record says it was given.
            if (e.result == transfer_result::ok) {
                EXPECT_EQ(on_a_pager.count(e.addresses[0].number), 1U) << e.id << " on no pager\n" << printed;
            }
        }
        // After a run that ended by itself the file holds the next unused address.
        EXPECT_EQ(held_by.count(address1(p, file)), 0U) << address1(p, file) << " is on a pager\n" << printed;
        const unsigned next = static_cast<unsigned>(std::stoul(address1(p, file)));
        EXPECT_GT(next, first_address(p) + pagers);
        for (unsigned a = first_address(p); a < next; ++a) {
            if (on_a_pager.count(seven(a)) == 0) {
                EXPECT_NE(printed.find(seven(a) + ": the pager of "), std::string::npos)
                    << seven(a) << " is on no pager and was never named\n" << printed;
            }
        }
    }
};

// Each fsync and rename of a clean batch in turn is the crash point, just before it and just
// after: the claim's commit, the result's, the bench's saves of the pager, the batch file's save.
void killed_batch::kill_at_each_call(const program& p) {
    const std::string n = std::to_string(pagers);
    // The writes to the record's WAL count too (a kill before a commit's first write is one before
    // it), and those of the lock's note of the saved file and of kaprog01's base beside it.
    const std::string preload = std::string("ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 LD_PRELOAD=") +
                                KILL_AT_CALL_PATH + " KILL_AT_CALL_WRITES=-wal,batch.cfg.lock,batch.cfg.base ";
    const fs::path events = dir_ / "events.log";
    fs::remove(events);
    fs::path file = fresh_batch(p);
    const auto clean = run(preload + "KILL_AT_CALL_LOG=" + events.string() + " " +
                           batch_command(p, file, "--sim-pagers " + n + " --count " + n));
    ASSERT_EQ(clean.code, 0) << clean.out;
    const auto logged = read_all(events);
    const std::string log(logged.begin(), logged.end());
    const auto calls = static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    ASSERT_GT(calls, 4 * pagers) << log;
    std::printf("%s: %d crash points in a clean batch of %d pagers\n", std::string(p.prof.program).c_str(), calls,
                pagers);
    auto event = [&](int call) {  // its line of the clean run's log
        const std::string number = std::to_string(call) + "\t";
        const std::size_t at = log.find("\n" + number) + 1, end = log.find('\n', at);
        return call == 1 ? log.substr(0, log.find('\n')) : log.substr(at, end - at);
    };
    // Each point once, and once more in the first run that resumes (at the same call of its
    // own, when it gets that far): a crash while open claims and a lost save are stepped past.
    for (int call = 1; call <= calls; ++call) {
        for (const char* after : {"0", "1"}) {
            for (const bool resume_killed : {false, true}) {
                SCOPED_TRACE("killed " + std::string(*after == '1' ? "after" : "before") + " call " +
                             event(call) + (resume_killed ? ", and so was the first resume" : ""));
                file = fresh_batch(p);
                const std::string kill = preload + "KILL_AT_CALL=" + std::to_string(call) +
                                         " KILL_AT_CALL_AFTER=" + after + " ";
                const auto killed = run(kill + batch_command(p, file, "--sim-pagers " + n + " --count " + n));
                EXPECT_EQ(killed.code, 128 + SIGKILL) << "not killed (the shell's exit code)\n" << killed.out;
                std::string printed;
                if (resume_killed) {
                    const std::string left = std::to_string(std::max(pagers - verified_in_record(), 1));
                    const auto r = run(kill + batch_command(p, file, "--sim-pagers " + left + " --count " + left));
                    EXPECT_TRUE(r.code == 0 || r.code == 128 + SIGKILL) << r.out;
                    printed = r.out;
                }
                check_invariants(p, file, printed + resume(p, file));
                if (HasFailure()) return;
            }
        }
    }
}

// SIGKILL after a random time into a batch on the virtual clock, a few dozen times a program;
// the runs that resume it may be killed too, one to three kills a trial. KILL_TRIALS_SEED=N runs
// the trials of a printed seed again (the delays are real time: near, not always the same).
void killed_batch::kill_at_random_times(const program& p) {
    const char* again = std::getenv("KILL_TRIALS_SEED");
    const unsigned seed = again != nullptr ? static_cast<unsigned>(std::stoul(again)) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int trials = 50;
    const std::string n = std::to_string(pagers);
    // A clean run's length bounds the delays.
    fs::path file = fresh_batch(p);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(batch_command(p, file, "--sim-pagers " + n + " --count " + n)).code, 0);
    const auto length =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::uniform_int_distribution<long> delay(0, length.count());
    std::uniform_int_distribution<int> kills_of_trial(1, 3);
    int killed = 0, runs = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::string trace = "trial " + std::to_string(trial) + ", killed after";
        file = fresh_batch(p);
        std::string printed;
        for (int kills = kills_of_trial(random); kills > 0 && verified_in_record() < pagers; --kills) {
            const long us = delay(random);
            trace += " " + std::to_string(us) + " us";
            const std::string left = std::to_string(pagers - verified_in_record());
            const pid_t pid =
                spawn({p.path, "--virtual-time", "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch",
                       file.string(), "--log", db().string(), "--sim-pagers", left, "--count", left},
                      (dir_ / "killed.out").string(), (dir_ / "killed.err").string());
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            ::kill(pid, SIGKILL);
            const int code = wait_for_exit(pid);
            ++runs;
            killed += code == 1000 + SIGKILL;
            for (const char* f : {"killed.out", "killed.err"}) {
                const auto bytes = read_all(dir_ / f);
                printed.append(bytes.begin(), bytes.end());
            }
            ASSERT_TRUE(code == 1000 + SIGKILL || code == 0) << trace << ": " << code << "\n" << printed;
        }
        SCOPED_TRACE(trace);
        check_invariants(p, file, printed + resume(p, file));
        if (HasFailure()) return;
    }
    std::printf("%s: %d trials, %d of %d runs killed before their end (seed %u)\n",
                std::string(p.prof.program).c_str(), trials, killed, runs, seed);
}

TEST_F(killed_batch, at_each_commit_and_save_of_a_pager_life_kaprog_resumes_with_no_address_twice) {
    kill_at_each_call(programs[0]);
}
TEST_F(killed_batch, at_each_commit_and_save_of_a_pager_life_mprog_resumes_with_no_address_twice) {
    kill_at_each_call(programs[1]);
}
TEST_F(killed_batch, at_each_commit_and_save_of_a_pager_life_kaprog01_resumes_with_no_address_twice) {
    kill_at_each_call(programs[2]);
}
TEST_F(killed_batch, at_random_times_kaprog_resumes_with_no_address_twice) { kill_at_random_times(programs[0]); }
TEST_F(killed_batch, at_random_times_mprog_resumes_with_no_address_twice) { kill_at_random_times(programs[1]); }
TEST_F(killed_batch, at_random_times_kaprog01_resumes_with_no_address_twice) { kill_at_random_times(programs[2]); }

}  // namespace
}  // namespace pgm::test
