// What a batch costs beyond its transfers, on the simulated bench and the virtual clock, and what
// one entry of the record costs (a durable SQLite commit each), and a claim on top of it, with the
// fsyncs the record makes counted, for each deliverable.
//   virtual: per pager, the time outside the transfer and the insert and removal waits, and how
//            far the waits run past the moments the bench changes the supply (the poll period);
//   real:    per pager, the CPU and wall time of the batch's own work (encoding, the reuse check,
//            the record, saving the stepped file), against one write's virtual time, and the
//            record's fsyncs per pager.
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "codec/decoder.h"
#include "editor/initram.h"
#include "bus/at24c01.h"
#include "model/config_file_layout.h"
#include "commands/batch.h"
#include "commands/job_list.h"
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
using bench::quiet_reporter;
using bench::seconds;
using bench::silent_console;
namespace fs = std::filesystem;

constexpr unsigned pagers = 20;

// Counts the fsyncs of every file SQLite opens: a file layer in front of the default one that
// passes everything on and counts xSync. A durable commit in WAL mode syncs the log once; a
// checkpoint now and then syncs the log and the file.
// The default layer gives the database and its log methods of their own kinds: one copy each,
// counting.
struct io_kind {
    const sqlite3_io_methods* real = nullptr;
    sqlite3_io_methods counted{};
};

class sync_counter {
public:
    static void install() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "counting";
        vfs_.pNext = nullptr;
        vfs_.xOpen = open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    static std::uint64_t syncs() { return syncs_; }
    static unsigned uncounted() { return uncounted_; }

private:
    static int sync(sqlite3_file* f, int flags) {
        ++syncs_;
        for (const io_kind& k : kinds_)
            if (&k.counted == f->pMethods) return k.real->xSync(f, flags);
        return SQLITE_IOERR_FSYNC;
    }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
        const int rc = real_->xOpen(real_, name, f, flags, out);
        if (rc != SQLITE_OK || f->pMethods == nullptr) return rc;
        for (io_kind& k : kinds_) {
            if (k.real == nullptr) {
                k.real = f->pMethods;
                k.counted = *f->pMethods;
                k.counted.xSync = sync;
            }
            if (k.real == f->pMethods) {
                f->pMethods = &k.counted;
                return rc;
            }
        }
        ++uncounted_;
        return rc;
    }
    static inline sqlite3_vfs vfs_{};
    static inline sqlite3_vfs* real_ = nullptr;
    static inline std::array<io_kind, 4> kinds_{};
    static inline std::uint64_t syncs_ = 0;
    static inline unsigned uncounted_ = 0;  // files of a fifth kind: their syncs are not counted
};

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

// A job list of `rows` pagers: address 1 on frame 0 (as the batch file's address 2) from 1200400 +
// 8 * first on, a customer and a label column.
std::string order_csv(unsigned rows, unsigned first) {
    std::string csv = "address1,customer,label\n";
    for (unsigned i = 0; i < rows; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%07u,Bench customer,\"Label %u, order 7\"\n", 1200400 + 8 * (first + i), i);
        csv += line;
    }
    return csv;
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
    std::uint64_t syncs = 0;  // the record's, during the batch
};
bool run_on_bench(const VariantProfile& prof, const fs::path& dir, const std::string& file, transfer_record& store,
                  batch_run& b, const job_list* list = nullptr, const hook_options& hooks = {}) {
    virtual_clock clk;
    b.bench.folder = (dir / "bench").string();
    b.bench.pagers = pagers;
    sim_bench bench(clk, b.bench);
    silent_console con;
    programmer p(prof, con, bench, clk);
    initram(p);
    if (!load_config_file(p, file)) return false;
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    if (list == nullptr && !keep_fixed_base(p, file)) return false;
    record_context rec;
    rec.store = &store;
    rec.port = "sim-bench";
    rec.login = "bench";
    rec.batch_id = "bench";
    rec.file = file;
    quiet_reporter out;
    const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const std::uint64_t syncs0 = sync_counter::syncs();
    batch_options o{file, pagers, false, nullptr};
    o.list = list;
    o.hooks = hooks;
    const int rc = run_batch(p, rec, o, out, b.s);
    b.syncs = sync_counter::syncs() - syncs0;
    b.wall_s = seconds(CLOCK_MONOTONIC) - w0;
    b.cpu_s = seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    const bool ok = rc == 0 && b.s.verified == pagers && rec.unrecorded.empty() && bench.violations().empty();
    if (!ok)
        std::fprintf(stderr, "rc %d, %u verified, %zu unrecorded, %zu violations (%s): %s %s\n", rc, b.s.verified,
                     rec.unrecorded.size(), bench.violations().size(), bench.violations().empty() ? "" : bench.violations()[0].c_str(), b.s.problem.c_str(), out.last.c_str());
    return ok;
}

