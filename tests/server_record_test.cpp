// The record on a shared PostgreSQL server, started for the test process: stations running copies
// of one batch file at once, each on its own simulated bench; the claim the server decides; the
// server away and back; a commit whose answer is lost; claims listed and released; a newer schema;
// the connection problems an operator meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "commands/batch.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "editor/initram.h"
#include "os/files.h"
#include "sim/sim_bench.h"
#include "codec/pcf_arrays.h"
#include "formats/show.h"
#include "model/config_file_layout.h"
#include "record/transfer_record.h"
#include "tests/expected_images.h"
#include "tests/harness.h"
#include "tests/pg_server.h"
#include "commands/job_list.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

std::string seven(unsigned v) {
    char t[16];
    std::snprintf(t, sizeof t, "%07u", v);
    return t;
}

std::string text_of(const fs::path& f) {
    const auto bytes = read_all(f);
    return std::string(bytes.begin(), bytes.end());
}

class server_record : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        if (const std::string why = pg_server::missing(); !why.empty()) GTEST_SKIP() << "no PostgreSQL server here: " << why;
        server_ = std::make_unique<pg_server>();
        ASSERT_TRUE(server_->started()) << server_->why_not();
    }

    // kaprog's default configuration with address 1 at `address1`, stepping up by one a pager
    // (INCRE-1), as F3 would save it.
    fs::path config(const std::string& name, unsigned address1 = first, std::uint8_t wri_format = 1) {
        fs::path f = dir_ / name;
        fs::create_directories(f.parent_path());
        file_bytes bytes = kaprog_default_file();
        put_address_bits(bytes, 257, address1);
        write_all(f, bytes);
        auto cfg = decode_config_file(kaprog_profile, f.string());
        cfg->wri_format = wri_format;
        image img{};
        pcf_array a1{}, a2{}, a3{}, carried{};
        deflt5001warray3(a3);
        EXPECT_EQ(conv_databufout(kaprog_profile, *cfg, carried, {img, a1, a2, a3}), encode_result::done);
        write_all(f, config_file_bytes(img, a1, a2, a3));
        return f;
    }

    // Station `n`: its own folder with its own copy of the batch file and its own bench.
    fs::path station(int n) const { return dir_ / ("station-" + std::to_string(n)); }
    std::vector<std::string> batch_args(int n, unsigned pagers, unsigned count, const std::string& url,
                                        bool virtual_time = true) {
        std::vector<std::string> a = {KAPROG_PATH, "--port", "sim-bench:" + (station(n) / "bench").string(),
                                      "--batch", (station(n) / "batch.cfg").string(), "--log", url,
                                      "--sim-pagers", std::to_string(pagers), "--count", std::to_string(count)};
        if (virtual_time) a.insert(a.begin() + 1, "--virtual-time");
        return a;
    }
    // Station n's copy of the batch file, its address 1 at `from`.
    void copy_batch_to(int n, unsigned from = first) {
        fs::create_directories(station(n));
        fs::copy_file(config("batch.cfg", from), station(n) / "batch.cfg", fs::copy_options::overwrite_existing);
    }
    // Starts station n's program, with the variables `env` ("NAME=VALUE") added to its environment.
    pid_t start_station(int n, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        if (!env.empty()) {
            std::vector<std::string> with = {"/usr/bin/env"};
            with.insert(with.end(), env.begin(), env.end());
            with.insert(with.end(), args.begin(), args.end());
            args = std::move(with);
        }
        return spawn(std::move(args), (station(n) / "out").string(), (station(n) / "err").string());
    }
    std::string output(int n) const { return text_of(station(n) / "out") + text_of(station(n) / "err"); }

    std::unique_ptr<transfer_record> open() {
        auto store = open_server_record(server_->url());
        EXPECT_TRUE(store) << store.error();
        return store ? std::move(*store) : nullptr;
    }
    std::vector<transfer_entry> records() {
        auto store = open();
        if (!store) return {};
        auto all = store->all();
        EXPECT_TRUE(all) << all.error();
        return all ? *all : std::vector<transfer_entry>();
    }
    std::vector<transfer_entry> open_claims() {
        auto store = open();
        if (!store) return {};
        auto c = store->claims();
        EXPECT_TRUE(c) << c.error();
        return c ? *c : std::vector<transfer_entry>();
    }

    // Address 1 of every pager file on station n's bench.
    std::vector<std::string> bench_pagers(int n) const {
        std::vector<std::string> held;
        if (!fs::exists(station(n) / "bench")) return held;
        for (const auto& e : fs::directory_iterator(station(n) / "bench")) {
            if (e.path().extension() != ".bin") continue;
            auto cfg = decode_config_file(kaprog_profile, e.path().string());
            if (cfg) held.emplace_back(cfg->address[0].pn.data(), 7);
        }
        return held;
    }

    // The ok entries' address 1, each once, and the addresses any two ok entries share.
    static std::pair<std::set<std::string>, std::vector<std::string>> verified(const std::vector<transfer_entry>& rows) {
        std::set<std::string> once;
        std::vector<std::string> twice;
        for (const auto& e : rows)
            if (e.verified_write() && !once.insert(e.addresses[0].number).second) twice.push_back(e.addresses[0].number);
        return {once, twice};
    }
    // first, first + 1, ... : `n` addresses of the file's sequence.
    static std::set<std::string> sequence(unsigned n, unsigned from = first) {
        std::set<std::string> s;
        for (unsigned i = 0; i < n; ++i) s.insert(seven(from + i));
        return s;
    }

    static constexpr unsigned first = 2004096;
    temp_folder folder_{"pager-srv-"};
    fs::path dir_ = folder_.path();
    std::unique_ptr<pg_server> server_;
};

