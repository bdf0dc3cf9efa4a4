// What a batch costs beyond its transfers, on the simulated bench and the virtual clock, and what
// one entry of the record costs (a durable SQLite commit each), for each deliverable.
//   virtual: per pager, the time outside the transfer and the insert and removal waits, and how
//            far the waits run past the moments the bench changes the supply (the poll period);
//   real:    per pager, the CPU and wall time of the batch's own work (encoding, the reuse check,
//            the record, saving the stepped file), against one write's virtual time.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "bus/at24c01.h"
#include "model/config_file_layout.h"
#include "commands/batch.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "term/console.h"
#include "os/files.h"
#include "term/keys.h"
#include "sim/sim_bench.h"
#include "sim/sim_pager.h"
#include "record/transfer_record.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"

namespace {

using namespace pgm;
namespace fs = std::filesystem;

class silent_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
};

class quiet_reporter final : public batch_reporter {
public:
    void say(const std::string&) override {}
    void result(const std::string& line) override { last = line; }
    void progress(unsigned) override {}
    void progress_done() override {}
    void repeating(const write_result&) override {}
    std::string last;
};

double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr unsigned pagers = 20;

// The defaults with an incrementing write format, address 1 away from the public blocks.
bool write_batch_file(const VariantProfile& prof, const std::string& file) {
    virtual_clock clk;
    sim_pager none(clk);
    silent_console con;
    programmer p(prof, con, none, clk);
    initram(p);
    p.cfg.wri_format = 1;
    p.cfg.address[0].pn = text<8>("2004096");
    p.cfg.address[1].pn = text<8>("2004008");
    if (encode_for_file(p) != encode_result::done) return false;
    return static_cast<bool>(save_file_atomic(file, config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)));
}

// One write's virtual time and the wall time its simulation takes.
struct write_cost {
    double virtual_s = 0, wall_s = 0;
};
bool one_write(const VariantProfile& prof, write_cost& cost) {
    virtual_clock clk;
    sim_pager pager(clk);
    silent_console con;
    programmer p(prof, con, pager, clk);
    initram(p);
    p.cfg.address[0].pn = text<8>("2004096");
    if (encode_for_pager(p) != encode_result::done) return false;
    const double w0 = seconds(CLOCK_MONOTONIC);
    const write_result r = send_and_verify(p, {});
    if (!r.verified) return false;
    cost.wall_s = seconds(CLOCK_MONOTONIC) - w0;
    cost.virtual_s = static_cast<double>(clk.now_ns()) * 1e-9;
    return true;
}

// A batch of `pagers` from FILE on the simulated bench, its real time measured around run_batch.
struct batch_run {
    batch_summary s;
    sim_bench_options bench;
    double wall_s = 0, cpu_s = 0;
};
bool run_on_bench(const VariantProfile& prof, const fs::path& dir, const std::string& file, transfer_record& store,
                  batch_run& b) {
    virtual_clock clk;
    b.bench.folder = (dir / "bench").string();
    b.bench.pagers = pagers;
    sim_bench bench(clk, b.bench);
    silent_console con;
    programmer p(prof, con, bench, clk);
    initram(p);
    if (!load_config_file(p, file)) return false;
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    if (!keep_fixed_base(p, file)) return false;
    record_context rec;
    rec.store = &store;
    rec.port = "sim-bench";
    rec.login = "bench";
    rec.batch_id = "bench";
    rec.file = file;
    quiet_reporter out;
    const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const int rc = run_batch(p, rec, {file, pagers, false, nullptr}, out, b.s);
    b.wall_s = seconds(CLOCK_MONOTONIC) - w0;
    b.cpu_s = seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    const bool ok = rc == 0 && b.s.verified == pagers && rec.unrecorded.empty() && bench.violations().empty();
    if (!ok)
        std::fprintf(stderr, "rc %d, %u verified, %zu unrecorded, %zu violations (%s): %s %s\n", rc, b.s.verified,
                     rec.unrecorded.size(), bench.violations().size(), bench.violations().empty() ? "" : bench.violations()[0].c_str(), b.s.problem.c_str(), out.last.c_str());
    return ok;
}

