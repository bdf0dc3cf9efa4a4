// The terminal and the port are set up here, the job the options ask for is run, or the full
// screen; everything else runs in g28eedi. The terminal is restored on every way out before
// anything is reported on stderr.
#include "shell/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/outcome.h"
#include "state/programmer.h"
#include "commands/transfer_log.h"
#include "os/files.h"
#include "text/printable.h"
#include "os/station.h"
#include "os/stop_signals.h"
#include "term/term_console.h"
#include "pcf5001mode/p5001eed.h"
#include "jobs/pager_jobs.h"
#include "jobs/record_jobs.h"
#include "record/transfer_record.h"
#include "shell/cli_options.h"
#include "shell/g28eedi.h"
#include "shell/job_table.h"
#include "shell/port_setup.h"

namespace pgm {

namespace {

// Entries the record could not take, on stderr; true when there were none.
bool report_unrecorded(const VariantProfile& prof, const record_context& record) {
    const std::string text = unrecorded_report(record);
    if (!text.empty()) std::fprintf(stderr, "%s: %s", std::string(prof.program).c_str(), text.c_str());
    return text.empty();
}

// What a job printed must reach its reader: a full disk or a reader gone (with SIGPIPE ignored)
// under standard output fails the job, which would otherwise end as if all was said.
int output_checked(const VariantProfile& prof, const job& j, int rc) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return rc;
    const int e = errno;
    std::fprintf(stderr, "%s: standard output: write error (%s)\n", std::string(prof.program).c_str(),
                 e != 0 ? std::strerror(e) : "output lost");
    return rc == stopped_code ? rc : j.failed_code;
}

// Where every transfer is recorded: the record the options name.
struct record_setup {
    record_context context;
    std::unique_ptr<transfer_record> store;
    record_setup(const options& o, const port_setup& ports) {
        // An adapter found on the bus is recorded by its serial number.
        context.port = ports.hardware && !ports.hardware->record_name().empty() ? ports.hardware->record_name() : o.ports.port;
        context.login = login_name();
        context.station = host_name();
        // A dry run makes no record where there is none yet.
        store = open_record(o.record, context, o.dry_run ? record_use::looks_if_there : record_use::transfers);
    }
};

// The pager jobs, without the terminal. They close the outputs before their verdict
// (cli_target::finish), so no "ok" stands above a failure.
int command_line_mode(const VariantProfile& prof, const options& o, const job& j, port_setup& ports,
                      stop_signals& stops) {
    std::optional<record_setup> record;
    if (j.recorded_file != nullptr) {
        record.emplace(o, ports);
        // A command-line transfer that cannot be recorded is not started. A record that does not
        // open is an error of the run's setup, as a port that cannot be opened; one that would not
        // take the entry (read-only, a full disk, held by another program) is found by a real
        // write before the pager is touched, as a batch finds it before its first pager.
        const std::string name(prof.program);
        if (!record->context.opened) {
            std::fprintf(stderr, "%s: %s (--no-log runs without a record)\n", name.c_str(),
                         printable(record->context.opened.error()).c_str());
            return 2;
        }
        // A dry run writes nothing, not even the record's check; a job that takes pager after
        // pager makes the check itself before its first pager.
        if (record->context.store != nullptr && !o.dry_run && !j.takes_pagers)
            if (const outcome writable = record->context.store->writable(); !writable) {
                std::fprintf(stderr, "%s: %s; the %s is not started: no pager is touched that cannot be recorded\n",
                             name.c_str(), printable(writable.error()).c_str(), j.writes ? "write" : "read");
                return j.failed_code;
            }
        record->context.file = recorded_file_name(o.*j.recorded_file);
    }
    bool finished = false;
    auto finish = [&](bool whole) -> outcome {
        if (finished) return {};
        finished = true;
        return finish_outputs(prof, ports, whole);
    };
    cli_target t{prof, *ports.lpt, *ports.clk, &stops, finish, o.fast ? bus_speed::fast : bus_speed::design,
                 record ? &record->context : nullptr};
    int rc = j.failed_code;  // should the job throw
    try {
        rc = j.run({prof, o, &t, ports.bench.get(), ports.batch_outlook()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), printable(e.what()).c_str());
    }
    // A job that ended before it reached the pager has not closed them yet.
    if (outcome closed = finish(rc != stopped_code); !closed) {
        std::fprintf(stderr, "%s\n", closed.error().c_str());
        // Under --verify, 1 means "differences": a failed output is an error of the run.
        if (rc != stopped_code) rc = j.failed_code;
    }
    if (ports.bench)
        for (const auto& f : ports.bench->unsaved()) {
            std::fprintf(stderr, "%s: could not save %s\n", std::string(prof.program).c_str(), printable(f).c_str());
            if (rc != stopped_code) rc = 1;
        }
    // A result the record could not take is on stderr now; the run says so in its exit code.
    if (record && !report_unrecorded(prof, record->context) && rc != stopped_code) rc = j.failed_code;
    rc = output_checked(prof, j, rc);
    // A signal after the transfer's last safe point lets its result stand.
    return rc == stopped_code ? 128 + stop_signals::pending() : rc;
}

// The full-screen programmer or the bit editor; the terminal is restored before anything is
// reported. A signal or the terminal's loss ends a transfer at its next safe point; the key wait
// after it ends the run.
int terminal_run(const VariantProfile& prof, const options& o, port_setup& ports) {
    const std::string name(prof.program);
    std::string failure;
    std::string too_small;  // left at the terminal-size message: why, for stderr
    outcome store_saved;
    bool transfer_cut = false;
    // The full screen records F1 and F2 (the decoder bit editor records nothing).
    std::optional<record_setup> record;
    if (!o.mode_5001) record.emplace(o, ports);
    // Without its server the full screen would refuse every write: said before it starts.
    if (record && is_server_record(o.record.path) && !record->context.opened) {
        std::fprintf(stderr, "%s: %s (--no-log runs without a record)\n", name.c_str(),
                     printable(record->context.opened.error()).c_str());
        return 2;
    }
    std::unique_ptr<term_console> terminal;
    if (auto opened = term_console::open())
        terminal = std::move(*opened);
    else
        failure = opened.error();
    try {
        if (terminal) {
            term_console& con = *terminal;
            {
                programmer p(prof, con, *ports.lpt, *ports.clk);
                p.simulated_pager = ports.sim != nullptr || ports.bench != nullptr;
                if (record) record_every_transfer(p, record->context);
                // Signals, and Ctrl-C typed at the terminal, stop a transfer at its next safe point.
                p.bus.stop = &con;
                // After each key: a transfer cut short is not kept in the simulated pager's file.
                // One cut by Ctrl-C has shown "fail!" and the editor goes on, ready for the next.
                auto keep = [&] {
                    transfer_cut = p.bus.stopped;
                    if (transfer_cut && stop_signals::pending() == 0) p.bus.stopped = false;
                    if (transfer_cut) return;
                    outcome now = ports.persist();
                    if (store_saved && !now) store_saved = std::move(now);
                };
                p.bus.speed = o.fast ? bus_speed::fast : bus_speed::design;
                if (o.mode_5001)
                    p5001eedi(p, keep);
                else
                    g28eedi(p, keep);
            }
            con.screen().clear();
        }
    } catch (const terminal_signal&) {
        // The stop is pending: the exit code below says which signal it was.
    } catch (const terminal_too_small& small) {
        too_small = "the terminal is " + std::to_string(small.cols) + " x " + std::to_string(small.lines) +
                    ", smaller than the 80 x 25 the program needs; enlarge the window and start again";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    terminal.reset();  // the terminal is restored before anything is reported
    if (!store_saved) std::fprintf(stderr, "%s: %s\n", name.c_str(), printable(store_saved.error()).c_str());
    const outcome closed = finish_outputs(prof, ports, !transfer_cut);
    if (!closed) std::fprintf(stderr, "%s\n", closed.error().c_str());
    if (record) report_unrecorded(prof, record->context);
    if (const int signo = stop_signals::pending(); signo != 0) {
        std::fprintf(stderr, "%s: interrupted by %s%s\n", name.c_str(), stop_signals::name(signo).c_str(),
                     transfer_cut ? " during a transfer, which was ended with the lines idle" : "");
        return 128 + signo;
    }
    if (!too_small.empty()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), too_small.c_str());
        return 2;
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), printable(failure).c_str());
        return 1;
    }
    return store_saved && closed ? 0 : 1;
}

}  // namespace