// Stations started at once on an empty database share out one batch file's sequence: the schema
// is made once, every pager gets its own address, none is left out, one ok entry per pager.
// One station's pager 3 fails: its address goes to a later pager, still without a gap.
TEST_F(server_record, stations_at_once_share_out_one_batch_files_addresses) {
    constexpr int stations = 4;
    constexpr unsigned each = 6;
    for (int n = 0; n < stations; ++n) copy_batch_to(n);
    std::vector<pid_t> running;
    for (int n = 0; n < stations; ++n) {
        auto args = batch_args(n, n == 0 ? each + 1 : each, each, server_->url());
        if (n == 0) args.insert(args.end(), {"--sim-fault", "eeprom-wp@3"});
        running.push_back(start_station(n, args));
    }
    int skipped_first = 0;
    for (int n = 0; n < stations; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(wait_for_exit(running[static_cast<std::size_t>(n)], 120s), 0) << output(n);
        EXPECT_NE(output(n).find("batch done: " + std::to_string(each) + " verified, " + (n == 0 ? "1" : "0") + " failed"),
                  std::string::npos)
            << output(n);
        skipped_first += output(n).find(seven(first) + ": ") != std::string::npos;
    }
    // Each copy starts at the same address: all but one station stepped past it, and said so.
    EXPECT_GE(skipped_first, stations - 1);
    const auto rows = records();
    const auto [once, twice] = verified(rows);
    EXPECT_TRUE(twice.empty()) << "given twice: " << testing::PrintToString(twice);
    EXPECT_EQ(once, sequence(stations * each));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& e) { return e.result == transfer_result::fail; }), 1);
    EXPECT_EQ(rows.size(), stations * each + 1);
    EXPECT_TRUE(open_claims().empty());
    // The pagers on the benches hold what the record says, each address on one pager only.
    std::multiset<std::string> on_benches;
    for (int n = 0; n < stations; ++n)
        for (const auto& a : bench_pagers(n)) on_benches.insert(a);
    std::set<std::string> distinct(on_benches.begin(), on_benches.end());
    EXPECT_EQ(distinct, once);
    // The failed pager's file holds what it was written, which did not verify: one extra file.
    EXPECT_EQ(on_benches.size(), stations * each + 1);
    const auto migrations = server_->sql("SELECT version FROM schema_migrations");
    ASSERT_EQ(migrations.size(), 1U);
    EXPECT_EQ(migrations[0][0], std::to_string(server_schema_version));
}

