// Operator prompts and progress go to stderr, the result of each pager and the summary to stdout,
// so a script can keep the results while the operator watches the prompts.
#include "jobs/batch_mode.h"

#include <unistd.h>

#include <cstdio>

#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "term/console.h"
#include "term/keys.h"
#include "text/printable.h"
#include "os/station.h"
#include "jobs/cli_support.h"

namespace pgm {

namespace {

// Runs a batch of pagers from one file and answers questions about the record of transfers.
// batch_mode readies a programmer, loads the file and hands both, with the record context, to
// run_batch, which reports through stdio_reporter and asks batch_stop whether to go on.
// open_record serves the batch's caller and, through open_for_reading, the two log modes, which
// fetch entries and print them. The log modes return 2 for a bad argument, 1 when the record
// cannot be opened or read, and 0 otherwise.
class stdio_reporter final : public batch_reporter {
public:
    // The lines carry file names and record entries: outside text, escaped.
    void say(const std::string& line) override {
        std::fprintf(stderr, "%s\n", printable(line).c_str());
        std::fflush(stderr);
    }
    void result(const std::string& line) override {
        std::printf("%s\n", printable(line).c_str());
        std::fflush(stdout);
    }
    void progress(unsigned percent) override { bar_.show(percent); }
    void progress_done() override { bar_.end_line(); }
    void repeating(const write_result& failed) override { announce_repeat(bar_, failed); }

private:
    stderr_progress bar_{"writing"};
};

// The number as it is stored: seven digits, leading zeros added.
std::optional<std::string> address_digits(const std::string& s) {
    // Eight digits or more are refused rather than cut, and an empty text is refused rather than
    // padded to 0000000.
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // "1234" lacks three digits and becomes "0001234"; a seven-digit number gets an empty prefix
    // and stays as it is.
    return std::string(7 - s.size(), '0') + s;
}

result<std::unique_ptr<transfer_record>> open_for_reading(const record_options& o) {
    record_context ctx;
    auto store = open_record(o, ctx);
    // open_record returns null both for --no-log and for a failed open, so o.off decides which
    // message applies.
    if (!store) return outcome::failure(o.off ? "--no-log: there is no record to read" : ctx.opened.error());
    return store;
}

}  // namespace

// ctx.store only borrows the record: the caller must keep the returned owner alive for as long as
// ctx is used.
std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx) {
    // Both fields are cleared first, so a context used before keeps neither an old store nor an
    // old error, even with --no-log.
    ctx.store = nullptr;
    ctx.opened = {};
    if (o.off) return nullptr;
    auto store = open_sqlite_record(o.path.empty() ? default_log_path() : o.path);
    if (!store) {
        ctx.opened = store.status();
        return nullptr;
    }
    // The plain pointer is taken before the owner moves out; moving a unique_ptr leaves the object
    // where it is, so ctx.store stays valid.
    ctx.store = store->get();
    return std::move(*store);
}

// With process 4711 the time below gives 20261224T070512.345Z-4711. Those 20 characters, a dash
// and up to six process digits just fill the 27-wide batch column of log_find_mode.
std::string new_batch_id() {
    std::string t = utc_now_iso();  // 2026-12-24T07:05:12.345Z
    std::string compact;
    for (char c : t)
        if (c != '-' && c != ':') compact += c;
    return compact + "-" + std::to_string(::getpid());
}

// Between transfers: the signals, or a bench that has run out of pagers.
class batch_stop final : public stop_query {
public:
    batch_stop(stop_query* signals, sim_bench* bench) : signals_(signals), bench_(bench) {}
    bool stop_requested() override {
        // Either pointer may be null and then never asks for a stop.
        return (signals_ != nullptr && signals_->stop_requested()) || (bench_ != nullptr && bench_->out_of_pagers());
    }

private:
    stop_query* signals_;
    sim_bench* bench_;
};

