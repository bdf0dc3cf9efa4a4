// The port options checked against the port's row, then the row opens the port; the trace goes
// between the programmer and whatever the row opened.
#include "shell/port_setup.h"

#include "text/printable.h"
#include "shell/port_table.h"

namespace pgm {

namespace {

// Options that shape the simulated pager, refused with a real port.
outcome refuse_sim_options(const port_options& o) {
    if (o.virtual_time) return outcome::failure("--virtual-time is for the simulated pager only");
    if (!o.sim_faults.empty()) return outcome::failure("--sim-fault is for the simulated pager only");
    if (o.sim_twr_ms) return outcome::failure("--sim-twr is for the simulated pager only");
    return {};
}

// Opens the port the options name and its clock; make_port adds the trace and the slowed clock.
outcome choose_port(const port_options& o, port_setup& s) {
    const port_form* form = find_port_form(o.port);
    if (o.sim_pagers != 0 && (form == nullptr || !form->offers_pagers))
        return outcome::failure("--sim-pagers is for --port " + std::string(pager_bench_form().form));
    if (form == nullptr || !form->simulated) {
        if (outcome refused = refuse_sim_options(o); !refused) return refused;
        if (form == nullptr) return outcome::failure(printable(unknown_port(o.port)));
    } else if (o.virtual_time) {
        s.clk = &s.virtual_time.emplace();
    } else {
        s.clk = &s.real_time.emplace();
    }
    return form->open(*form, o, s);
}

// The trace goes between the programmer and the port; its file is created at once, so a trace
// that cannot be written stops the run before any transfer.
outcome start_trace(const port_options& o, port_setup& s, bus_probe* probe) {
    if (o.trace.empty()) return {};
    s.trace_file = o.trace;
    s.trace = std::make_unique<vcd_trace>(o.trace, *s.lpt, *s.clk, probe, s.stops);
    if (!s.trace->ok()) return outcome::failure("cannot write the trace " + printable(o.trace) + ": " + s.trace->error());
    s.lpt = s.trace.get();
    return {};
}

}  // namespace

std::string simulated_outlook::never(bool present) {
    if (bench_ != nullptr) {
        // An empty interface gets its next pager (or the bench says it has none left).
        if (!bench_->holds_until_transfer()) return {};
        const std::string n = std::to_string(bench_->offered());
        return present ? "the simulated bench's pager " + n + " has no supply and never will (--sim-fault nosupply@" + n + ")"
                       : "the simulated bench takes its pager " + n + " out only after a transfer on it";
    }
    return present ? "the simulated pager has no supply and never will (--sim-fault nosupply)"
                   : "the simulated pager is never taken out: a batch on --port " + printable(port_) + " needs --port " +
                         std::string(pager_bench_form().form);
}

outcome make_port(const port_options& o, port_setup& s) {
    if (outcome chosen = choose_port(o, s); !chosen) return chosen;
    // --virtual-time goes with the simulated ports only.
    if (o.virtual_time) s.outlook.emplace(s.bench.get(), o.port);
    if (s.hardware) s.hardware_watch.emplace(*s.hardware);
    // Only the single simulated pager offers the trace a probe (s.sim is empty otherwise).
    if (outcome traced = start_trace(o, s, s.sim.get()); !traced) return traced;
    if (o.slow > 1) s.clk = &s.slowed.emplace(*s.clk, o.slow);
    return {};
}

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

}  // namespace pgm