// The claim is the server's to decide: of many stations claiming one address at the same moment
// exactly one gets it; the others learn which entry and station hold it. A verified write gives
// its address up to a claim its terms allow, an open claim never.
TEST_F(server_record, one_claim_of_many_at_once_gets_an_address) {
    ASSERT_TRUE(open());
    constexpr int claimers = 8;
    std::atomic<int> ready{0}, won{0};
    std::vector<std::string> refusals(claimers);
    // Every station's connection first, so that the claims go out together.
    std::vector<std::unique_ptr<transfer_record>> stations;
    for (int i = 0; i < claimers; ++i) {
        stations.push_back(open());
        ASSERT_TRUE(stations.back());
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < claimers; ++i)
        threads.emplace_back([&, i] {
            transfer_record& store = *stations[static_cast<std::size_t>(i)];
            transfer_entry e;
            e.station = "bench-" + std::to_string(i);
            e.login = "tester";
            e.operation = record_operation::batch;
            e.addresses[0] = {seven(first), address_type::private_address, address_activation::active};
            e.addresses[1] = {seven(first + 8), address_type::public_address, address_activation::active};
            ++ready;
            while (ready < claimers) std::this_thread::yield();
            std::optional<address_taken> taken;
            if (store.claim_addresses(e, {}, taken)) {
                ++won;
            } else {
                EXPECT_TRUE(taken);
                if (taken) refusals[static_cast<std::size_t>(i)] = taken->number + " " + taken->holder.station;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won, 1);
    const auto claims = open_claims();
    ASSERT_EQ(claims.size(), 1U);
    for (const auto& r : refusals)
        if (!r.empty()) {
            EXPECT_EQ(r, seven(first) + " " + claims[0].station);
        }
    // A PUBLIC address is never held: another claim on it gets through.
    auto store = open();
    transfer_entry pub;
    pub.operation = record_operation::write_file;
    pub.addresses[0] = {seven(first + 1), address_type::private_address, address_activation::active};
    pub.addresses[1] = {seven(first + 8), address_type::public_address, address_activation::active};
    std::optional<address_taken> taken;
    ASSERT_TRUE(store->claim_addresses(pub, {}, taken));
    // Verified: it keeps first + 1. A claim without terms is refused, one with over_used takes it;
    // the open claim on `first` refuses even that.
    pub.result = transfer_result::ok;
    ASSERT_TRUE(store->settle(pub));
    struct case_ {
        std::string number;
        claim_terms terms;
        bool gets_it;
    };
    for (const case_& c : {case_{seven(first + 1), {}, false}, case_{seven(first), {.over_used = true}, false},
                           case_{seven(first + 1), {.over_used = true}, true}}) {
        SCOPED_TRACE(c.number + (c.terms.over_used ? " over used" : ""));
        transfer_entry e;
        e.operation = record_operation::f1;
        e.addresses[0] = {c.number, address_type::private_address, address_activation::active};
        EXPECT_EQ(static_cast<bool>(store->claim_addresses(e, c.terms, taken)), c.gets_it);
        EXPECT_EQ(taken.has_value(), !c.gets_it);
    }
    // A failed write holds nothing: its address is free at once.
    transfer_entry failed;
    failed.operation = record_operation::batch;
    failed.addresses[0] = {seven(first + 2), address_type::private_address, address_activation::active};
    ASSERT_TRUE(store->claim_addresses(failed, {}, taken));
    failed.result = transfer_result::fail;
    ASSERT_TRUE(store->settle(failed));
    transfer_entry next = failed;
    next.result = transfer_result::unknown;
    EXPECT_TRUE(store->claim_addresses(next, {}, taken)) << (taken ? taken->number : "");
}

// The server stopped mid-batch: each station stops before its next pager, names the server and
// fails; a pager verified meanwhile keeps its claim and its row is on stderr. Restarted, the
// batches go on where their files say, and no address is on two pagers.
TEST_F(server_record, the_server_stopped_mid_batch_and_back_no_address_twice) {
    constexpr int stations = 2;
    for (int n = 0; n < stations; ++n) copy_batch_to(n);
    std::vector<pid_t> running;
    for (int n = 0; n < stations; ++n) running.push_back(start_station(n, batch_args(n, 6, 6, server_->url(), false)));
    // Once both have a verified pager, on the real clock, the server goes.
    for (int n = 0; n < stations; ++n)
        ASSERT_TRUE(eventually([&] { return output(n).find(": ok (") != std::string::npos; }, 60s)) << output(n);
    ASSERT_TRUE(server_->stop());
    for (int n = 0; n < stations; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(wait_for_exit(running[static_cast<std::size_t>(n)], 60s), 1) << output(n);
        EXPECT_NE(output(n).find("the record's server cannot be reached"), std::string::npos) << output(n);
        EXPECT_NE(output(n).find("host=" + server_->socket_folder()), std::string::npos) << output(n);
    }
    ASSERT_TRUE(server_->start());
    std::vector<std::string> first_run(stations);
    for (int n = 0; n < stations; ++n) first_run[static_cast<std::size_t>(n)] = output(n);
    for (int n = 0; n < stations; ++n) running[static_cast<std::size_t>(n)] = start_station(n, batch_args(n, 3, 3, server_->url()));
    for (int n = 0; n < stations; ++n) EXPECT_EQ(wait_for_exit(running[static_cast<std::size_t>(n)], 120s), 0) << output(n);
    const auto rows = records();
    const auto [once, twice] = verified(rows);
    EXPECT_TRUE(twice.empty()) << testing::PrintToString(twice);
    // A pager verified while the server was going has no result, but its claim holds its address.
    for (const auto& c : open_claims()) EXPECT_EQ(once.count(c.addresses[0].number), 0U) << c.addresses[0].number;
    std::multiset<std::string> on_benches;
    for (int n = 0; n < stations; ++n)
        for (const auto& a : bench_pagers(n)) on_benches.insert(a);
    EXPECT_EQ(std::set<std::string>(on_benches.begin(), on_benches.end()).size(), on_benches.size())
        << testing::PrintToString(on_benches);
    for (const auto& out : first_run)
        if (out.find("not recorded; here as JSON") != std::string::npos) {
            EXPECT_NE(out.find("\"result\":\"ok\""), std::string::npos) << out;
        }
}

// A commit whose answer never came: the station looks the entry up by its id once it can, and
// goes on as the server has it; nothing is stored twice, no claim stays open.
TEST_F(server_record, a_commit_whose_answer_was_lost_is_looked_up_by_its_id) {
    ASSERT_TRUE(open());  // the schema is made before the commits are counted
    struct case_ {
        const char* what;
        int commit;  // 1: pager 1's claim, 2: its result, 3: pager 2's claim
        bool sent;
    };
    const case_ cases[] = {
        {"a claim the server committed", 1, true},     {"a claim the server never saw", 1, false},
        {"a result the server committed", 2, true},    {"a result the server never saw", 2, false},
        {"the second claim, committed", 3, true},
    };
    unsigned from = first;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        copy_batch_to(n, from);
        const pid_t pid = start_station(n, batch_args(n, 2, 2, server_->url()),
                                        {"ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                             ":verify_asan_link_order=0",
                                         "LD_PRELOAD=" DROP_AT_COMMIT_PATH, "DROP_AT_COMMIT=" + std::to_string(c.commit),
                                         std::string("DROP_AT_COMMIT_SENT=") + (c.sent ? "1" : "0")});
        EXPECT_EQ(wait_for_exit(pid, 60s), 0) << output(n);
        EXPECT_NE(output(n).find("drop_at_commit: the connection is dropped"), std::string::npos) << output(n);
        std::vector<transfer_entry> mine;
        for (const auto& e : records())
            if (e.file == fs::absolute(station(n) / "batch.cfg").lexically_normal().string()) mine.push_back(e);
        // Every case goes on to the next: each is its own station, file and addresses.
        EXPECT_EQ(mine.size(), 2U) << output(n);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i].result, transfer_result::ok) << i;
            EXPECT_EQ(mine[i].addresses[0].number, seven(from + static_cast<unsigned>(i)));
        }
        EXPECT_TRUE(open_claims().empty()) << output(n);
        from += 16;
        ++n;
    }
}

