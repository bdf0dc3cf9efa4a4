// The port a run talks to, set up from the port options: the port itself with its clock, the
// simulated pager's store, the trace and the slowed clock, all alive for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/batch.h"
#include "model/outcome.h"
#include "os/clock.h"
#include "os/real_clock.h"
#include "port/hardware_port.h"
#include "port/port.h"
#include "port/vcd_trace.h"
#include "profiles/variant_profile.h"
#include "sim/sim_bench.h"
#include "sim/sim_pager.h"
#include "sim/sim_store.h"

namespace pgm {

// The values of the options that choose and shape the port.
struct port_options {
    std::string port = "sim";
    bool virtual_time = false;
    std::vector<std::string> sim_faults;
    std::optional<unsigned> sim_twr_ms;
    unsigned sim_pagers = 0;
    std::string trace;
    unsigned slow = 1;
};

// Every wait `factor` times over: waits only ever get longer. Each wait of the inner clock is one
// of this clock too, so its listeners are told of each.
class slow_clock final : public clock, private wait_listener {
public:
    slow_clock(clock& inner, unsigned factor) : inner_(inner), factor_(factor) { (void)inner_.add_wait_listener(*this); }
    ~slow_clock() { inner_.remove_wait_listener(*this); }
    slow_clock(const slow_clock&) = delete;
    slow_clock& operator=(const slow_clock&) = delete;
    void wait_counts(std::uint16_t counts) override {
        for (unsigned i = 0; i < factor_; ++i) inner_.wait_counts(counts);
    }
    std::uint64_t now_ns() override { return inner_.now_ns(); }

private:
    void waiting(std::uint16_t counts) override { tell_listeners(counts); }

    clock& inner_;
    unsigned factor_;
};

// On the virtual clock nothing but the program moves a simulated interface, so a batch's wait for
// a supply that it will never change to ends, with why, instead of turning the clock for ever.
class simulated_outlook final : public supply_outlook {
public:
    // `bench` is nullptr for the single simulated pager, which `port` (the --port value) names.
    simulated_outlook(const sim_bench* bench, std::string port) : bench_(bench), port_(std::move(port)) {}
    std::string never(bool present) override;

private:
    const sim_bench* bench_;
    std::string port_;
};

// A real port that has failed (an adapter unplugged) changes its supply line no more: a batch's
// wait for a pager to go in or out ends with the port's fault instead of lasting for ever.
class hardware_outlook final : public supply_outlook {
public:
    explicit hardware_outlook(const hardware_port& h) : port_(h) {}
    std::string never(bool) override { return port_.fault().value_or(std::string()); }

private:
    const hardware_port& port_;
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
    std::optional<simulated_outlook> outlook;  // on the virtual clock only
    std::optional<hardware_outlook> hardware_watch;  // on a real port

    supply_outlook* batch_outlook() {
        if (outlook) return &*outlook;
        return hardware_watch ? &*hardware_watch : nullptr;
    }

    // The simulated pager's stores go back to its file after every transfer that changed them.
    outcome persist() {
        if (!sim || sim_file.empty() || sim->changes == saved_changes) return {};
        saved_changes = sim->changes;
        return save_sim_stores(sim_file, *sim);
    }
};

// Opens the port the options name (its row of the port table), its clock, the trace and the
// slowed clock. The failure is a message for after the program's name.
outcome make_port(const port_options& o, port_setup& s);

// What the run wrote besides the pager, closed and checked once the work is over: the port's
// health, the simulated pager's store (kept only after whole transfers, so the file holds the
// image from before a transfer cut short or the one after it, never a mix) and the trace. The
// messages of what failed, each ready to print, one a line; success when all is well.
outcome finish_outputs(const VariantProfile& prof, port_setup& s, bool whole);

}  // namespace pgm
