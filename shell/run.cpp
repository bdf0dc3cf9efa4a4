// Arguments, the terminal and the port are set up here; everything else runs in g28eedi. The
// terminal is restored on every way out before anything is reported on stderr.
#include "shell/run.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/outcome.h"
#include "state/programmer.h"
#include "os/clock.h"
#include "os/files.h"
#include "sim/sim_store.h"
#include "port/hardware_port.h"
#include "text/printable.h"
#include "os/real_clock.h"
#include "sim/sim_bench.h"
#include "sim/sim_pager.h"
#include "os/station.h"
#include "os/stop_signals.h"
#include "term/term_console.h"
#include "port/vcd_trace.h"
#include "pcf5001mode/p5001eed.h"
#include "jobs/batch_mode.h"
#include "jobs/cli_modes.h"
#include "shell/cli_options.h"
#include "jobs/cli_tasks.h"
#include "shell/g28eedi.h"
#include "formats/show.h"
#include "shell/version.h"

namespace pgm {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct options {
    std::vector<std::string> arguments;
    std::string port = "sim";
    bool virtual_time = false;
    std::vector<std::string> sim_faults;
    std::string trace;
    unsigned slow = 1;
    bool fast = false;
    std::optional<unsigned> sim_twr_ms;
    std::string show, write_file, read_file;
    bool json = false, autocorrect = false, port_test = false;
    bool mode_5001 = false;  // the first argument is "5001", in any case
    std::string batch;
    unsigned count = 0, sim_pagers = 0;
    bool allow_reuse = false;
    record_options record;
    std::string log_export, log_find;
    task_options tasks;      // --verify, --diff, --export, --import
};

// Every wait `factor` times over: waits only ever get longer.
class slow_clock final : public clock {
public:
    slow_clock(clock& inner, unsigned factor) : inner_(inner), factor_(factor) {}
    void wait_counts(std::uint16_t counts) override {
        for (unsigned i = 0; i < factor_; ++i) inner_.wait_counts(counts);
    }
    std::uint64_t now_ns() override { return inner_.now_ns(); }

private:
    clock& inner_;
    unsigned factor_;
};

// The port the programmer talks to, with what it needs alive for the whole run.
struct port_setup {
    std::optional<virtual_clock> virtual_time;
    std::optional<real_clock> real_time;
    std::optional<slow_clock> slowed;
    clock* clk = nullptr;
    std::unique_ptr<sim_pager> sim;
    std::unique_ptr<sim_bench> bench;
    std::unique_ptr<hardware_port> hardware;
    std::unique_ptr<vcd_trace> trace;
    std::string trace_file;
    std::string sim_file;
    // Held for the whole run, as a real port is claimed for it: no other process can change the
    // store between our load and our saves.
    store_lock sim_lock;
    std::uint32_t saved_changes = 0;
    port* lpt = nullptr;
    stop_query* stops = nullptr;  // the trace brings its file up to date once a stop is asked for