// The server gone for good while a pager verified: its result is printed as JSON, its claim
// stays open so no station takes the address, the file steps past it, and the station fails,
// naming the server. The next run goes on from the file; no address is on two pagers.
TEST_F(server_record, a_verified_pager_whose_result_cannot_be_recorded_keeps_its_claim) {
    ASSERT_TRUE(open());
    copy_batch_to(0);
    const pid_t pid = start_station(0, batch_args(0, 2, 2, server_->url()),
                                    {"ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                         ":verify_asan_link_order=0",
                                     "LD_PRELOAD=" DROP_AT_COMMIT_PATH, "DROP_AT_COMMIT=2", "DROP_AT_COMMIT_SENT=0",
                                     "DROP_AT_COMMIT_STAY=1"});
    EXPECT_EQ(wait_for_exit(pid, 60s), 1) << output(0);
    const std::string said = output(0);
    EXPECT_NE(said.find("pager 1 of 2: ok (" + seven(first)), std::string::npos) << said;
    EXPECT_NE(said.find("cannot be reached again"), std::string::npos) << said;
    EXPECT_NE(said.find("host=" + server_->socket_folder()), std::string::npos) << said;
    EXPECT_NE(said.find("1 transfer was not recorded; here as JSON"), std::string::npos) << said;
    EXPECT_NE(said.find("\"result\":\"ok\""), std::string::npos) << said;
    EXPECT_EQ(said.find("pager 2 of 2: ok"), std::string::npos) << said;
    auto cfg = decode_config_file(kaprog_profile, (station(0) / "batch.cfg").string());
    ASSERT_TRUE(cfg);
    EXPECT_EQ(std::string(cfg->address[0].pn.data(), 7), seven(first + 1));
    const auto claims = open_claims();
    ASSERT_EQ(claims.size(), 1U);
    EXPECT_EQ(claims[0].addresses[0].number, seven(first));
    // Another station's copy of the file cannot take it; the same station goes on after it.
    copy_batch_to(1);
    auto other = run("exec " + std::string(KAPROG_PATH) + " --virtual-time --port sim-bench:" +
                     (station(1) / "bench").string() + " --batch " + (station(1) / "batch.cfg").string() + " --log '" +
                     server_->url() + "' --sim-pagers 1 --count 1");
    EXPECT_EQ(other.code, 0) << other.out;
    EXPECT_NE(other.out.find(seven(first) + ": claimed by station"), std::string::npos) << other.out;
    const pid_t again = start_station(0, batch_args(0, 1, 1, server_->url()));
    EXPECT_EQ(wait_for_exit(again, 60s), 0) << output(0);
    const auto [once, twice] = verified(records());
    EXPECT_TRUE(twice.empty()) << testing::PrintToString(twice);
    EXPECT_EQ(once, (std::set<std::string>{seven(first + 1), seven(first + 2)}));
}

