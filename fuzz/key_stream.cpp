// A key run: startup, then one g28eedi_key (or p5001eedi_key) per fuzzed key, with the screen,
// the bus and (from the defaults) the mail-drop invariants checked after every key.
#include "fuzz/key_stream.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "state/programmer.h"
#include "fuzz/fuzz_support.h"
#include "model/config_file_layout.h"
#include "pcf5001mode/p5001eed.h"
#include "term/keys.h"
#include "profiles/kaprog01.h"
#include "shell/g28eedi.h"

namespace pgm::fuzz {

namespace {

// A relative name, so the file lands in the current directory, which the file target has already
// switched to its scratch folder.
constexpr const char* start_file = "start.cfg";

void check_bus(const sim_pager& pager, const programmer& p) {
    if (pager.violations.empty()) return;
    std::fprintf(stderr, "bus: %s\n", pager.violations.front().c_str());
    fail("the simulated pager saw a timing or protocol violation", p);
}

void put_file(std::span<const std::uint8_t> file, sim_pager& pager) {
    std::FILE* f = std::fopen(start_file, "wb");
    if (f == nullptr) {
        std::perror(start_file);
        std::abort();
    }
    std::fwrite(file.data(), 1, file.size(), f);
    // Closing flushes the buffered bytes, so the whole file is there when F4 later opens it by
    // name.
    std::fclose(f);
    // The same bytes in the pager's stores, so F2 reads them too; the targets always pass a full
    // configuration.
    auto& arrays = pager.decoder_arrays;
    if (!config_file_stores(file, {pager.eeprom, arrays[0], arrays[1], arrays[2]})) {
        std::fputs("a fuzz run's file is shorter than a configuration\n", stderr);
        std::abort();
    }
    // A decoder cell keeps only bit 0 of its file byte: 0x31 becomes 1 and 0x30 becomes 0.
    for (auto& a : arrays)
        for (auto& bit : a) bit &= 1;
}

}  // namespace

// For example, 0x17 gives which = 3 (kaprog01 in its bit editor) with no_supply and
// eeprom_write_protect set. The run keeps only views of keys and file, so the caller's buffers
// must outlive it.
key_run run_of(std::uint8_t first, std::span<const std::uint8_t> keys, std::span<const std::uint8_t> file) {
    const std::uint8_t which = first & 3;
    key_run r{.prof = which == 3 ? kaprog01_profile : profile_of(which)};
    r.bit_editor = which == 3;
    r.faults = {.no_supply = (first & 0x04) != 0,
                .eeprom_absent = (first & 0x08) != 0,
                .eeprom_write_protect = (first & 0x10) != 0,
                .decoder_absent = (first & 0x20) != 0};
    r.key_bytes = keys;
    r.file = file;
    return r;
}

void run_keys(const key_run& r) {
    virtual_clock clk;
    sim_pager pager(clk, r.faults);
    if (!r.file.empty()) put_file(r.file, pager);
    fuzz_console con(keys_of(r.key_bytes));
    programmer p(r.prof, con, pager, clk);
    p.simulated_pager = true;
    con.watch(p);
    // wait_key throws from whatever depth asks for a key, including prompts inside a key handler,
    // so running out of input unwinds to here and ends the run normally.
    try {
        if (r.bit_editor) {
            p5001eedi_startup(p);
            for (bool ended = false; !ended;) {
                ended = p5001eedi_key(p, con.wait_key());
                check_screen(p, "after a key");
                check_bus(pager, p);
            }
            return;
        }
        g28eedi_startup(p);
        check_screen(p, "after the start");
        if (!r.file.empty()) {
            // Loaded as the operator would: F4, the name, Enter.
            g28eedi_key(p, key::f4);
            for (char c : std::string_view(start_file)) g28eedi_key(p, key::of_char(c));
            g28eedi_key(p, key::enter);
            check_screen(p, "after the load");
        }
        drop_invariants drops;
        for (bool ended = false; !ended;) {
            // A copy, taken before the key is handled, because the handler changes p.st in place.
            const EditorState before = p.st;
            const std::uint16_t k = con.wait_key();
            ended = g28eedi_key(p, k);
            check_screen(p, "after a key");
            check_bus(pager, p);
            // Asked after the key has run, so the F2 or F4 that brings the data in is itself
            // exempt. The file test is separate because the scripted F4 above bypasses the
            // console.
            if (r.check_drops && r.file.empty() && !con.outside_data()) drops.after_key(p, before);
        }
        // Reached only when the program ends itself; exhausted input skips the shutdown.
        g28eedi_shutdown(p);
    } catch (const input_exhausted&) {
    }
}

}  // namespace pgm::fuzz