void print_costs(const VariantProfile& prof, const write_cost& write, const batch_run& b, bool ok,
                 const char* kind = "batch") {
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
    std::printf("%-9s write %6.3f s virtual | %s of %u: per pager virtual outside transfer and waits %.6f s, "
                "wait overshoot %.4f s (%.2f %%) | real own work %.3f ms wall, %.3f ms cpu (%.3f %% of a write), "
                "record fsyncs %.2f %s\n",
                std::string(prof.program).c_str(), write.virtual_s, kind, pagers, outside, overshoot,
                100.0 * (outside + overshoot) / write.virtual_s, own_wall * 1e3, own_cpu * 1e3,
                100.0 * own_wall / write.virtual_s, static_cast<double>(b.syncs) / n, ok ? "ok" : "FAILED");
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
    // The same number of pagers from a job list, one row each, with and without a hook per pager:
    // the operator's work per pager beside the write.
    const auto list = parse_job_list(order_csv(pagers, 0), "order.csv");
    if (!list) {
        std::fprintf(stderr, "%s\n", list.error().c_str());
        return false;
    }
    bool listed_ok = true;
    for (const bool hook : {false, true}) {
        fs::remove_all(dir / "bench");
        // FILE as before the stepped batch: address 2 on frame 0, as the rows' address 1.
        if (!write_batch_file(prof, file)) return false;
        auto listed_store = open_sqlite_record((dir / (hook ? "hooked.sqlite" : "listed.sqlite")).string());
        if (!listed_store) return false;
        batch_run l;
        hook_options h;
        if (hook) h.on_verified = ":";
        const bool done = run_on_bench(prof, dir, file, **listed_store, l, &*list, h);
        print_costs(prof, write, l, done, hook ? "list+hook" : "list");
        listed_ok = listed_ok && done;
    }
    return ok && listed_ok;
}

// The cost of one durable entry, of a claim with its settlement (what a write costs the record
// now), and of the checks made before a pager; each with its fsyncs.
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
    auto numbered = [&e](int i) {
        char number[16];
        std::snprintf(number, sizeof number, "%07d", 1000000 + i % 1000000);
        e.addresses[0] = {number, address_type::private_address, address_activation::active};
        return std::string(number);
    };
    struct cost {
        double ms = 0, syncs = 0;
    };
    auto measure = [](int n, const auto& each) -> std::optional<cost> {
        const std::uint64_t s0 = sync_counter::syncs();
        const double w0 = seconds(CLOCK_MONOTONIC);
        for (int i = 0; i < n; ++i)
            if (!each(i)) return std::nullopt;
        return cost{(seconds(CLOCK_MONOTONIC) - w0) * 1e3 / n, static_cast<double>(sync_counter::syncs() - s0) / n};
    };
    const auto append = measure(entries, [&](int i) {
        numbered(i);
        return static_cast<bool>(store->append(e));
    });
    const auto claimed = measure(entries, [&](int i) {
        numbered(entries + i);
        if (!store->claim(e)) return false;
        e.result = transfer_result::ok;
        e.duration_ms = 2300;
        return static_cast<bool>(store->settle(e));
    });
    const auto checks = measure(entries, [&](int i) {
        const auto found = store->find(numbered(i));
        return found && found->size() == 1;
    });
    const auto probe = measure(entries, [&](int) { return static_cast<bool>(store->writable()); });
    if (!append || !claimed || !checks || !probe) return false;
    std::printf("record: one entry %.3f ms, %.2f fsyncs (WAL, synchronous=FULL, %d entries); a claim and its "
                "result %.3f ms, %.2f fsyncs: a claim costs %.3f ms and %.2f fsyncs more per pager; the guard "
                "(find) %.3f ms; the write check before pager 1 %.3f ms, %.2f fsyncs%s\n",
                append->ms, append->syncs, entries, claimed->ms, claimed->syncs, claimed->ms - append->ms,
                claimed->syncs - append->syncs, checks->ms, probe->ms, probe->syncs,
                sync_counter::uncounted() != 0 ? " (some files not counted)" : "");
    // Goals: an entry under 2 ms, a claim at most one commit's fsyncs more (a checkpoint may fall
    // into either loop).
    return append->ms < 2.0 && claimed->syncs - append->syncs <= append->syncs + 0.05;
}

