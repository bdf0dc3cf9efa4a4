// Arguments, the terminal and the port are set up here; everything else runs in g28eedi. The
// terminal is restored on every way out before anything is reported on stderr.
#include "shell/run.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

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
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hardware_port.h"
#include "platform/real_clock.h"
#include "platform/sim_pager.h"
#include "platform/term_console.h"
#include "platform/vcd_trace.h"
#include "pcf5001mode/p5001eed.h"
#include "shell/cli_modes.h"
#include "shell/g28eedi.h"
#include "shell/show.h"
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
    std::string show, write_file, read_file;
    bool json = false, autocorrect = false, port_test = false;
    bool mode_5001 = false;  // the first argument is "5001", in any case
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
    std::unique_ptr<hardware_port> hardware;
    std::unique_ptr<vcd_trace> trace;
    std::string sim_file;
    std::uint32_t saved_changes = 0;
    port* lpt = nullptr;

    // The simulated pager's stores go back to its file after every transfer that changed them.
    outcome persist() {
        if (!sim || sim_file.empty() || sim->changes == saved_changes) return {};
        saved_changes = sim->changes;
        return save_sim_stores(sim_file, *sim);
    }
};

outcome make_port(const options& o, port_setup& s) {
    bool simulated = o.port == "sim" || o.port.starts_with("sim:");
    if (!simulated) {
        if (o.virtual_time) return outcome::failure("--virtual-time is for the simulated pager only");
        if (!o.sim_faults.empty()) return outcome::failure("--sim-fault is for the simulated pager only");
        std::string error;
        s.hardware = open_hardware_port(o.port, error);
        if (!s.hardware) return outcome::failure(error);
        s.clk = &s.real_time.emplace();
        s.lpt = &s.hardware->lines();
        if (!o.trace.empty()) {
            s.trace = std::make_unique<vcd_trace>(o.trace, *s.lpt, *s.clk, nullptr);
            s.lpt = s.trace.get();
        }
        if (o.slow > 1) s.clk = &s.slowed.emplace(*s.clk, o.slow);
        return {};
    }
    if (o.virtual_time)
        s.clk = &s.virtual_time.emplace();
    else
        s.clk = &s.real_time.emplace();
    sim_faults f;
    for (const auto& name : o.sim_faults) {
        if (name == "nosupply") f.no_supply = true;
        else if (name == "eeprom-absent") f.eeprom_absent = true;
        else if (name == "eeprom-wp") f.eeprom_write_protect = true;
        else if (name == "decoder-absent") f.decoder_absent = true;
        else return outcome::failure("unknown simulated fault " + name + " (nosupply, eeprom-absent, eeprom-wp, decoder-absent)");
    }
    s.sim = std::make_unique<sim_pager>(*s.clk, f);
    if (o.port.starts_with("sim:")) {
        s.sim_file = o.port.substr(4);
        if (s.sim_file.empty()) return outcome::failure("--port sim:FILE needs a file name");
        if (path_exists(s.sim_file))
            if (outcome loaded = load_sim_stores(s.sim_file, *s.sim); !loaded) return loaded;
        s.saved_changes = s.sim->changes;
    }
    s.lpt = s.sim.get();
    if (!o.trace.empty()) {
        s.trace = std::make_unique<vcd_trace>(o.trace, *s.sim, *s.clk, s.sim.get());
        s.lpt = s.trace.get();
    }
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
    app.add_option("mode", o.arguments,
                   prof.has_pcf5001_mode ? "5001: the decoder bit editor" : "5001: end at once (kept for old scripts)");
    app.add_option("--port", o.port, "sim (default), or sim:FILE to keep the simulated pager in FILE")
        ->capture_default_str()
        ->type_name("PORT");
    app.add_flag("--virtual-time", o.virtual_time, "run the simulated pager without waiting");
    app.add_option("--sim-fault", o.sim_faults, "simulated fault: nosupply, eeprom-absent, eeprom-wp, decoder-absent");
    app.add_option("--trace", o.trace, "record every line of the interface in a VCD file")->type_name("FILE");
    app.add_option("--slow", o.slow, "make every interface wait N times longer (1..100)")->check(CLI::Range(1, 100));
    auto* show = app.add_option("--show", o.show, "print the configuration a file holds")->type_name("FILE");
    app.add_flag("--json", o.json, "with --show: print it as JSON")->needs(show);
    auto* wf = app.add_option("--write-file", o.write_file, "write a configuration file to the pager and verify it")
                   ->type_name("FILE");
    app.add_flag("--autocorrect", o.autocorrect, "with --write-file: correct mail drops that fail the check")->needs(wf);
    auto* rf = app.add_option("--read-file", o.read_file, "read the pager and save what it holds in a file")
                   ->type_name("FILE");
    auto* pt = app.add_flag("--port-test", o.port_test, "change each interface line in turn and show the inputs");
    show->excludes(wf)->excludes(rf)->excludes(pt);
    wf->excludes(rf)->excludes(pt);
    rf->excludes(pt);
    bool list_options = false;
    app.add_flag("--list-options", list_options)->group("");  // hidden: read by the build
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", name.c_str(), e.what(), name.c_str());
        return 2;
    }
    if (list_options) {
        print_option_names(app, prof.has_pcf5001_mode);
        return 0;
    }
    o.mode_5001 = !o.arguments.empty() && equals_ignoring_case(o.arguments.front(), "5001");
    return o;
}