    // The simulated pager's stores go back to its file after every transfer that changed them.
    outcome persist() {
        if (!sim || sim_file.empty() || sim->changes == saved_changes) return {};
        saved_changes = sim->changes;
        return save_sim_stores(sim_file, *sim);
    }
};

// The trace goes between the programmer and the port; its file is created at once, so a trace
// that cannot be written stops the run before any transfer.
outcome start_trace(const options& o, port_setup& s, bus_probe* probe) {
    if (o.trace.empty()) return {};
    s.trace_file = o.trace;
    s.trace = std::make_unique<vcd_trace>(o.trace, *s.lpt, *s.clk, probe, s.stops);
    if (!s.trace->ok()) return outcome::failure("cannot write the trace " + printable(o.trace) + ": " + s.trace->error());
    s.lpt = s.trace.get();
    return {};
}

// The simulated pager waits this long for another process to finish with its store.
constexpr std::chrono::milliseconds store_patience{1500};

// One --sim-fault name into `f`; false when there is no such fault.
bool add_fault(const std::string& name, sim_faults& f) {
    if (name == "nosupply") f.no_supply = true;
    else if (name == "eeprom-absent") f.eeprom_absent = true;
    else if (name == "eeprom-wp") f.eeprom_write_protect = true;
    else if (name == "decoder-absent") f.decoder_absent = true;
    else if (name == "long-cable") f.eeprom_timing.edge_ns = 3000;
    else return false;
    return true;
}

outcome unknown_fault(const std::string& name) {
    return outcome::failure("unknown simulated fault " + printable(name) +
                            " (nosupply, eeprom-absent, eeprom-wp, decoder-absent, long-cable)");
}

// --port sim-bench:DIR: faults named NAME@N apply to the n-th pager only, plain names to all.
outcome make_bench(const options& o, port_setup& s) {
    sim_bench_options b;
    b.folder = o.port.substr(10);
    if (b.folder.empty()) return outcome::failure("--port sim-bench:DIR needs a folder");
    if (o.sim_pagers == 0) return outcome::failure("--port sim-bench:DIR needs --sim-pagers N (the pagers the bench offers)");
    b.pagers = o.sim_pagers;
    if (o.sim_twr_ms) b.every.eeprom_timing.write_cycle_ns = std::uint64_t{*o.sim_twr_ms} * 1'000'000;
    for (const auto& name : o.sim_faults)
        if (name.find('@') == std::string::npos && !add_fault(name, b.every)) return unknown_fault(name);
    for (const auto& name : o.sim_faults) {
        const auto at = name.find('@');
        if (at == std::string::npos) continue;
        const std::string number = name.substr(at + 1);
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(number) == 0)
            return outcome::failure("--sim-fault " + printable(name) +
                                    ": the pager is counted from 1 (eeprom-wp@3 for the third)");
        // A pager with faults of its own has the faults of every pager too.
        auto it = b.by_pager.try_emplace(static_cast<unsigned>(std::stoul(number)), b.every).first;
        if (!add_fault(name.substr(0, at), it->second)) return unknown_fault(name.substr(0, at));
    }
    s.bench = std::make_unique<sim_bench>(*s.clk, b);
    s.lpt = s.bench.get();
    return {};
}

// Opens the port the options name and its clock; make_port adds the trace and the slowed clock.
outcome choose_port(const options& o, port_setup& s) {
    if (o.sim_pagers != 0 && !o.port.starts_with("sim-bench:"))
        return outcome::failure("--sim-pagers is for --port sim-bench:DIR");
    bool simulated = o.port == "sim" || o.port.starts_with("sim:") || o.port.starts_with("sim-bench:");
    if (!simulated) {
        if (o.virtual_time) return outcome::failure("--virtual-time is for the simulated pager only");
        if (!o.sim_faults.empty()) return outcome::failure("--sim-fault is for the simulated pager only");
        if (o.sim_twr_ms) return outcome::failure("--sim-twr is for the simulated pager only");
        std::string error;
        s.hardware = open_hardware_port(o.port, error);
        if (!s.hardware) return outcome::failure(printable(error));
        s.clk = &s.real_time.emplace();
        s.lpt = &s.hardware->lines();
        return {};
    }
    if (o.virtual_time)
        s.clk = &s.virtual_time.emplace();
    else
        s.clk = &s.real_time.emplace();
    if (o.port.starts_with("sim-bench:")) return make_bench(o, s);
    sim_faults f;
    for (const auto& name : o.sim_faults)
        if (!add_fault(name, f)) return unknown_fault(name);
    if (o.sim_twr_ms) f.eeprom_timing.write_cycle_ns = std::uint64_t{*o.sim_twr_ms} * 1'000'000;
    s.sim = std::make_unique<sim_pager>(*s.clk, f);
    if (o.port.starts_with("sim:")) {
        s.sim_file = o.port.substr(4);
        if (s.sim_file.empty()) return outcome::failure("--port sim:FILE needs a file name");
        // Before any transfer: a store that could not be saved afterwards would lose the write.
        if (outcome creatable = can_create(s.sim_file); !creatable)
            return outcome::failure("cannot keep the simulated pager in " + printable(s.sim_file) + ": " +
                                    creatable.error());
        store_lock_result locked = lock_sim_store(s.sim_file, store_patience);
        if (!locked.result) return outcome::failure(printable(locked.result.error()));
        s.sim_lock = std::move(locked.lock);
        if (path_exists(s.sim_file))
            if (outcome loaded = load_sim_stores(s.sim_file, *s.sim); !loaded) return outcome::failure(printable(loaded.error()));
        s.saved_changes = s.sim->changes;
    }
    s.lpt = s.sim.get();
    return {};
}

outcome make_port(const options& o, port_setup& s) {
    if (outcome chosen = choose_port(o, s); !chosen) return chosen;
    // Only the single simulated pager offers the trace a probe (s.sim is empty otherwise).
    if (outcome traced = start_trace(o, s, s.sim.get()); !traced) return traced;
    if (o.slow > 1) s.clk = &s.slowed.emplace(*s.clk, o.slow);
    return {};
}