// An address a verified pager of another station holds: a batch steps past it, and with
// --allow-reuse takes it over.
TEST_F(server_record, a_used_address_is_stepped_past_unless_reuse_is_allowed) {
    auto one = [&](int n, const std::string& extra) {
        copy_batch_to(n);
        return run("exec " + std::string(KAPROG_PATH) + " --virtual-time --port sim-bench:" +
                   (station(n) / "bench").string() + " --batch " + (station(n) / "batch.cfg").string() + " --log '" +
                   server_->url() + "' --sim-pagers 1 --count 1 " + extra);
    };
    ASSERT_EQ(one(0, "").code, 0);
    struct case_ {
        const char* extra;
        unsigned gets;
    };
    int n = 1;
    for (const case_& c : {case_{"", first + 1}, case_{"--allow-reuse", first}}) {
        SCOPED_TRACE(c.extra);
        const auto r = one(n++, c.extra);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("pager 1 of 1: ok (" + seven(c.gets) + ","), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(seven(first) + ": taken by a pager that verified") != std::string::npos, c.gets != first)
            << r.out;
    }
}

// A station that crashed leaves an open claim: listed, stepped past by a batch with a line that
// names the station, refused by --write-file, freed by --log-release.
TEST_F(server_record, an_open_claim_is_listed_stepped_past_refused_and_released) {
    auto store = open();
    ASSERT_TRUE(store);
    transfer_entry crashed;
    crashed.station = "bench-7";
    crashed.login = "anna";
    crashed.operation = record_operation::batch;
    crashed.file = "/srv/other/batch.cfg";
    crashed.addresses[0] = {seven(first), address_type::private_address, address_activation::active};
    std::optional<address_taken> taken;
    ASSERT_TRUE(store->claim_addresses(crashed, {}, taken));
    const std::string url = server_->url();
    auto listed = run(std::string(KAPROG_PATH) + " --log '" + url + "' --log-claims");
    EXPECT_EQ(listed.code, 0) << listed.out;
    EXPECT_NE(listed.out.find(seven(first)), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("/srv/other/batch.cfg"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("bench-7 (anna)"), std::string::npos) << listed.out;

    const fs::path single = config("single.cfg");
    auto refused = run(std::string(KAPROG_PATH) + " --virtual-time --port sim:" + (dir_ / "pager.sim").string() +
                       " --log '" + url + "' --write-file " + single.string());
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("refused: address " + seven(first)), std::string::npos) << refused.out;

    copy_batch_to(0);
    auto stepped = run("exec " + std::string(KAPROG_PATH) + " --virtual-time --port sim-bench:" +
                       (station(0) / "bench").string() + " --batch " + (station(0) / "batch.cfg").string() + " --log '" +
                       url + "' --sim-pagers 1 --count 1");
    EXPECT_EQ(stepped.code, 0) << stepped.out;
    EXPECT_NE(stepped.out.find(seven(first) + ": claimed by station bench-7 (anna)"), std::string::npos) << stepped.out;
    EXPECT_NE(stepped.out.find("pager 1 of 1: ok (" + seven(first + 1)), std::string::npos) << stepped.out;

    auto released = run(std::string(KAPROG_PATH) + " --log '" + url + "' --log-release " + seven(first));
    EXPECT_EQ(released.code, 0) << released.out;
    EXPECT_NE(released.out.find("released 1 claim on " + seven(first)), std::string::npos) << released.out;
    EXPECT_TRUE(open_claims().empty());
    auto again = run(std::string(KAPROG_PATH) + " --log '" + url + "' --log-release " + seven(first));
    EXPECT_EQ(again.code, 1) << again.out;
    // Free again: the write gets it.
    auto written = run(std::string(KAPROG_PATH) + " --virtual-time --port sim:" + (dir_ / "pager.sim").string() +
                       " --log '" + url + "' --write-file " + single.string());
    EXPECT_EQ(written.code, 0) << written.out;
}

