// Inputs the fuzz targets' checks failed on, replayed through the real main loop: each case is
// the fault as the operator would meet it, kept so it cannot come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/harness.h"

namespace pgm::test {
namespace {

constexpr std::uint16_t D = key::down, SP = key::space;

// keys_from_defaults: "an active mail drop of length 00". A length ending in 0 typed over with
// "00" was refused, but the refusal put back the half-typed "00" instead of the old length.
TEST(fuzz_regression, a_refused_zero_length_goes_back_to_the_length_before_the_entry) {
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        SCOPED_TRACE(prof->program);
        running_program prog(*prof);
        prog.type({D, D, D, D});  // the length of drop 0
        prog.type(keys_of("0110"));  // by 01, so the tens digit never overfills mprog's drops
        ASSERT_EQ(std::string(prog.prog().cfg.pubbox[0].length.data()), "10");
        const int beeps = prog.beeps();
        prog.type(keys_of("00"));
        EXPECT_EQ(prog.beeps(), beeps + 1);  // refused
        prog.type({SP});  // the key the refusal waits for
        EXPECT_EQ(std::string(prog.prog().cfg.pubbox[0].length.data()), "10");
        EXPECT_EQ(prog.prog().cfg.pubbox[0].active, 1);
        EXPECT_EQ(prog.text(10, 17, 2), "10");
    }
}

}  // namespace
}  // namespace pgm::test