// One line per visible option, for the build that writes bash completion from them: the name,
// then the kind of value it takes (FILE, PORT, TEXT, UINT ...), if any.
void print_option_names(const CLI::App& app, bool has_pcf5001_mode) {
    for (const CLI::Option* opt : app.get_options()) {
        if (opt->get_group().empty() || !opt->nonpositional()) continue;
        std::string kind;
        if (opt->get_items_expected_max() > 0) kind = " " + opt->get_type_name().substr(0, opt->get_type_name().find(':'));
        for (const auto& n : opt->get_snames()) std::printf("-%s%s\n", n.c_str(), kind.c_str());
        for (const auto& n : opt->get_lnames()) std::printf("--%s%s\n", n.c_str(), kind.c_str());
    }
    if (has_pcf5001_mode) std::puts("5001");
}

// The options of the command line; an exit code instead when they are wrong or asked for help.
std::variant<options, int> parse_options(const VariantProfile& prof, int argc, char** argv) {
    std::string name(prof.program);
    CLI::App app{name + " programs " + std::string(prof.model) +
                 " pagers through the programming interface on the parallel port.\n"
                 "Keys are shown on the bottom line of the screen; ESC then Y ends the program."};
    app.set_version_flag("--version", name + " " + std::string(program_version) + ", " + std::string(prof.model) +
                                          " programmer " + std::string(prof.version));
    // Every option is added here. The man pages (dist/<program>.1.in) must describe each one under
    // OPTIONS (the install test checks), and bash completion is generated from this table:
    // type_name("FILE") makes it offer file names for the value.
    options o;
    // An empty value is a mistake (an unset shell variable), never a request for the default.
    const CLI::Validator given(
        [](std::string& v) { return v.empty() ? std::string("an empty value is not allowed") : std::string(); }, "");
    app.add_option("mode", o.arguments,
                   prof.has_pcf5001_mode ? "5001: the decoder bit editor" : "5001: end at once (kept for old scripts)");
    app.add_option("--port", o.port,
                   "sim (default), sim:FILE, sim-bench:DIR, parportN, /dev/parportN or an address such as 0x378")
        ->capture_default_str()
        ->type_name("PORT")
        ->check(given);
    app.add_flag("--virtual-time", o.virtual_time, "run the simulated pager without waiting");
    app.add_option("--sim-fault", o.sim_faults,
                   "simulated fault: nosupply, eeprom-absent, eeprom-wp, decoder-absent, long-cable (edges too slow for --fast)")
        ->check(given);
    app.add_option("--sim-twr", o.sim_twr_ms, "write cycle of the simulated EEPROM in ms (default 5)")
        ->check(CLI::Range(0, 100))
        ->type_name("MS");
    app.add_flag("--fast", o.fast,
                 "write on a faster two-wire bus with acknowledge polling; a write that does not verify is "
                 "repeated at the normal timing (short cables, a known interface)");
    app.add_option("--trace", o.trace, "record every line of the interface in a VCD file")
        ->type_name("FILE")
        ->check(given);
    app.add_option("--slow", o.slow, "make every interface wait N times longer (1..100)")->check(CLI::Range(1, 100));
    auto* show = app.add_option("--show", o.show, "print the configuration a file holds")
                     ->type_name("FILE")
                     ->check(given);
    app.add_flag("--json", o.json, "with --show: print it as JSON")->needs(show);
    app.add_option("--write-file", o.write_file, "write a configuration file to the pager and verify it")
        ->type_name("FILE")
        ->check(given);
    app.add_flag("--autocorrect", o.autocorrect,
                 prof.drop_autocorrect ? "with --write-file or --batch: correct mail drops that fail the check"
                                       : "not available: this program's mail-drop check only refuses");
    app.add_option("--read-file", o.read_file, "read the pager and save what it holds in a file")
        ->type_name("FILE")
        ->check(given);
    app.add_flag("--port-test", o.port_test, "change each interface line in turn and show the inputs");
    // The station's jobs: a batch and the record. refused_options keeps every job one at a time.
    auto* bt = app.add_option("--batch", o.batch,
                              "program pager after pager from FILE, stepping the addresses and saving them back "
                              "into FILE after each verified pager")
                   ->type_name("FILE")
                   ->check(given);
    app.add_option("--count", o.count, "with --batch: stop after N verified pagers (default: until Ctrl-C)")
        ->needs(bt)
        ->check(CLI::Range(1u, 1000000u));
    app.add_flag("--allow-reuse", o.allow_reuse,
                 "with --batch: write private addresses that an earlier write already gave a pager")
        ->needs(bt);
    app.add_option("--sim-pagers", o.sim_pagers, "with --port sim-bench:DIR: the number of blank pagers it offers")
        ->check(CLI::Range(1u, 999u));
    auto* log = app.add_option("--log", o.record.path,
                               "keep the record of transfers in this SQLite file (default: "
                               "$XDG_STATE_HOME/" + std::string(project_name) + "/log.sqlite)")
                    ->type_name("FILE")
                    ->check(given);
    app.add_flag("--no-log", o.record.off, "keep no record of transfers")->excludes(log);
    app.add_option("--log-export", o.log_export, "print the record of transfers as csv or json")
        ->check(CLI::IsMember({"csv", "json"}));
    app.add_option("--log-find", o.log_find, "list every transfer that wrote this address")->check(given);
    add_task_options(app, o.tasks);
    app.footer(help_footer(prof));
    bool list_options = false;
    app.add_flag("--list-options", list_options)->group("");  // hidden: read by the build
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", name.c_str(), printable(e.what()).c_str(),
                     name.c_str());
        return 2;
    }
    if (list_options) {
        print_option_names(app, prof.has_pcf5001_mode);
        return 0;
    }
    if (auto why = refused_options(app, prof)) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", name.c_str(), why->c_str(), name.c_str());
        return 2;
    }
    o.mode_5001 = !o.arguments.empty() && equals_ignoring_case(o.arguments.front(), "5001");
    if (o.autocorrect && o.write_file.empty() && o.batch.empty()) {
        std::fprintf(stderr, "%s: --autocorrect goes with --write-file or --batch\n", name.c_str());
        return 2;
    }
    return o;
}