// A dry run of 1,000 pagers, stepped and listed, against a record of 100,000 entries (filled in
// one transaction: a durable commit each would take minutes). Goal: under a second each.
bool dry_run_cost(const fs::path& dir) {
    constexpr unsigned entries = 100'000, dry_pagers = 1000;
    const std::string db = (dir / "big.sqlite").string();
    {
        auto opened = open_sqlite_record(db);
        if (!opened) return false;
        transfer_entry e;
        e.time_utc = "2026-12-24T07:00:00.000Z";
        e.program = "kaprog";
        e.operation = record_operation::batch;
        e.result = transfer_result::ok;
        e.file = "/elsewhere/other.cfg";
        e.batch_id = "old";
        e.sha256 = std::string(64, '0');
        e.addresses[0] = {"3000000", address_type::private_address, address_activation::active};
        for (std::size_t i = 1; i < 4; ++i) e.addresses[i] = {"2004008", address_type::public_address, address_activation::active};
        if (!(*opened)->append(e)) return false;
    }
    sqlite3* raw = nullptr;
    if (sqlite3_open(db.c_str(), &raw) != SQLITE_OK) return false;
    const std::string copied =
        "time_utc, program, model, version, port, login, batch_id, operation, file, sha256, %s, type1, activation1, "
        "address2, type2, activation2, address3, type3, activation3, address4, type4, activation4, result, "
        "duration_ms, differences, timing, released_utc, released_by, cause, station, list_row, list_columns, hook";
    auto with = [&](const char* address1) {
        char text[1024];
        std::snprintf(text, sizeof text, copied.c_str(), address1);
        return std::string(text);
    };
    const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(entries - 1) + ") INSERT INTO transfers (" + with("address1") + ") SELECT " +
                            with("printf('%07d', 3000000 + i)") + " FROM transfers, n WHERE transfers.id = 1";
    const bool filled = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(raw);
    if (!filled) return false;
    auto store = open_sqlite_record(db);
    if (!store) return false;
    const std::string file = (dir / "dry.cfg").string();
    if (!write_batch_file(kaprog_profile, file)) return false;
    const auto list = parse_job_list(order_csv(dry_pagers, 0), "order.csv");
    if (!list) return false;
    bool ok = true;
    for (const bool listed : {false, true}) {
        virtual_clock clk;
        sim_pager none(clk);
        silent_console con;
        programmer p(kaprog_profile, con, none, clk);
        initram(p);
        if (!load_config_file(p, file)) return false;
        conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
        record_context rec;
        rec.store = store->get();
        rec.file = file;
        batch_options o{file, dry_pagers, false, nullptr};
        o.list = listed ? &*list : nullptr;
        quiet_reporter out;
        const double w0 = seconds(CLOCK_MONOTONIC);
        const int rc = dry_run_batch(p, rec, o, out);
        const double took = seconds(CLOCK_MONOTONIC) - w0;
        const bool fast = took < 1.0;
        std::printf("dry run of %u pagers (%s) against %u entries: %.3f s (%s); %s\n", dry_pagers,
                    listed ? "a job list" : "stepped", entries, took, fast ? "goal < 1 s met" : "over the goal of 1 s",
                    out.last.c_str());
        ok = ok && rc == 0 && fast;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    sync_counter::install();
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
    fs::create_directories(dir);
    ok = dry_run_cost(dir) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