int run_program(const VariantProfile& prof, int argc, char** argv) {
    auto parsed = parse_options(prof, argc, argv);
    if (const int* rc = std::get_if<int>(&parsed)) return *rc;
    const options& o = std::get<options>(parsed);

    if (o.mode_5001 && !prof.has_pcf5001_mode) {
        // This program has no decoder bit editor: it clears the screen and ends, as it always has.
        if (::isatty(1) == 1) std::fputs("\033[H\033[2J", stdout);
        return 0;
    }
    if (o.chosen != nullptr && o.chosen->talks_to != job_partner::pager) {
        // A job on files that meets what it cannot handle says so and ends as a setup error.
        try {
            return output_checked(prof, *o.chosen, o.chosen->run({prof, o}));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s: %s\n", std::string(prof.program).c_str(), std::string(o.chosen->option).c_str(),
                         printable(e.what()).c_str());
            return 2;
        }
    }

    // From here on a signal only asks for a stop: a transfer ends at its next safe point with
    // the lines idle, the outputs are closed, and the exit code is 128 + the signal.
    stop_signals stops;
    auto usage_problem = [&prof](const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), text.c_str());
        return 2;
    };
    // Every output is checked before anything is sent.
    if (!o.read_file.empty())
        if (outcome creatable = can_create(o.read_file); !creatable)
            return usage_problem("cannot save in " + printable(o.read_file) + ": " + creatable.error());
    port_setup ports;
    ports.stops = &stops;
    // A dry run talks to no pager: the port named is not opened (a bench's folder, a trace, a
    // store file stay as they are); the batch runs on an unused simulated pager instead.
    port_options dry_port;
    dry_port.virtual_time = true;
    if (const outcome made = make_port(o.dry_run ? dry_port : o.ports, ports); !made) return usage_problem(made.error());
    if (o.chosen != nullptr) return command_line_mode(prof, o, *o.chosen, ports, stops);
    return terminal_run(prof, o, ports);
}

}  // namespace pgm