// What the run wrote besides the pager, closed and checked once the work is over: the port's
// health, the simulated pager's store (kept only after whole transfers, so the file holds the
// image from before a transfer cut short or the one after it, never a mix) and the trace. The
// messages of what failed, each ready to print, one a line; success when all is well.
outcome finish_outputs(const VariantProfile& prof, port_setup& s, bool whole) {
    const std::string name(prof.program);
    std::string problems;
    auto add = [&](const std::string& text) { problems += (problems.empty() ? "" : "\n") + name + ": " + text; };
    if (s.hardware)
        if (auto f = s.hardware->fault()) add(printable(*f));
    if (whole)
        if (outcome saved = s.persist(); !saved) add(printable(saved.error()));
    if (s.trace)
        if (outcome traced = s.trace->finish(); !traced)
            add("the trace " + printable(s.trace_file) + " is incomplete: " + traced.error());
    if (problems.empty()) return {};
    return outcome::failure(problems);
}

// Entries the record could not take, on stderr; true when there were none.
bool report_unrecorded(const VariantProfile& prof, const record_context& record) {
    const std::string text = unrecorded_report(record);
    if (!text.empty()) std::fprintf(stderr, "%s: %s", std::string(prof.program).c_str(), text.c_str());
    return text.empty();
}

// Where every transfer is recorded: the record the options name.
struct record_setup {
    record_context context;
    std::unique_ptr<transfer_record> store;
    explicit record_setup(const options& o) {
        context.port = o.port;
        context.login = login_name();
        store = open_record(o.record, context);
    }
};

