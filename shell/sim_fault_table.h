// The faults --sim-fault gives the simulated pager, one row each: its name, its note in --help and
// what it does to the pager. The option's help, its refusals and the simulated ports read this.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/outcome.h"
#include "sim/sim_bench.h"
#include "sim/sim_pager.h"

namespace pgm {

struct sim_fault_name {
    std::string_view name;  // "eeprom-wp"
    std::string_view help;  // shown after the name in --help, when there is something to add
    void (*apply)(sim_faults& f);
};

std::span<const sim_fault_name> sim_fault_names();

// "simulated fault: nosupply, ...": the help of --sim-fault.
std::string sim_fault_help();

// Every name into `f`; the first name that is no fault is refused.
outcome apply_sim_faults(const std::vector<std::string>& names, sim_faults& f);

// For a bench: a plain name applies to every pager, NAME@N to the n-th only (counted from 1).
outcome apply_bench_faults(const std::vector<std::string>& names, sim_bench_options& b);

}  // namespace pgm