// --show: the file's configuration on stdout.
int show_mode(const VariantProfile& prof, const options& o) {
    auto cfg = decode_config_file(prof, o.show);
    if (!cfg) {
        std::fprintf(stderr, "%s: load file error!\n", o.show.c_str());
        return 1;
    }
    std::fputs((o.json ? show_json(prof, *cfg) : show_text(prof, *cfg)).c_str(), stdout);
    return 0;
}

// A port fault the hardware reported during the run, on stderr; true when there was one.
bool report_port_fault(const VariantProfile& prof, const port_setup& ports) {
    if (!ports.hardware) return false;
    auto f = ports.hardware->fault();
    if (f) std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), f->c_str());
    return f.has_value();
}

// The stores could not be written back: said on stderr once the terminal is restored.
void report_store(const VariantProfile& prof, const outcome& saved) {
    if (!saved) std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), saved.error().c_str());
}

// --write-file, --read-file and --port-test, without the terminal.
int command_line_mode(const VariantProfile& prof, const options& o, port_setup& ports) {
    cli_target t{prof, *ports.lpt, *ports.clk};
    int rc = !o.write_file.empty() ? write_file_mode(t, o.write_file, o.autocorrect)
             : !o.read_file.empty() ? read_file_mode(t, o.read_file)
                                    : port_test_mode(t, 1000);
    const outcome saved = ports.persist();
    report_store(prof, saved);
    if (!saved) rc = 1;
    return report_port_fault(prof, ports) ? 1 : rc;
}

// The full-screen programmer or the bit editor; the terminal is restored before anything is
// reported.
int terminal_run(const VariantProfile& prof, const options& o, port_setup& ports) {
    int signal_number = 0;
    std::string failure;
    outcome store_saved;
    auto keep = [&] {
        outcome now = ports.persist();
        if (store_saved && !now) store_saved = std::move(now);
    };
    try {
        term_console con;
        {
            programmer p(prof, con, *ports.lpt, *ports.clk);
            p.simulated_pager = ports.sim != nullptr;
            if (o.mode_5001)
                p5001eedi(p, keep);
            else
                g28eedi(p, keep);
        }
        con.screen().clear();
    } catch (const terminal_signal& s) {
        signal_number = s.signo;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    keep();
    report_store(prof, store_saved);
    report_port_fault(prof, ports);
    if (signal_number != 0) return 128 + signal_number;
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), failure.c_str());
        return 1;
    }
    return 0;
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
    if (!o.show.empty()) return show_mode(prof, o);

    port_setup ports;
    if (const outcome made = make_port(o, ports); !made) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), made.error().c_str());
        return 2;
    }
    if (!o.write_file.empty() || !o.read_file.empty() || o.port_test) return command_line_mode(prof, o, ports);
    return terminal_run(prof, o, ports);
}

}  // namespace pgm