// --verify, --write-file, --read-file, --batch and --port-test, without the terminal. They close
// the outputs before their verdict (cli_target::finish), so no "ok" stands above a failure.
int command_line_mode(const VariantProfile& prof, const options& o, port_setup& ports, stop_signals& stops) {
    std::optional<record_setup> record;
    if (!o.port_test) {
        record.emplace(o);
        if (record->context.open_error) {
            // A command-line transfer that cannot be recorded is not started.
            std::fprintf(stderr, "%s: %s (--no-log runs without a record)\n", std::string(prof.program).c_str(),
                         printable(record->context.open_error->message).c_str());
            return o.tasks.verify.empty() ? 1 : 2;
        }
        record->context.file = !o.tasks.verify.empty() ? o.tasks.verify
                               : !o.write_file.empty() ? o.write_file
                               : !o.read_file.empty()  ? o.read_file
                                                       : o.batch;
    }
    bool finished = false;
    auto finish = [&](bool whole) -> outcome {
        if (finished) return {};
        finished = true;
        return finish_outputs(prof, ports, whole);
    };
    cli_target t{prof, *ports.lpt, *ports.clk, &stops, finish, o.fast ? bus_speed::fast : bus_speed::design,
                 record ? &record->context : nullptr};
    int rc = o.tasks.verify.empty() ? 1 : 2;  // should the mode throw
    try {
        rc = !o.tasks.verify.empty() ? verify_mode(t, o.tasks.verify)
             : !o.write_file.empty() ? write_file_mode(t, o.write_file, o.autocorrect)
             : !o.read_file.empty() ? read_file_mode(t, o.read_file)
             : !o.batch.empty()     ? batch_mode(t, {o.batch, o.count, o.allow_reuse}, o.autocorrect, ports.bench.get())
                                    : port_test_mode(t, 1000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), printable(e.what()).c_str());
    }
    // A mode that ended before it reached the pager has not closed them yet.
    if (outcome closed = finish(rc != stopped_code); !closed) {
        std::fprintf(stderr, "%s\n", closed.error().c_str());
        // Under --verify, 1 means "differences": a failed output is an error of the run.
        if (rc != stopped_code) rc = o.tasks.verify.empty() ? 1 : 2;
    }
    if (ports.bench)
        for (const auto& f : ports.bench->unsaved()) {
            std::fprintf(stderr, "%s: could not save %s\n", std::string(prof.program).c_str(), printable(f).c_str());
            if (rc != stopped_code) rc = 1;
        }
    // A result the record could not take is on stderr now; the run says so in its exit code.
    if (record && !report_unrecorded(prof, record->context) && rc != stopped_code)
        rc = o.tasks.verify.empty() ? 1 : 2;
    // A signal after the transfer's last safe point lets its result stand.
    return rc == stopped_code ? 128 + stop_signals::pending() : rc;
}

// The full-screen programmer or the bit editor; the terminal is restored before anything is
// reported. A signal or the terminal's loss ends a transfer at its next safe point; the key wait
// after it ends the run.
int terminal_run(const VariantProfile& prof, const options& o, port_setup& ports, stop_signals& stops) {
    const std::string name(prof.program);
    std::string failure;
    outcome store_saved;
    bool transfer_cut = false;
    // The full screen records F1 and F2 (the decoder bit editor records nothing).
    std::optional<record_setup> record;
    if (!o.mode_5001) record.emplace(o);
    try {
        term_console con;
        {
            programmer p(prof, con, *ports.lpt, *ports.clk);
            p.simulated_pager = ports.sim != nullptr || ports.bench != nullptr;
            if (record) record_every_transfer(p, record->context);
            p.bus.stop = &stops;
            // After each key: a transfer cut short is not kept in the simulated pager's file.
            auto keep = [&] {
                transfer_cut = p.bus.stopped;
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
    } catch (const terminal_signal&) {
        // The stop is pending: the exit code below says which signal it was.
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The terminal is restored by now.
    if (!store_saved) std::fprintf(stderr, "%s: %s\n", name.c_str(), printable(store_saved.error()).c_str());
    const outcome closed = finish_outputs(prof, ports, !transfer_cut);
    if (!closed) std::fprintf(stderr, "%s\n", closed.error().c_str());
    if (record) report_unrecorded(prof, record->context);
    if (const int signo = stop_signals::pending(); signo != 0) {
        std::fprintf(stderr, "%s: interrupted by %s%s\n", name.c_str(), stop_signals::name(signo).c_str(),
                     transfer_cut ? " during a transfer, which was ended with the lines idle" : "");
        return 128 + signo;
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
    const task_options& jobs = o.tasks;
    if (!o.show.empty()) return show_mode(prof, o.show, o.json);
    if (!jobs.diff.empty()) return diff_mode(prof, jobs.diff[0], jobs.diff[1]);
    if (!jobs.export_files.empty()) return export_mode(prof, jobs.export_files[0], jobs.export_files[1]);
    if (!jobs.import_files.empty())
        return import_mode(prof, jobs.import_files[0], jobs.import_files[1], jobs.strict);
    if (!o.log_export.empty()) return log_export_mode(o.record, o.log_export);
    if (!o.log_find.empty()) return log_find_mode(o.record, o.log_find);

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
    if (const outcome made = make_port(o, ports); !made) return usage_problem(made.error());
    if (!o.write_file.empty() || !o.read_file.empty() || o.port_test || !jobs.verify.empty() || !o.batch.empty())
        return command_line_mode(prof, o, ports, stops);
    return terminal_run(prof, o, ports, stops);
}

}  // namespace pgm
