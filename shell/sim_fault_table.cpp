// A fault name is looked up here only, so the help, the refusal and the faults agree.
#include "shell/sim_fault_table.h"

#include "text/printable.h"
#include "shell/word_list.h"

namespace pgm {

namespace {

// Turns fault names from the command line into settings of the simulated pagers. Each row pairs a
// name with a function that sets one field of sim_faults, so several names add up in the same
// struct. One entry point fills the faults of a single pager, the other a bench's common faults
// and its per-pager map. Both stop at the first refusal, and what earlier names set stays set.
const sim_fault_name faults[] = {
    {"nosupply", "", [](sim_faults& f) { f.no_supply = true; }},
    {"eeprom-absent", "", [](sim_faults& f) { f.eeprom_absent = true; }},
    {"eeprom-wp", "", [](sim_faults& f) { f.eeprom_write_protect = true; }},
    {"decoder-absent", "", [](sim_faults& f) { f.decoder_absent = true; }},
    {"long-cable", "edges too slow for --fast", [](sim_faults& f) { f.eeprom_timing.edge_ns = 3000; }},
};

std::vector<std::string_view> fault_names() {
    std::vector<std::string_view> names;
    for (const auto& f : faults) names.push_back(f.name);
    return names;
}

// One name into `f`.
outcome apply_fault(const std::string& name, sim_faults& f) {
    // The match is exact, case included; `f` is untouched when no row has the name.
    for (const auto& row : faults)
        if (row.name == name) {
            row.apply(f);
            return {};
        }
    return outcome::failure("unknown simulated fault " + printable(name) + " (" + word_list(fault_names(), ", ") + ")");
}

}  // namespace

std::span<const sim_fault_name> sim_fault_names() { return faults; }

std::string sim_fault_help() {
    std::string text = "simulated fault: ";
    for (const auto& f : faults) {
        // Comparing addresses finds the first row, so `f` must stay a reference.
        if (&f != faults) text += ", ";
        text += std::string(f.name) + (f.help.empty() ? "" : " (" + std::string(f.help) + ")");
    }
    return text;
}

outcome apply_sim_faults(const std::vector<std::string>& names, sim_faults& f) {
    for (const auto& name : names) {
        // long-cable@2 gets this explanation; an unknown name with @2 falls through and is refused
        // below as unknown.
        if (const auto at = name.find('@'); at != std::string::npos && apply_fault(name.substr(0, at), f))
            return outcome::failure("--sim-fault " + printable(name) +
                                    ": a fault of one pager (@N) is for --port sim-bench:DIR, which offers several; "
                                    "here there is one pager: leave out @" + printable(name.substr(at + 1)));
        if (outcome applied = apply_fault(name, f); !applied) return applied;
    }
    return {};
}

outcome apply_bench_faults(const std::vector<std::string>& names, sim_bench_options& b) {
    // Plain names go first, whatever their order: `every` must be complete before it is copied for
    // a numbered pager. With "eeprom-wp@3" then "nosupply", pager 3 has both.
    for (const auto& name : names)
        if (name.find('@') == std::string::npos)
            if (outcome applied = apply_fault(name, b.every); !applied) return applied;
    for (const auto& name : names) {
        const auto at = name.find('@');
        if (at == std::string::npos) continue;
        const std::string number = name.substr(at + 1);
        // At most six digits, checked first, so std::stoul cannot throw and the cast loses
        // nothing.
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(number) == 0)
            return outcome::failure("--sim-fault " + printable(name) +
                                    ": the pager is counted from 1 (eeprom-wp@3 for the third)");
        // A pager with faults of its own has the faults of every pager too.
        auto it = b.by_pager.try_emplace(static_cast<unsigned>(std::stoul(number)), b.every).first;
        if (outcome applied = apply_fault(name.substr(0, at), it->second); !applied) return applied;
    }
    return {};
}

}  // namespace pgm
