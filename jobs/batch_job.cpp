// Operator prompts and progress go to stderr, the result of each pager and the summary to stdout,
// so a script can keep the results while the operator watches the prompts.
#include "jobs/batch_job.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "commands/transfer_log.h"
#include "text/printable.h"
#include "os/station.h"
#include "jobs/job_support.h"

namespace pgm {

namespace {

class stdio_reporter final : public batch_reporter {
public:
    // The lines carry file names and record entries: outside text, escaped.
    void say(const std::string& line) override {
        std::fprintf(stderr, "%s\n", printable(line).c_str());
        std::fflush(stderr);
    }
    // Once stdout is gone (its reader ended: `| head -1`) the results go to the operator on
    // stderr, and the batch ends after the pager under way.
    void result(const std::string& line) override {
        if (!stdout_lost_) {
            const bool written = std::printf("%s\n", printable(line).c_str()) >= 0 && std::fflush(stdout) == 0;
            if (written) return;
            stdout_lost_ = true;
            say("the results' output (stdout) is closed: they follow here, and the batch ends after this pager");
        }
        say(line);
    }
    bool stdout_lost() const { return stdout_lost_; }
    void progress(unsigned percent) override { bar_.show(percent); }
    void progress_done() override { bar_.end_line(); }
    void repeating(const write_result& failed) override { announce_repeat(bar_, failed); }

private:
    stderr_progress bar_{"writing"};
    bool stdout_lost_ = false;
};

// Between transfers: the signals, a bench that has run out of pagers, or the results' output gone.
class batch_stop final : public stop_query {
public:
    batch_stop(stop_query* signals, sim_bench* bench, const stdio_reporter& out)
        : signals_(signals), bench_(bench), out_(out) {}
    bool stop_requested() override {
        return (signals_ != nullptr && signals_->stop_requested()) || (bench_ != nullptr && bench_->out_of_pagers()) ||
               out_.stdout_lost();
    }

private:
    stop_query* signals_;
    sim_bench* bench_;
    const stdio_reporter& out_;
};

}  // namespace

std::string new_batch_id() {
    std::string t = utc_now_iso();  // 2026-12-24T07:05:12.345Z
    std::string compact;
    for (char c : t)
        if (c != '-' && c != ':') compact += c;
    return compact + "-" + std::to_string(::getpid());
}

namespace {

std::string rows_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// The job list, read before the first pager; its errors name the row and column.
std::optional<job_list> list_of(const batch_request& asked, bool& failed) {
    failed = false;
    if (asked.list.empty()) return std::nullopt;
    result<job_list> list = read_job_list(asked.list);
    if (list) return std::move(*list);
    std::fprintf(stderr, "%s; nothing was programmed\n", printable(list.error()).c_str());
    failed = true;
    return std::nullopt;
}

// --dry-run: FILE, the list and the record are read, and nothing is written, claimed, recorded
// or locked; the pager in the interface is not touched.
int dry_run_mode(const cli_target& t, batch_options o, bool autocorrect, const batch_request& asked, bool force) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    stdio_reporter out;
    bool failed = false;
    const std::optional<job_list> list = list_of(asked, failed);
    if (failed) return 1;
    o.list = list ? &*list : nullptr;
    if (const int refused = load_for_writing(p, o.file, autocorrect, force); refused != 0) return refused;
    if (const outcome base = o.list != nullptr ? outcome{} : look_at_fixed_base(p, o.file); !base) {
        std::fprintf(stderr, "%s\n", printable(base.error()).c_str());
        return 1;
    }
    record_context none;
    record_context& rec = t.record != nullptr ? *t.record : none;
    if (!rec.file.empty()) rec.file = recorded_file_name(rec.file);
    std::fprintf(stderr, "dry run of the batch from %s%s, write format %s; %s\n", printable(o.file).c_str(),
                 list ? (", list " + printable(list->file) + " (" + rows_text(list->rows.size()) + ")").c_str() : "",
                 write_format_name(p.prof, p.cfg.wri_format).c_str(),
                 rec.store != nullptr ? ("record " + printable(rec.store->where())).c_str() : "no record kept");
    const int rc = dry_run_batch(p, rec, o, out);
    return out.stdout_lost() ? 1 : rc;
}

}  // namespace

int batch_mode(const cli_target& t, batch_options o, bool autocorrect, sim_bench* bench, const batch_request& asked,
               bool force) {
    if (asked.dry_run) return dry_run_mode(t, std::move(o), autocorrect, asked, force);
    bool failed = false;
    const std::optional<job_list> list = list_of(asked, failed);
    if (failed) return 1;
    o.list = list ? &*list : nullptr;
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    p.bus.speed = t.speed;
    stdio_reporter out;
    batch_stop between(t.stop, bench, out);
    o.stop = &between;
    // Held from before the load to the end: a second batch on FILE stops at once.
    result<batch_file> held = lock_batch_file(o.file, p.prof.program);
    if (!held) {
        std::fprintf(stderr, "%s\n", printable(held.error()).c_str());
        return 1;
    }
    o.held = &*held;
    ignore_broken_pipe();
    if (const int refused = load_for_writing(p, o.file, autocorrect, force); refused != 0) return refused;
    // A listed batch never steps: the base of stepped public addresses does not concern it.
    if (const outcome kept = o.list != nullptr ? outcome{} : keep_fixed_base(p, o.file, held->stepped_before); !kept) {
        std::fprintf(stderr, "%s\n", printable(kept.error()).c_str());
        return 1;
    }
    record_context none;
    record_context& rec = t.record != nullptr ? *t.record : none;
    if (rec.batch_id.empty()) rec.batch_id = new_batch_id();
    // Every run of this file must find its own earlier pagers in the record.
    if (!rec.file.empty()) rec.file = recorded_file_name(rec.file);
    std::fprintf(stderr, "batch %s from %s%s, write format %s%s; %s\n", rec.batch_id.c_str(), printable(o.file).c_str(),
                 list ? (", list " + printable(list->file) + " (" + rows_text(list->rows.size()) + ")").c_str() : "",
                 write_format_name(p.prof, p.cfg.wri_format).c_str(),
                 p.cfg.wri_format == 0 && !list ? " (every pager the same)" : "",
                 rec.store != nullptr ? ("record " + printable(rec.store->where())).c_str() : "no record kept");
    std::fprintf(stderr, "Ctrl-C stops the batch (a transfer under way ends at its next safe point)\n");
    batch_summary s;
    // The interface's idle pattern while pagers go in and out, and the decoder lines reset at the end.
    reset_5001(p.bus);
    release_pin(p.bus);
    const int rc = run_batch(p, rec, o, out, s);
    reset_5001(p.bus);
    // A signal's stop gives 128 + the signal, as every mode does; a lost output is a failure.
    if (s.stopped && t.stop != nullptr && t.stop->stop_requested()) return stopped_code;
    return out.stdout_lost() ? 1 : rc;
}

}  // namespace pgm
