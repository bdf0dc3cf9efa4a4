// The record on a PostgreSQL server on this machine: what a pager costs it (its claim with the
// holds, and its result) beside the SQLite file, and eight stations at once running copies of one
// batch file on their own simulated benches and virtual clocks: no address twice, and the time per
// pager against one station alone.
//   build/bench/server_bench [URL]   (no URL: a throwaway server in a temporary folder, fsync on)
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bus/at24c01.h"
#include "codec/decoder.h"
#include "commands/batch.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "editor/initram.h"
#include "model/config_file_layout.h"
#include "os/files.h"
#include "profiles/kaprog.h"
#include "record/transfer_record.h"
#include "sim/sim_bench.h"
#include "sim/sim_pager.h"
#include "term/console.h"
#include "term/keys.h"

namespace {

using namespace pgm;
using bench::quiet_reporter;
using bench::seconds;
using bench::silent_console;
namespace fs = std::filesystem;

// A server of its own for the bench: initdb and pg_ctl into a temporary folder, its socket there
// and no TCP; as the postgres user when run as root.
class local_server {
public:
    bool start() {
        char templ[] = "/tmp/pager-bench-pg-XXXXXX";
        if (::mkdtemp(templ) == nullptr) return false;
        dir_ = templ;
        ::chmod(dir_.c_str(), 0755);
        if (::geteuid() == 0)
            if (const passwd* pw = ::getpwnam("postgres"); pw != nullptr)
                static_cast<void>(::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid));
        return as_owner(bin + "/initdb -D " + dir_ + "/data -A trust -U postgres >/dev/null") &&
               as_owner(bin + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -o \"-c listen_addresses='' -k " +
                        dir_ + "\" start >/dev/null");
    }
    ~local_server() {
        if (dir_.empty()) return;
        static_cast<void>(as_owner(bin + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null"));
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string url() const { return "postgresql:///postgres?host=" + dir_ + "&user=postgres"; }

private:
    bool as_owner(const std::string& command) const {
        const std::string line =
            "cd " + dir_ + " && " + (::geteuid() == 0 ? "runuser -u postgres -- " + command : command);
        return std::system(line.c_str()) == 0;
    }
    const std::string bin = "/usr/lib/postgresql/15/bin";
    std::string dir_;
};

// kaprog's defaults stepping address 1 up by one a pager (INCRE-1), from `first`.
bool write_batch_file(const std::string& file, const char* first) {
    virtual_clock clk;
    sim_pager none(clk);
    silent_console con;
    programmer p(kaprog_profile, con, none, clk);
    initram(p);
    p.cfg.wri_format = 1;
    p.cfg.address[0].pn = text<8>(first);
    if (encode_for_file(p) != encode_result::done) return false;
    return static_cast<bool>(save_file_atomic(file, config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)));
}

// A claim with its holds and its result, `n` times, on distinct addresses: milliseconds each.
std::optional<double> pager_cost(transfer_record& store, int n, int from) {
    transfer_entry e;
    e.time_utc = "2026-12-24T07:00:00.000Z";
    e.program = "kaprog";
    e.operation = record_operation::batch;
    e.sha256 = std::string(64, '0');
    const double t0 = seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%07d", from + i);
        e.addresses[0] = {number, address_type::private_address, address_activation::active};
        std::optional<address_taken> taken;
        if (!store.claim_addresses(e, {}, taken)) return std::nullopt;
        e.result = transfer_result::ok;
        e.duration_ms = 2300;
        if (!store.settle(e)) return std::nullopt;
    }
    return (seconds(CLOCK_MONOTONIC) - t0) * 1e3 / n;
}

// One station: a batch of `pagers` from its own copy of FILE on its own bench and virtual clock,
// the record on the server. Its virtual and wall seconds per verified pager, on one line.
int station(const std::string& url, const fs::path& dir, unsigned pagers, int out) {
    auto store = open_server_record(url);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return 1;
    }
    virtual_clock clk;
    sim_bench_options o;
    o.folder = (dir / "bench").string();
    o.pagers = pagers;
    sim_bench bench(clk, o);
    silent_console con;
    programmer p(kaprog_profile, con, bench, clk);
    initram(p);
    const std::string file = (dir / "batch.cfg").string();
    if (!load_config_file(p, file)) return 1;
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    record_context rec;
    rec.store = store->get();
    rec.port = "sim-bench";
    rec.login = "bench";
    rec.station = dir.filename().string();
    rec.batch_id = "bench-" + std::to_string(::getpid());
    rec.file = file;
    quiet_reporter said;
    batch_summary s;
    const double t0 = seconds(CLOCK_MONOTONIC);
    const int rc = run_batch(p, rec, {file, pagers, false, nullptr}, said, s);
    const double wall = seconds(CLOCK_MONOTONIC) - t0;
    if (rc != 0 || s.verified != pagers) {
        std::fprintf(stderr, "%s: rc %d, %u verified: %s %s\n", dir.c_str(), rc, s.verified, s.problem.c_str(),
                     said.last.c_str());
        return 1;
    }
    const std::string line = std::to_string(static_cast<double>(s.total_ns) * 1e-9 / pagers) + " " +
                             std::to_string(wall / pagers) + "\n";
    return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

struct per_pager {
    double virtual_s = 0, wall_s = 0;
};

// `n` stations at once, each a process of its own, all from the same first address.
std::optional<per_pager> stations_at_once(const std::string& url, const fs::path& dir, int n, unsigned pagers,
                                          const char* first) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
        const fs::path own = dir / ("station-" + std::string(first) + "-" + std::to_string(i));
        fs::create_directories(own);
        if (!write_batch_file((own / "batch.cfg").string(), first)) {
            std::fprintf(stderr, "server_bench: %s cannot be written\n", (own / "batch.cfg").c_str());
            return std::nullopt;
        }
        std::fflush(nullptr);  // nothing printed so far may be printed again by a child
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            ::_exit(station(url, own, pagers, pipe_fds[1]));
        }
        children.push_back(pid);
    }
    ::close(pipe_fds[1]);
    bool all_ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        all_ok = all_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string lines;
    char buf[512];
    for (ssize_t got; (got = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    if (!all_ok) return std::nullopt;
    per_pager mean;
    int count = 0;
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
        double v = 0, w = 0;
        if (std::sscanf(lines.c_str() + at, "%lf %lf", &v, &w) != 2) return std::nullopt;
        mean.virtual_s += v;
        mean.wall_s += w;
        ++count;
    }
    if (count != n) return std::nullopt;
    mean.virtual_s /= n;
    mean.wall_s /= n;
    return mean;
}