// The exports and the search read the server's entries as they read the file's: the same batch
// recorded in both gives the same rows but for the time, the batch and the hash of the run.
TEST_F(server_record, exports_and_search_are_the_same_on_the_server) {
    const std::string url = server_->url();
    const fs::path sqlite = dir_ / "log.sqlite";
    for (const std::string& where : {url, sqlite.string()}) {
        fs::remove_all(station(0));
        copy_batch_to(0);
        auto r = run(std::string(KAPROG_PATH) + " --virtual-time --port sim-bench:" + (station(0) / "bench").string() +
                     " --batch " + (station(0) / "batch.cfg").string() + " --log '" + where + "' --sim-pagers 3 --count 3");
        ASSERT_EQ(r.code, 0) << r.out;
    }
    auto job = [&](const std::string& where, const std::string& what) {
        auto r = run(std::string(KAPROG_PATH) + " --log '" + where + "' " + what);
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    };
    const auto server_csv = job(url, "--log-export csv"), file_csv = job(sqlite.string(), "--log-export csv");
    EXPECT_EQ(std::count(server_csv.begin(), server_csv.end(), '\n'), 4);
    EXPECT_EQ(server_csv.substr(0, server_csv.find('\n')), file_csv.substr(0, file_csv.find('\n')));
    const auto server_json = job(url, "--log-export json");
    EXPECT_NE(server_json.find("\"number\": \"" + seven(first + 2) + "\""), std::string::npos) << server_json;
    const auto found = job(url, "--log-find " + seven(first + 1));
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 2) << found;
    EXPECT_NE(found.find(" batch "), std::string::npos) << found;
    // Entry by entry the two stores hold the same words.
    auto on_server = records();
    auto in_file = open_sqlite_record(sqlite.string());
    ASSERT_TRUE(in_file);
    auto file_rows = (*in_file)->all();
    ASSERT_TRUE(file_rows);
    ASSERT_EQ(on_server.size(), file_rows->size());
    for (std::size_t i = 0; i < on_server.size(); ++i) {
        transfer_entry a = on_server[i], b = (*file_rows)[i];
        // What a run makes its own: when, and which run.
        for (transfer_entry* e : {&a, &b}) {
            e->time_utc.clear();
            e->batch_id.clear();
            e->duration_ms = 0;
        }
        EXPECT_EQ(entry_json(a), entry_json(b));
    }
}

// A schema newer than the program's is refused before anything is written or programmed.
TEST_F(server_record, a_newer_schema_is_refused) {
    ASSERT_TRUE(open());
    server_->sql("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(server_schema_version + 1) + ")");
    copy_batch_to(0);
    for (const std::string& job : {std::string("--log-claims"),
                                   "--virtual-time --port sim-bench:" + (station(0) / "bench").string() + " --batch " +
                                       (station(0) / "batch.cfg").string() + " --sim-pagers 1 --count 1"}) {
        SCOPED_TRACE(job);
        auto r = run(std::string(KAPROG_PATH) + " --log '" + server_->url() + "' " + job);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("made by a newer version of the program (schema " +
                             std::to_string(server_schema_version + 1) + ", this one knows up to " +
                             std::to_string(server_schema_version)),
                  std::string::npos)
            << r.out;
    }
    EXPECT_TRUE(bench_pagers(0).empty());
    EXPECT_EQ(server_->sql("SELECT count(*) FROM transfers")[0][0], "0");
}