int batch_mode(const cli_target& t, batch_options o, bool autocorrect, sim_bench* bench) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    // The bus watches the signals alone; an empty bench is looked at only through o.stop, so it
    // does not cut into a transfer on the bus.
    p.bus.stop = t.stop;
    p.bus.speed = t.speed;
    batch_stop between(t.stop, bench);
    // `o` is this function's own copy, so pointing it at the local `between` leaves the caller's
    // options untouched, and both last until run_batch is done.
    o.stop = &between;
    if (!load_for_writing(p, o.file, autocorrect)) return 1;
    if (const outcome kept = keep_fixed_base(p, o.file); !kept) {
        std::fprintf(stderr, "%s\n", printable(kept.error()).c_str());
        return 1;
    }
    record_context none;
    // Without a record the local context stands in, so the code below and run_batch have a context
    // either way.
    record_context& rec = t.record != nullptr ? *t.record : none;
    // An id already set by the caller is kept.
    if (rec.batch_id.empty()) rec.batch_id = new_batch_id();
    std::fprintf(stderr, "batch %s from %s, write format %s%s; %s\n", rec.batch_id.c_str(), printable(o.file).c_str(),
                 write_format_name(p.prof, p.cfg.wri_format).c_str(),
                 p.cfg.wri_format == 0 ? " (every pager the same)" : "",
                 rec.store != nullptr ? ("record " + printable(rec.store->where())).c_str() : "no record kept");
    std::fprintf(stderr, "Ctrl-C stops the batch (a transfer under way ends at its next safe point)\n");
    stdio_reporter out;
    batch_summary s;
    // The interface's idle pattern while pagers go in and out, and the decoder lines reset at the end.
    reset_5001(p.bus);
    release_pin(p.bus);
    // The code is held back until the lines are reset. A batch that ended because the bench ran
    // out of pagers returns it unchanged; stopped_code replaces it only when the signals
    // themselves ask for the stop.
    const int rc = run_batch(p, rec, o, out, s);
    reset_5001(p.bus);
    // A signal's stop gives 128 + the signal, as every mode does.
    return s.stopped && t.stop != nullptr && t.stop->stop_requested() ? stopped_code : rc;
}

int log_export_mode(const record_options& o, const std::string& format) {
    if (format != "csv" && format != "json") {
        std::fprintf(stderr, "--log-export takes csv or json, not %s\n", printable(format).c_str());
        return 2;
    }
    auto store = open_for_reading(o);
    // A failed open is turned into the same result type as a failed read, so the one check below
    // handles both.
    const auto all = store ? (*store)->all() : result<std::vector<transfer_entry>>(store.status());
    if (!all) {
        std::fprintf(stderr, "%s\n", printable(all.error()).c_str());
        return 1;
    }
    const std::string text = format == "csv" ? entries_csv(*all) : entries_json(*all);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int log_find_mode(const record_options& o, const std::string& address) {
    auto number = address_digits(address);
    if (!number) {
        std::fprintf(stderr, "--log-find takes an address of up to seven digits, not %s\n", printable(address).c_str());
        return 2;
    }
    auto store = open_for_reading(o);
    const auto found = store ? (*store)->find(*number) : result<std::vector<transfer_entry>>(store.status());
    if (!found) {
        std::fprintf(stderr, "%s\n", printable(found.error()).c_str());
        return 1;
    }
    std::size_t writes = 0;
    for (const auto& e : *found) {
        // Reads and verifies put nothing into a pager, so they are left out of the table and of
        // the count.
        if (e.operation == record_operation::f2 || e.operation == record_operation::read_file ||
            e.operation == record_operation::verify)
            continue;
        // The old value of the counter is tested, so the heading appears once, just before the
        // first row, and not at all when no row follows.
        if (writes++ == 0) std::printf("%-5s %-24s %-8s %-10s %-11s %-27s %-4s %s\n", "id", "time (UTC)", "program", "operation", "result", "batch", "slot", "file");
        int slot = 0;
        // Slots count from 1 and the first match wins: an address held at indexes 1 and 3 shows as
        // slot 2.
        for (int i = 0; i < 4; ++i)
            if (e.addresses[static_cast<std::size_t>(i)].number == *number) slot = slot == 0 ? i + 1 : slot;
        // Every column comes from the file: escaped, as any outside text.
        std::printf("%-5lld %-24s %-8s %-10s %-11s %-27s %-4d %s\n", static_cast<long long>(e.id),
                    printable(e.time_utc).c_str(), printable(e.program).c_str(), std::string(record_text(e.operation)).c_str(),
                    std::string(record_text(e.result)).c_str(), e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), slot,
                    e.file.empty() ? "-" : printable(e.file).c_str());
    }
    // This also covers an address that was found only in reads and verifies; the exit code is 0
    // all the same.
    if (writes == 0) std::printf("no transfer wrote %s\n", number->c_str());
    return 0;
}

}  // namespace pgm