void print_costs(const VariantProfile& prof, const write_cost& write, const batch_run& b, bool ok) {
    const batch_summary& s = b.s;
    const double n = pagers;
    const double outside = static_cast<double>(s.total_ns - s.transfer_ns - s.insert_wait_ns - s.removal_wait_ns) * 1e-9 / n;
    // The bench changes the supply after absent_ns (in) and idle_ns (out); the batch then waits for
    // it to stay so for 0.5 s (in) and 0.1 s (out). What the waits take beyond that is the polling.
    // (The 0.1 s overlaps the bench's empty time, and its quiet time starts at the transfer's last
    // line change, a little before the transfer ends.)
    const double waits_designed = static_cast<double>(b.bench.absent_ns + b.bench.idle_ns) * 1e-9 + 0.5;
    const double overshoot = static_cast<double>(s.insert_wait_ns + s.removal_wait_ns) * 1e-9 / n - waits_designed;
    const double own_wall = b.wall_s / n - write.wall_s;  // the simulated transfer's own cost taken out
    const double own_cpu = b.cpu_s / n - write.wall_s;
    std::printf("%-9s write %6.3f s virtual | batch of %u: per pager virtual outside transfer and waits %.6f s, "
                "wait overshoot %.4f s (%.2f %%) | real own work %.3f ms wall, %.3f ms cpu (%.3f %% of a write) %s\n",
                std::string(prof.program).c_str(), write.virtual_s, pagers, outside, overshoot,
                100.0 * (outside + overshoot) / write.virtual_s, own_wall * 1e3, own_cpu * 1e3,
                100.0 * own_wall / write.virtual_s, ok ? "ok" : "FAILED");
}

bool run(const VariantProfile& prof, const fs::path& dir) {
    const std::string file = (dir / "batch.cfg").string();
    if (!write_batch_file(prof, file)) return false;
    auto store = open_sqlite_record((dir / "log.sqlite").string());
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return false;
    }
    write_cost write;
    if (!one_write(prof, write)) return false;
    batch_run b;
    const bool ok = run_on_bench(prof, dir, file, **store, b);
    print_costs(prof, write, b, ok);
    return ok;
}

// The cost of one durable entry, and of the checks made before each pager.
bool record_cost(const fs::path& dir) {
    auto opened = open_sqlite_record((dir / "cost.sqlite").string());
    if (!opened) return false;
    auto& store = *opened;
    constexpr int entries = 300;
    transfer_entry e;
    e.time_utc = "2026-12-24T07:00:00.000Z";
    e.program = "kaprog";
    e.operation = record_operation::batch;
    e.result = transfer_result::ok;
    e.sha256 = std::string(64, '0');
    double w0 = seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < entries; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%07d", 1000000 + i);
        e.addresses[0] = {number, address_type::private_address, address_activation::active};
        if (!store->append(e)) return false;
    }
    const double append_ms = (seconds(CLOCK_MONOTONIC) - w0) * 1e3 / entries;
    w0 = seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < entries; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%07d", 1000000 + i);
        if (!store->writable()) return false;
        const auto found = store->find(number);
        if (!found || found->size() != 1) return false;
    }
    const double check_ms = (seconds(CLOCK_MONOTONIC) - w0) * 1e3 / entries;
    std::printf("record: one entry %.3f ms (WAL, synchronous=FULL, %d entries); the checks before a pager "
                "(writable, find) %.3f ms\n",
                append_ms, entries, check_ms);
    return append_ms < 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    // The record lands beside the build by default, on the disk a station would use.
    const fs::path dir = fs::path(argc > 1 ? argv[1] : ".") / ("batch-bench-" + std::to_string(::getpid()));
    bool ok = true;
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ok = run(*prof, dir) && ok;
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    ok = record_cost(dir) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
