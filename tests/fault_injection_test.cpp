// Faults injected in the simulated pager under each deliverable's real main loop: a write the
// pager did not take ends in "fail!" or the supply error, never in an address step, and leaves
// the configuration in memory as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/harness.h"

namespace pgm::test {
namespace {

constexpr std::uint16_t D = key::down, SP = key::space, PD = key::pgdn, PU = key::pgup;

// Every field is bytes, so equal bytes are equal configurations.
static_assert(std::has_unique_object_representations_v<PagerConfig>);
bool same(const PagerConfig& a, const PagerConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }


struct deliverable {
    const VariantProfile& prof;
    std::vector<std::uint16_t> to_incre_1;  // page 2, the write format one step on, page 1
    std::string supply_error;
    bool supply_error_ends;
};

const deliverable deliverables[] = {
    {kaprog_profile, {PD, D, D, D, D, D, D, D, SP, PU}, " No power supply error!", false},
    {mprog_profile, {PD, D, D, D, D, D, D, D, SP, PU}, " Cannot find pager programmer. Please check your connection.", false},
    {kaprog01_profile, {PD, D, D, D, D, D, D, SP, PU}, " No power supply error!", false},
};

// A program on an incrementing write format, so a wrongly taken step would show.
void incrementing(running_program& prog, const deliverable& d) {
    prog.type(d.to_incre_1);
    ASSERT_EQ(prog.prog().cfg.wri_format, 1);
    ASSERT_TRUE(message(prog).starts_with(" [SP] SELECT"));
}

// The stores a fault-free write programs: EEPROM pages and the three arrays.
std::uint32_t changes_of_a_write(const deliverable& d) {
    running_program prog(d.prof);
    prog.type({key::f1});
    return prog.pager().changes;
}

TEST(fault_injection, the_clean_write_steps_the_address) {
    // The control for the cases below: without a fault the same keys do step.
    for (const auto& d : deliverables) {
        SCOPED_TRACE(d.prof.program);
        running_program prog(d.prof);
        incrementing(prog, d);
        const std::string before = prog.prog().cfg.address[0].pn.data();
        prog.type({key::f1});
        EXPECT_TRUE(message(prog).starts_with(" Verifying...ok!"));
        EXPECT_NE(std::string(prog.prog().cfg.address[0].pn.data()), before);
    }
}

TEST(fault_injection, every_fault_fails_the_write_and_changes_nothing) {
    enum class answer { fail, supply_error };
    struct fault_case {
        const char* name;
        sim_faults (*faults)(std::uint32_t write_changes);
        answer expected;
    };
    const fault_case cases[] = {
        {"no supply", [](std::uint32_t) { return sim_faults{.no_supply = true}; }, answer::supply_error},
        {"EEPROM absent", [](std::uint32_t) { return sim_faults{.eeprom_absent = true}; }, answer::fail},
        {"EEPROM write-protected", [](std::uint32_t) { return sim_faults{.eeprom_write_protect = true}; }, answer::fail},
        {"decoder absent", [](std::uint32_t) { return sim_faults{.decoder_absent = true}; }, answer::fail},
        {"EEPROM byte 0 reads back with a bit flipped", [](std::uint32_t) { return sim_faults{.eeprom_flip_byte = 0}; }, answer::fail},
        {"EEPROM byte 200 reads back with a bit flipped", [](std::uint32_t) { return sim_faults{.eeprom_flip_byte = 200}; }, answer::fail},
        {"array 1 reads back with a bit flipped",
         [](std::uint32_t) { return sim_faults{.decoder_flip_array = 0, .decoder_flip_bit = 5}; }, answer::fail},
        {"array 2 reads back with a bit flipped",
         [](std::uint32_t) { return sim_faults{.decoder_flip_array = 1, .decoder_flip_bit = 37}; }, answer::fail},
        {"array 3 reads back with a bit flipped",
         [](std::uint32_t) { return sim_faults{.decoder_flip_array = 2, .decoder_flip_bit = 0}; }, answer::fail},
        {"EEPROM falls silent after 60 acknowledged bytes, mid-image",
         [](std::uint32_t) { return sim_faults{.eeprom_acks = 60}; }, answer::fail},
        {"supply lost half-way through the write",
         [](std::uint32_t n) { return sim_faults{.supply_lost_at_change = n / 2}; }, answer::fail},
        {"supply lost between the write and the read-back",
         [](std::uint32_t n) { return sim_faults{.supply_lost_at_change = n}; }, answer::fail},
    };
    for (const auto& d : deliverables) {
        const std::uint32_t write_changes = changes_of_a_write(d);
        ASSERT_GT(write_changes, 3U);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(d.prof.program) + ": " + c.name);
            running_program prog(d.prof, c.faults(write_changes));
            incrementing(prog, d);
            const PagerConfig before = prog.prog().cfg;
            const std::string shown = prog.text(5, 17, 7);
            prog.type({key::f1});
            if (c.expected == answer::fail)
                EXPECT_TRUE(message(prog).starts_with(" Verifying...fail!")) << message(prog);
            else
                EXPECT_TRUE(message(prog).starts_with(d.supply_error)) << message(prog);
            EXPECT_TRUE(same(prog.prog().cfg, before));
            EXPECT_EQ(prog.text(5, 17, 7), shown);  // no step on the screen either
            // A misbehaving pager is no excuse for breaking the chips' timing.
            EXPECT_TRUE(prog.pager().violations.empty()) << prog.pager().violations.front();
            prog.type({SP});
            const bool ends = c.expected == answer::supply_error && d.supply_error_ends;
            EXPECT_EQ(prog.ended(), ends);
            if (!ends) {
                EXPECT_TRUE(message(prog).starts_with(" [SP] SELECT"));
                EXPECT_TRUE(same(prog.prog().cfg, before));
            }
        }
    }
}

TEST(fault_injection, the_bit_editor_fails_a_write_the_decoder_did_not_take) {
    struct editor_case {
        const char* name;
        sim_faults faults;
    };
    const editor_case cases[] = {
        {"array 1 bit 0 flips", {.decoder_flip_array = 0, .decoder_flip_bit = 0}},
        {"array 2 bit 20 flips", {.decoder_flip_array = 1, .decoder_flip_bit = 20}},
        {"array 3 bit 37 flips", {.decoder_flip_array = 2, .decoder_flip_bit = 37}},
        {"supply lost after the third array", {.supply_lost_at_change = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program ed(kaprog01_profile, c.faults, running_program::entry::decoder_bit_editor);
        ed.type({key::of_char('1'), key::f1});  // a 1 in array 1, so a silent decoder differs
        EXPECT_EQ(ed.text(16, 14, 17), "Verifying...fail!");
        EXPECT_TRUE(ed.pager().violations.empty());
    }
}

}  // namespace
}  // namespace pgm::test
