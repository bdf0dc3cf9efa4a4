// The rows of the simulated pager open it here, with its faults and its store; the rows of real
// ports hand the value to their backend in port/.
#include "shell/port_table.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "os/files.h"
#include "text/printable.h"
#include "port/direct_io_port.h"
#include "port/ftdi_port.h"
#include "port/ieee1284_port.h"
#include "shell/sim_fault_table.h"
#include "shell/word_list.h"

namespace pgm {

namespace {

// The simulated pager waits this long for another process to finish with its store.
constexpr std::chrono::milliseconds store_patience{1500};

// What a value such as "sim:pager.bin" names after its prefix.
std::string after_colon(const std::string& value) { return value.substr(value.find(':') + 1); }

outcome open_sim(const port_form&, const port_options& o, port_setup& s) {
    sim_faults f;
    if (outcome applied = apply_sim_faults(o.sim_faults, f); !applied) return applied;
    if (o.sim_twr_ms) f.eeprom_timing.write_cycle_ns = std::uint64_t{*o.sim_twr_ms} * 1'000'000;
    s.sim = std::make_unique<sim_pager>(*s.clk, f);
    s.lpt = s.sim.get();
    return {};
}

outcome open_sim_file(const port_form& row, const port_options& o, port_setup& s) {
    if (outcome made = open_sim(row, o, s); !made) return made;
    s.sim_file = after_colon(o.port);
    if (s.sim_file.empty()) return outcome::failure("--port " + std::string(row.form) + " needs a file name");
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
    return {};
}

outcome open_bench(const port_form& row, const port_options& o, port_setup& s) {
    sim_bench_options b;
    b.folder = after_colon(o.port);
    const std::string form(row.form);
    if (b.folder.empty()) return outcome::failure("--port " + form + " needs a folder");
    if (o.sim_pagers == 0) return outcome::failure("--port " + form + " needs --sim-pagers N (the pagers the bench offers)");
    b.pagers = o.sim_pagers;
    if (o.sim_twr_ms) b.every.eeprom_timing.write_cycle_ns = std::uint64_t{*o.sim_twr_ms} * 1'000'000;
    if (outcome applied = apply_bench_faults(o.sim_faults, b); !applied) return applied;
    opened_bench opened = open_sim_bench(*s.clk, std::move(b));
    if (!opened.result) return outcome::failure(printable(opened.result.error()));
    s.bench = std::move(opened.bench);
    s.lpt = s.bench.get();
    return {};
}

// A real port, opened by its backend, is held for the run and keeps the real time.
template <class Port>
outcome hold(port_setup& s, opened<Port> p) {
    if (!p) return outcome::failure(printable(p.result.error()));
    s.hardware = std::move(p.port);
    // A port that times its own waits is the clock; the others keep the real time.
    s.clk = s.hardware->own_clock();
    if (s.clk == nullptr) s.clk = &s.real_time.emplace();
    s.lpt = &s.hardware->lines();
    return {};
}

outcome open_ppdev(const port_form&, const port_options& o, port_setup& s) { return hold(s, open_ieee1284_port(o.port)); }

outcome open_direct_io(const port_form&, const port_options& o, port_setup& s) {
    return hold(s, open_direct_io_port(*port_address(o.port)));
}

outcome open_ftdi(const port_form&, const port_options& o, port_setup& s) {
    std::optional<std::string> serial;
    if (o.port != "ftdi") serial = after_colon(o.port);
    if (serial && serial->empty()) return outcome::failure("--port ftdi: needs the adapter's serial number (--list-ports shows it)");
    return hold(s, open_ftdi_port(serial));
}

const port_form forms[] = {
    {.form = "sim",
     .help = "the simulated pager, blank at start (the default)",
     .listed = "sim (default)",
     .simulated = true,
     .names = [](std::string_view v) { return v == "sim"; },
     .open = open_sim},
    {.form = "sim:FILE",
     .help = "the simulated pager, its memory kept in FILE between runs",
     .simulated = true,
     .names = [](std::string_view v) { return v.starts_with("sim:"); },
     .open = open_sim_file},
    {.form = "sim-bench:DIR",
     .help = "a simulated bench for --batch: --sim-pagers N blank pagers, one after\n"
             "the other, each kept as DIR/pager-NNN.bin",
     .simulated = true,
     .offers_pagers = true,
     .names = [](std::string_view v) { return v.starts_with("sim-bench:"); },
     .open = open_bench},
    {.form = "parportN",
     .help = "parallel port N through the kernel's ppdev driver (group lp)",
     .names = [](std::string_view v) { return numbered_name(v, "parport"); },
     .open = open_ppdev},
    {.form = "/dev/parportN",
     .help = "the same port by its device name",
     .names = [](std::string_view v) { return numbered_name(v, "/dev/parport"); },
     .open = open_ppdev},
    // A USB printer adapter, named only so that its backend can say why it cannot drive the lines.
    {.form = "/dev/usb/lpN", .names = [](std::string_view v) { return numbered_name(v, "/dev/usb/lp"); }, .open = open_ppdev},
    {.form = "ftdi",
     .help = "the FT232H USB adapter (the only one plugged in), wired to the DB-25",
     .names = [](std::string_view v) { return v == "ftdi"; },
     .open = open_ftdi},
    {.form = "ftdi:SERIAL",
     .help = "the FT232H USB adapter with that serial number (see --list-ports)",
     .names = [](std::string_view v) { return v.starts_with("ftdi:"); },
     .open = open_ftdi},
    {.form = "0x378",
     .help = "the port's registers at that address, by direct I/O (root only)",
     .listed = "an address such as 0x378",
     .refused = "a port address such as 0x378",
     .names = [](std::string_view v) { return port_address(v).has_value(); },
     .open = open_direct_io},
};

// The forms --help shows, each as `name` gives it.
std::vector<std::string_view> shown_forms(bool real_only, std::string_view port_form::*name) {
    std::vector<std::string_view> names;
    for (const port_form& f : forms)
        if (!f.help.empty() && !(real_only && f.simulated)) names.push_back((f.*name).empty() ? f.form : f.*name);
    return names;
}

}  // namespace

std::span<const port_form> port_forms() { return forms; }

const port_form* find_port_form(std::string_view value) {
    for (const port_form& f : forms)
        if (f.names(value)) return &f;
    return nullptr;
}

const port_form& pager_bench_form() {
    for (const port_form& f : forms)
        if (f.offers_pagers) return f;
    return forms[0];  // not reached: the table has a bench
}

std::string port_option_help() { return word_list(shown_forms(false, &port_form::listed), " or "); }

std::string port_forms_help() {
    constexpr std::size_t help_column = 17;  // every help line starts here, below the one before
    std::string text;
    for (const port_form& f : forms) {
        if (f.help.empty()) continue;
        std::string line = "  " + std::string(f.form);
        line.resize(std::max(line.size() + 2, help_column), ' ');
        std::string_view help = f.help;
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1))
            line += std::string(help.substr(0, end)) + "\n" + std::string(help_column, ' ');
        text += line + std::string(help) + "\n";
    }
    return text;
}

std::string unknown_port(std::string_view value) {
    return "unknown port " + std::string(value) + ": use " + word_list(shown_forms(false, &port_form::refused), " or ");
}

}  // namespace pgm