// How often an address went to more than one verified pager, and how many verified pagers there
// were, from `first` on.
std::optional<std::pair<long, long>> duplicates(const std::string& url, const char* first) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(url.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) return std::nullopt;
    const char* params[] = {first};
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexecParams(c.get(),
                     "SELECT coalesce(sum(n - 1), 0), coalesce(sum(n), 0) FROM (SELECT address1, count(*) AS n"
                     " FROM transfers WHERE result = 'ok' AND address1 >= $1 GROUP BY address1) AS given",
                     1, nullptr, params, nullptr, nullptr, 0),
        PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::nullopt;
    return std::pair{std::atol(PQgetvalue(r.get(), 0, 0)), std::atol(PQgetvalue(r.get(), 0, 1))};
}

}  // namespace

int main(int argc, char** argv) {
    local_server own;
    std::string url;
    if (argc > 1) {
        url = argv[1];
    } else if (own.start()) {
        url = own.url();
    } else {
        std::fprintf(stderr, "server_bench: no server could be started here (Debian's postgresql package); "
                             "give a URL\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("server-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    bool ok = true;

    constexpr int pagers_for_cost = 300;
    auto server = open_server_record(url);
    auto file = open_sqlite_record((dir / "cost.sqlite").string());
    if (!server || !file) {
        std::fprintf(stderr, "%s\n", (!server ? server.error() : file.error()).c_str());
        return 1;
    }
    const auto on_server = pager_cost(**server, pagers_for_cost, 1000000);
    const auto in_file = pager_cost(**file, pagers_for_cost, 1000000);
    if (!on_server || !in_file) return 1;
    std::printf("record per pager (claim with its holds, then its result; %d pagers): server %.3f ms, SQLite "
                "%.3f ms; goal <= 5 ms on the server: %s\n",
                pagers_for_cost, *on_server, *in_file, *on_server <= 5.0 ? "met" : "MISSED");
    ok = ok && *on_server <= 5.0;

    constexpr unsigned pagers = 100;
    const auto alone = stations_at_once(url, dir, 1, pagers, "1200000");
    const auto eight = stations_at_once(url, dir, 8, pagers, "1300000");
    const auto given = duplicates(url, "1300000");
    if (!alone || !eight || !given) {
        std::fprintf(stderr, "server_bench: a station failed\n");
        fs::remove_all(dir);
        return 1;
    }
    const double more = 100.0 * (eight->virtual_s / alone->virtual_s - 1.0);
    std::printf("one station, %u pagers: %.4f s virtual, %.2f ms wall per pager | eight at once, %ld pagers: "
                "%.4f s virtual (%+.2f %%), %.2f ms wall per pager; addresses given twice: %ld | goals 0 twice, "
                "<= +10 %%: %s\n",
                pagers, alone->virtual_s, alone->wall_s * 1e3, given->second, eight->virtual_s, more,
                eight->wall_s * 1e3, given->first, given->first == 0 && given->second == 8 * pagers && more <= 10.0 ? "met" : "MISSED");
    ok = ok && given->first == 0 && given->second == 8 * pagers && more <= 10.0;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