// A wrong host, a refused password, a missing database: one line each, exit 2, no pager touched,
// and never the password. The right password from PGPASSFILE gets in.
TEST_F(server_record, connection_problems_are_one_line_and_exit_2) {
    server_->sql("CREATE ROLE station LOGIN PASSWORD 'right-horse-battery'");
    server_->sql("CREATE DATABASE pagers OWNER station");
    const std::string socket = server_->socket_folder();
    struct case_ {
        const char* what;
        std::string url;
        std::string says;
    };
    const case_ cases[] = {
        {"wrong host", "postgresql://station:right-horse-battery@/pagers?host=" + (dir_ / "nowhere").string(),
         "the record's server cannot be reached"},
        {"refused password", "postgresql://station:wrong-staple-secret@/pagers?host=" + socket,
         "the server refused the login"},
        {"unknown user", "postgresql://nobody:horse-of-nobody@/pagers?host=" + socket, "the server refused the login"},
        {"missing database", "postgresql://station:right-horse-battery@/nosuch?host=" + socket,
         "the server has no such database"},
    };
    copy_batch_to(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& job : {std::string("--log-export json"),
                                       "--virtual-time --port sim-bench:" + (station(0) / "bench").string() +
                                           " --batch " + (station(0) / "batch.cfg").string() + " --sim-pagers 1 --count 1",
                                       "--virtual-time --port sim:" + (station(0) / "pager.sim").string() +
                                           " --write-file " + (station(0) / "batch.cfg").string()}) {
            SCOPED_TRACE(job);
            auto r = run(std::string(KAPROG_PATH) + " --log '" + c.url + "' " + job);
            EXPECT_EQ(r.code, 2) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("horse"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("staple"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(":***@"), std::string::npos) << r.out;
        }
    }
    EXPECT_TRUE(bench_pagers(0).empty());
    EXPECT_FALSE(fs::exists(station(0) / "pager.sim"));
    const fs::path pass = dir_ / "pgpass";
    std::ofstream(pass) << "*:*:pagers:station:right-horse-battery\n";
    fs::permissions(pass, fs::perms::owner_read | fs::perms::owner_write);
    auto r = run("PGPASSFILE=" + pass.string() + " " + KAPROG_PATH + " --log 'postgresql://station@/pagers?host=" +
                 socket + "' --log-claims");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("no open claims"), std::string::npos) << r.out;
}

// The server record, with another station that claims `number` the moment after this one's guard
// read the record and found it free: the claim alone can stop this station now.
class rival_after_the_guard final : public transfer_record {
public:
    rival_after_the_guard(transfer_record& real, transfer_record& rival, std::string number)
        : real_(real), rival_(rival), number_(std::move(number)) {}
    bool decides_claims() const override { return real_.decides_claims(); }
    outcome claim_addresses(transfer_entry& e, const claim_terms& t, std::optional<address_taken>& taken) override {
        if (at_claim) rival_claims();
        return real_.claim_addresses(e, t, taken);
    }
    outcome append(transfer_entry& e) override { return real_.append(e); }
    outcome claim(transfer_entry& e) override { return real_.claim(e); }
    outcome settle(const transfer_entry& e) override { return real_.settle(e); }
    outcome note_hook(std::int64_t id, const std::string& hook) override { return real_.note_hook(id, hook); }
    outcome writable() override { return real_.writable(); }
    result<std::vector<transfer_entry>> find(const std::string& number) override {
        auto found = real_.find(number);
        if (number == number_ && !at_claim) rival_claims();
        return found;
    }
    result<std::vector<transfer_entry>> all() override { return real_.all(); }
    result<std::vector<transfer_entry>> claims() override { return real_.claims(); }
    result<std::vector<transfer_entry>> release(const std::string& n, const std::string& l, const std::string& t) override {
        return real_.release(n, l, t);
    }
    std::string where() const override { return real_.where(); }
    bool rival_claimed = false;
    // The rival claims at this station's claim itself, after every look this station took.
    bool at_claim = false;

private:
    void rival_claims() {
        if (rival_claimed) return;
        transfer_entry e;
        e.station = "bench-rival";
        e.login = "bert";
        e.operation = record_operation::batch;
        e.addresses[0] = {number_, address_type::private_address, address_activation::active};
        std::optional<address_taken> taken;
        rival_claimed = static_cast<bool>(rival_.claim_addresses(e, {}, taken));
    }

    transfer_record &real_, &rival_;
    std::string number_;
};

// F1 whose address another station claims after the guard looked: the server refuses the claim,
// no line moves, and the operator is told which claim holds the address.
TEST_F(server_record, f1_is_refused_an_address_claimed_after_its_guard_looked) {
    auto store = open(), rival = open();
    ASSERT_TRUE(store && rival);
    rival_after_the_guard racing(*store, *rival, "2004000");
    running_program prog(kaprog_profile);
    record_context c;
    c.store = &racing;
    record_every_transfer(prog.prog(), c);
    prog.type({key::f1});
    ASSERT_TRUE(racing.rival_claimed);
    EXPECT_EQ(prog.text(24, 2, 23), " Write to pager...fail!") << prog.text(24);
    EXPECT_EQ(prog.pager().changes, 0U) << "no line moved";
    const std::string report = unrecorded_report(c);
    EXPECT_NE(report.find("F1 (2004000, 2004008, 2004016, 2004024) was not started: address 2004000 is claimed"),
              std::string::npos)
        << report;
    const auto claims = open_claims();
    ASSERT_EQ(claims.size(), 1U);
    EXPECT_EQ(claims[0].station, "bench-rival");
}

