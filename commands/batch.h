// A batch: one configuration file, many pagers. Each pager is written and verified as F1 does;
// a verified one steps the addresses as F1 does and the stepped configuration goes back into the
// file before the pager is taken out, so a batch that stops for any reason goes on at the next
// address when it is started again. One batch at a time holds the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/job_list.h"
#include "commands/pager_hook.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "os/files.h"
#include "os/stop_signals.h"
#include "state/programmer.h"

namespace pgm {

// Asked while the batch waits for a pager to go in or out: why the supply will never come (or
// go), when nothing but the program could change it any more (a simulated interface on the
// virtual clock); empty while it may still change.
class supply_outlook {
public:
    virtual std::string never(bool present) = 0;

protected:
    ~supply_outlook() = default;
};

// FILE as a batch holds it: locked, so that one batch at a time steps it, and the bytes the batch
// last read or saved there, so that a file put in its place is noticed before it is overwritten.
struct batch_file {
    file_lock lock;                   // on FILE.lock; none when the caller took none
    std::string holder;               // this batch as FILE.lock names it to a second one
    // FILE is as an earlier batch saved it after a step: FILE.lock names the SHA-256 of the
    // bytes each batch saved last, so a fresh file put at FILE's name is never taken for it.
    bool stepped_before = false;
    std::string stepped;              // that line of FILE.lock
    std::vector<std::uint8_t> bytes;  // FILE as the batch last read or saved it
    std::string holds;                // the addresses in it ("2004000, 2004008, ...")
    // Empty while FILE holds the next pager's addresses; else what it holds instead, for the summary.
    std::string behind;
};

// Locks FILE for one batch of `program`: FILE.lock beside it, taken at once or not at all. When
// another batch holds it the failure names that one (program, process, user, host, start). No
// lock, and no failure, when FILE is missing or its folder takes no new file (nothing can be
// saved there, so nothing to guard).
result<batch_file> lock_batch_file(const std::string& file, std::string_view program);

struct batch_options {
    std::string file;          // loaded into the programmer already; stepped configurations go here
    unsigned count = 0;        // verified pagers to make; 0: until the operator stops
    bool allow_reuse = false;  // write private addresses that an earlier write used
    // Asked between transfers (a stop during one is the bus's own stop, p.bus.stop); none: the
    // batch ends only at its count.
    stop_query* stop = nullptr;
    // None: the waits for a pager last until it comes or the operator stops.
    supply_outlook* outlook = nullptr;
    // FILE as lock_batch_file took it; none: run_batch watches FILE all the same, unlocked.
    batch_file* held = nullptr;
    // --list: one pager per row, the addresses from the row and everything else from FILE, which
    // the batch then never steps or saves; none: the addresses step from FILE.
    const job_list* list = nullptr;
    hook_options hooks = {};  // run after each pager's result is recorded
};

class batch_reporter {
public:
    virtual void say(const std::string& line) = 0;     // to the operator, as it happens
    virtual void result(const std::string& line) = 0;  // one line per pager, and the summary
    virtual void progress(unsigned percent) = 0;       // of the transfer under way
    virtual void progress_done() = 0;
    // A fast write did not verify and goes again at the design timing.
    virtual void repeating(const write_result& failed) = 0;

protected:
    ~batch_reporter() = default;
};

struct batch_summary {
    unsigned verified = 0, failed = 0;
    unsigned interrupted = 0;       // the pager under way when a stop came: neither verified nor failed
    std::vector<std::string> used;  // address 1 of each verified pager
    std::string next;               // the addresses the next pager gets
    bool stopped = false;           // the operator stopped it
    std::string problem;            // why it ended early, when something went wrong
    const list_row* row = nullptr;  // with a list: the row under way
    std::size_t rows_done = 0;      // with a list: the rows done, from the first (earlier runs too)
    // Time on the programmer's clock, for the benchmark.
    std::uint64_t total_ns = 0, transfer_ns = 0, insert_wait_ns = 0, removal_wait_ns = 0;
};

// The write format's text as the profile shows it ("INCRE-1").
std::string write_format_name(const VariantProfile& prof, std::uint8_t wri_format);

// kaprog01 with an incrementing write format: the public addresses step inside a block fixed when
// the file was loaded, so a resumed batch must step in the same block. The base is kept beside
// FILE (FILE.base), taken from FILE on the first batch, before FILE was ever stepped. A failure,
// with nothing written, when it cannot be kept, when FILE.base does not fit FILE's addresses, or
// when it is missing although a batch stepped FILE before (`stepped_before`): a base taken from a
// stepped FILE would move the public addresses out of their block.
outcome keep_fixed_base(programmer& p, const std::string& file, bool stepped_before = false);

// Runs the batch on `p`, whose configuration is FILE's. A transfer that p.bus.stop cuts short is
// recorded as interrupted and ends the batch, nothing stepped. Before pager 1 it checks that FILE
// can be replaced and that the first step's addresses encode. 0 when it made its count (or,
// without a count, was stopped); 1 when it ended early for any other reason.
int run_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s);

// The batch as run_batch would run it, stepped or listed, with nothing written, claimed or
// recorded: each pager's addresses, those the record holds or claims and those the encoder would
// refuse marked, then the count that would be written. 0 when the whole run could go, else 1.
int dry_run_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out);

// FILE's base of the public addresses for kaprog01 as keep_fixed_base takes it, but with nothing
// saved: for a dry run.
outcome look_at_fixed_base(programmer& p, const std::string& file);

}  // namespace pgm
