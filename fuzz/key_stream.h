// The key-stream runs shared by the two key fuzz targets: a deliverable's main loop (or the
// decoder bit editor) on a simulated pager and virtual time, one fuzzed key after another.
#pragma once

#include <cstdint>
#include <span>

#include "sim/sim_pager.h"
#include "profiles/variant_profile.h"

namespace pgm::fuzz {

struct key_run {
    const VariantProfile& prof;
    bool bit_editor = false;        // kaprog01's decoder bit editor instead of the pages
    sim_faults faults;
    std::span<const std::uint8_t> file;  // loaded with F4 first, and in the pager's stores; empty: none
    std::span<const std::uint8_t> key_bytes;
    bool check_drops = false;       // the editors' invariants, until outside data arrives
};

// Runs until the keys run out or the program ends; aborts on a failed check.
void run_keys(const key_run& r);

// The first byte of a key input: bits 0-1 the deliverable (3: the bit editor), bits 2-5 faults.
key_run run_of(std::uint8_t first, std::span<const std::uint8_t> keys, std::span<const std::uint8_t> file);

}  // namespace pgm::fuzz