// A batch on the server record whose first address another station claims the moment after its
// guard looked; with `list`, the pagers' addresses come from that job list.
struct raced_batch {
    std::vector<std::string> said;
    batch_summary summary;
    int code = 0;
    bool rival_claimed = false;
};

class raced : public server_record {
protected:
    raced_batch run_raced(const job_list* list, bool at_claim = false) {
        copy_batch_to(0);
        const std::string file = (station(0) / "batch.cfg").string();
        auto store = open(), rival = open();
        raced_batch out;
        if (!store || !rival) return out;
        rival_after_the_guard racing(*store, *rival, seven(first));
        racing.at_claim = at_claim;
        virtual_clock clk;
        sim_bench_options o;
        o.folder = (station(0) / "bench").string();
        o.pagers = 1;
        sim_bench bench(clk, o);
        class lines final : public batch_reporter {
        public:
            explicit lines(std::vector<std::string>& to) : said(to) {}
            void say(const std::string&) override {}
            void result(const std::string& line) override { said.push_back(line); }
            void progress(unsigned) override {}
            void progress_done() override {}
            void repeating(const write_result&) override {}
            std::vector<std::string>& said;
        } reporter(out.said);
        test::scripted_console con;
        programmer p(kaprog_profile, con, bench, clk);
        initram(p);
        EXPECT_TRUE(load_config_file(p, file));
        conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
        record_context c;
        c.store = &racing;
        c.batch_id = "b1";
        c.file = file;
        batch_options bo{file, 1, false, nullptr};
        bo.list = list;
        out.code = run_batch(p, c, bo, reporter, out.summary);
        out.rival_claimed = racing.rival_claimed;
        return out;
    }
};

// A stepped batch steps past it on the claim's refusal, says so, and the pager in the interface
// gets the next address.
TEST_F(raced, a_batch_steps_past_an_address_claimed_after_its_guard_looked) {
    const raced_batch b = run_raced(nullptr);
    EXPECT_EQ(b.code, 0) << b.summary.problem;
    ASSERT_TRUE(b.rival_claimed);
    ASSERT_EQ(b.said.size(), 3U) << testing::PrintToString(b.said);
    EXPECT_EQ(b.said[0].rfind(seven(first) + ": claimed by station bench-rival (bert)", 0), 0U) << b.said[0];
    EXPECT_EQ(b.said[1].rfind("pager 1 of 1: ok (" + seven(first + 1) + ",", 0), 0U) << b.said[1];
    const auto [once, twice] = verified(records());
    EXPECT_EQ(once, std::set<std::string>{seven(first + 1)});
}

// A job list's row names its own address: taken meanwhile, the row is refused, never given the
// next address of the file's sequence, and nothing is written.
TEST_F(raced, a_job_lists_row_claimed_after_its_guard_looked_is_refused_not_stepped) {
    auto list = parse_job_list("address1,customer\n" + seven(first) + ",brigade\n", "order.csv");
    ASSERT_TRUE(list) << list.error();
    const raced_batch b = run_raced(&*list, true);
    ASSERT_TRUE(b.rival_claimed);
    EXPECT_NE(b.code, 0) << testing::PrintToString(b.said);
    EXPECT_NE(b.summary.problem.find("pager refused: "), std::string::npos) << b.summary.problem;
    EXPECT_TRUE(verified(records()).first.empty()) << testing::PrintToString(b.said);
    for (const std::string& held : bench_pagers(0)) EXPECT_NE(held, seven(first + 1)) << "the row was stepped";
}

// Which --log values are servers, and what a message shows of them.
TEST(server_url, a_server_is_named_by_its_scheme_and_shown_without_its_password) {
    struct case_ {
        const char* log;
        bool server;
        const char* shown;
    };
    const case_ cases[] = {
        {"postgresql://station:pw@db.example/pagers", true, "postgresql://station:***@db.example/pagers"},
        {"postgres://station@db.example:5433/pagers", true, "postgres://station@db.example:5433/pagers"},
        {"postgresql:///pagers?host=/run/x&password=pw&user=s", true, "postgresql:///pagers?host=/run/x&password=***&user=s"},
        {"postgresql://a:b:c@h/d", true, "postgresql://a:***@h/d"},
        {"postgresql.sqlite", false, "postgresql.sqlite"},
        {"records/postgresql://x", false, "records/postgresql://x"},
        {"/var/lib/pagers/log.sqlite", false, "/var/lib/pagers/log.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(is_server_record(c.log), c.server);
        if (c.server) {
            EXPECT_EQ(masked_url(c.log), c.shown);
        }
    }
}

}  // namespace
}  // namespace pgm::test
