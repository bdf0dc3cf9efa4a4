// The simulated pager as a device: what its EEPROM and decoder do with the edges they are given,
// beyond what the driver itself sends — page roll-over, address wrap, a start with no stop, the
// reset line, the write cycle, and the frame rules the decoder holds a programmer to.
#include <gtest/gtest.h>

#include <functional>

#include "model/pager_config.h"
#include "bus/at24c01.h"
#include "bus/lines.h"
#include "bus/pcf5001.h"
#include "tests/iface_bench.h"

namespace pgm::test {
namespace {

// Sends data bytes after dummy_wr has set the address, with an acknowledge clock after each. It
// makes no stop, so the caller decides the bytes' fate: e2stop has them programmed, a repeated
// start drops them.
void send_bytes(iface_ctx& ctx, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        wr_8bits(ctx, b);
        ack_in(ctx);
    }
}

// ---- EEPROM ---------------------------------------------------------------------------------

TEST(sim_eeprom, a_page_write_rolls_over_inside_its_page) {
    bench b(variants[0]);
    ini_pin(b.ctx);
    dummy_wr(b.ctx, 0, 0x16);  // two bytes before the end of page 0x10..0x17
    send_bytes(b.ctx, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9});
    e2stop(b.ctx);
    std::array<std::uint8_t, 256> expect;
    expect.fill(0xFF);
    // The address counter runs 0x16, 0x17, then back to 0x10: 0xB0 and 0xB1 land in 0x16 and 0x17,
    // 0xB2..0xB7 fill 0x10..0x15, and 0xB8 and 0xB9 replace the first two. The page therefore ends
    // up holding the last eight bytes in order.
    const std::uint8_t page[8] = {0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9};
    for (int i = 0; i < 8; ++i) expect[0x10 + i] = page[i];
    EXPECT_EQ(b.pager.eeprom, expect) << "ten bytes from 0x16: the last two overwrite 0x16, 0x17";
    // The count goes up once for the whole page write, not once a byte.
    EXPECT_EQ(b.pager.changes, 1u);
}

TEST(sim_eeprom, a_sequential_read_wraps_from_255_to_0) {
    bench b(variants[0]);
    // Each cell holds its own address, so every byte read back tells which address the chip was
    // at.
    for (int i = 0; i < 256; ++i) b.pager.eeprom[i] = static_cast<std::uint8_t>(i);
    ini_pin(b.ctx);
    dummy_wr(b.ctx, 0, 0xFC);
    dadr_rd(b.ctx, 0);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 8; ++i) {
        got.push_back(rd_8bits(b.ctx));
        ack_out(b.ctx);
    }
    e2stop(b.ctx);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0xFC, 0xFD, 0xFE, 0xFF, 0x00, 0x01, 0x02, 0x03}));
}

TEST(sim_eeprom, bytes_followed_by_a_repeated_start_instead_of_a_stop_are_not_programmed) {
    bench b(variants[0]);
    ini_pin(b.ctx);
    dummy_wr(b.ctx, 0, 0x20);
    send_bytes(b.ctx, {0x11, 0x22});
    // This makes a new start with the two bytes still waiting for their stop, which must discard
    // them.
    dadr_rd(b.ctx, 0);
    rd_8bits(b.ctx);
    // The byte just read still needs its ninth clock before the stop; it is made by hand here in
    // place of ack_out.
    set_scl(b.ctx);
    clr_scl(b.ctx);
    e2stop(b.ctx);
    EXPECT_EQ(b.pager.eeprom[0x20], 0xFF);
    // Only 0x20 is looked at above; a count of zero covers 0x21 as well.
    EXPECT_EQ(b.pager.changes, 0u);
}

TEST(sim_eeprom, answers_only_while_reset_is_low) {
    for (const bool bracket : {true, false}) {
        SCOPED_TRACE(bracket ? "inside ini_pin .. release_pin" : "reset left high");
        bench b(variants[1]);
        b.pager.eeprom[7] = 0x77;
        reset_5001(b.ctx);
        release_pin(b.ctx);
        // release_pin has left reset high, and ini_pin pulls it low again. Without it the chip
        // ignores the bus: the read finds sda high for all eight bits, giving 0xFF, and the write
        // leaves 0x77 in place.
        if (bracket) ini_pin(b.ctx);
        EXPECT_EQ(rd_1byte(b.ctx, 0, 7), bracket ? 0x77 : 0xFF);
        wr_1byte(b.ctx, 0, 7, 0x12);
        EXPECT_EQ(b.pager.eeprom[7], bracket ? 0x12 : 0x77);
    }
}

TEST(sim_eeprom, addressed_inside_its_write_cycle_it_stays_silent_and_a_violation_is_recorded) {
    timing_counts t = kaprog01_timing;
    t.write_cycle = 1;  // the stop is followed almost at once by the next start
    bench b(t, 251);
    ini_pin(b.ctx);
    wr_1byte(b.ctx, 0, 3, 0x33);
    EXPECT_EQ(rd_1byte(b.ctx, 0, 3), 0xFF);
    // One rd_1byte addresses the chip twice, first to set the address and then to read, so a
    // single call inside the cycle leaves two entries.
    const std::vector<std::string> both{"write during write cycle", "read during write cycle"};
    EXPECT_EQ(b.pager.violations, both) << "the dummy write, then the read address";

    // The clock is moved on by hand, because with write_cycle at 1 the driver's own wait no longer
    // covers the chip's cycle. Reading 0x33 afterwards also shows that being addressed too early
    // did not spoil the write.
    b.clk.advance_ns(5'000'000);
    EXPECT_EQ(rd_1byte(b.ctx, 0, 3), 0x33) << "answers again once the cycle is over";
    EXPECT_EQ(b.pager.violations, both);
}

TEST(sim_eeprom, the_bus_is_the_and_of_both_drivers) {
    bench b(variants[0]);
    ini_pin(b.ctx);
    clr_sda(b.ctx);
    EXPECT_EQ(b.pager.probe_status() & mask_of(line_id::sda_in), 0) << "our own low wins";
    set_sda(b.ctx);
    EXPECT_NE(b.pager.probe_status() & mask_of(line_id::sda_in), 0);
    e2start(b.ctx);
    wr_8bits(b.ctx, 0xA1);  // last bit 1: sda is released when the chip acknowledges
    EXPECT_EQ(b.pager.probe_status() & mask_of(line_id::sda_in), 0) << "the chip's acknowledge pulls it low";
    // The data register still has sda at 1, so the low seen on sda_in can come only from the chip.
    EXPECT_NE(b.pager.read_data() & mask_of(line_id::sda), 0);
}

TEST(sim_eeprom, scl_and_sda_moving_in_one_write_is_recorded) {
    bench b(variants[0]);
    ini_pin(b.ctx);
    // Written straight to the register, so that both lines fall in the same instant. A start is
    // sda falling while scl is high, and here the chip could not tell which line moved first.
    b.pager.write_data(static_cast<std::uint8_t>(b.pager.read_data() & ~(mask_of(line_id::scl) | mask_of(line_id::sda))));
    ASSERT_FALSE(b.pager.violations.empty());
    EXPECT_EQ(b.pager.violations[0], "scl and sda moved together");
}

// ---- decoder --------------------------------------------------------------------------------

void start_frame(iface_ctx& c) {
    // A frame starts with data falling while the clock is high. The data line must be high on
    // entry or there is no fall to see, which is why the case with a second start calls
    // set_write_data first.
    set_clock(c);
    clr_write_data(c);
    delayusingrtc(c, c.timing.bit_setup);
    clr_clock(c);
}
void pulse(iface_ctx& c) {
    // Data is held low for the whole pulse. The width comes from the context's timing, so a test
    // changes it by passing a context with another prog_pulse.
    clr_write_data(c);
    set_mhz_enable(c);
    delayusingrtc(c, c.timing.prog_pulse);
    clr_mhz_enable(c);
}
void bits(iface_ctx& c, std::initializer_list<int> v) {
    for (const int x : v) write_1bit(c, static_cast<std::uint8_t>(x));
}
void data_bits(iface_ctx& c) {
    for (int i = 0; i < pcf_array_bits; ++i) write_1bit(c, 1);
}

// One frame and what the decoder should make of it. A null violation means none is expected. The
// violation and stored are independent: a wrong trailer or gap bit is recorded, yet the array is
// still stored.
struct frame_case {
    const char* name;
    std::function<void(iface_ctx&)> frame;
    const char* violation;
    bool stored;  // array 1 became all ones
};
// A write frame is a start, a 0 for write (1 for read), the array number in two bits with the high
// one first, a pulse, a 0 bit, the array's bits, a second pulse and the trailer 0,1,1. So 0,0,1
// means write array 1.
const frame_case frame_cases[] = {
    {"a correct write frame",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 1}); pulse(c); bits(c, {0}); data_bits(c); pulse(c); bits(c, {0, 1, 1}); },
     nullptr, true},
    {"trailer 1,1,1 on a write",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 1}); pulse(c); bits(c, {0}); data_bits(c); pulse(c); bits(c, {1, 1, 1}); },
     "trailer 1,1,1", true},
    {"the bit after the first pulse is 1",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 1}); pulse(c); bits(c, {1}); data_bits(c); pulse(c); bits(c, {0, 1, 1}); },
     "gap bit 1", true},
    {"array number 0",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 0}); },
     "array number 0", false},
    {"no first pulse",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 1}); bits(c, {0}); data_bits(c); },
     "clock where a programming pulse belongs", false},
    {"a pulse while idle",
     [](iface_ctx& c) { pulse(c); },
     "programming pulse outside a write frame", false},
    {"a new start inside a frame",
     [](iface_ctx& c) { start_frame(c); bits(c, {0, 0, 1}); pulse(c); bits(c, {0, 1}); set_write_data(c); delayusingrtc(c, 100); start_frame(c); },
     "frame cut short", false},
    {"a read turn-around without data_enable",
     [](iface_ctx& c) { start_frame(c); bits(c, {1, 0, 1}); set_clock(c); delayusingrtc(c, c.timing.bit_setup); clr_clock(c); },
     "turn-around without data_enable", false},
};

TEST(sim_decoder, frame_rules) {
    pcf_array ones;
    ones.fill(1);
    for (const frame_case& c : frame_cases) {
        SCOPED_TRACE(c.name);
        bench b(variants[0]);
        // The decoder takes no frames until it has been reset, so each case begins with one on a
        // fresh bench.
        reset_5001(b.ctx);
        c.frame(b.ctx);
        if (c.violation) {
            // Exactly one entry: a bad frame must not set off further complaints from the bits
            // that follow. The size is asserted first because the next line indexes the list.
            ASSERT_EQ(b.pager.violations.size(), 1u) << joined(b.pager.violations);
            EXPECT_EQ(b.pager.violations[0], c.violation);
        } else {
            EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        }
        // Arrays are numbered from 1 on the wire and from 0 here, so array 1 is element 0.
        EXPECT_EQ(b.pager.decoder_arrays[0] == ones, c.stored);
        EXPECT_EQ(b.pager.changes, c.stored ? 1u : 0u);
    }
}

TEST(sim_decoder, takes_no_frame_before_a_reset_or_while_p09_is_low) {
    const pcf_array ones = [] { pcf_array a; a.fill(1); return a; }();
    for (const bool p09_low_again : {false, true}) {
        SCOPED_TRACE(p09_low_again ? "reset, then p09 low" : "never reset");
        bench b(variants[1]);
        // Array 2 is filled with ones beforehand, so a decoder that did answer the read below
        // would return ones, not the zeros expected.
        b.pager.decoder_arrays[1] = ones;
        if (p09_low_again) {
            reset_5001(b.ctx);
            clr_p09(b.ctx);
        } else {
            set_p09(b.ctx);  // at once: p09 was low for no time at all
            // Drops anything the rise of p09 has recorded, so that the last check speaks for the
            // two frames alone.
            b.pager.violations.clear();
        }
        wr_array(b.ctx, 1, ones);
        pcf_array got{};
        rd_array(b.ctx, 2, got);
        EXPECT_EQ(b.pager.decoder_arrays[0], pcf_array{});
        EXPECT_EQ(got, pcf_array{}) << "nothing drives the data line";
        EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
    }
}

TEST(sim_decoder, a_reset_shorter_than_50_ms_is_recorded) {
    timing_counts t = kaprog01_timing;
    // At about 1193 counts to the millisecond, 5370 counts are 4.5 ms. The tenfold wait then comes
    // to 45 ms, 5 ms under the limit.
    t.reset_low = 5370;  // ten times 4.5 ms
    bench b(t, 251);
    reset_5001(b.ctx);
    ASSERT_EQ(b.pager.violations.size(), 1u);
    EXPECT_EQ(b.pager.violations[0], "reset 45.0 ms");
}

TEST(sim_decoder, both_pulses_must_last_5_ms) {
    struct pulse_case { std::uint16_t first, second; bool stored; const char* violation; };
    // The limit lies between 5965 and 5966 counts: 5966 is just over 5 ms, 5965 about 4.9993 ms.
    // The message rounds to one decimal, so the pulse that is too short is still reported as 5.0
    // ms.
    const pulse_case cases[] = {
        {5966, 5966, true, nullptr},    // 5.0 ms each
        {5965, 16027, false, "pulse 5.0 ms"},  // a count short of 5 ms
        {16027, 1193, false, "pulse 1.0 ms"},
    };
    const pcf_array ones = [] { pcf_array a; a.fill(1); return a; }();
    for (const pulse_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
        bench b(variants[0]);
        reset_5001(b.ctx);
        timing_counts t = kaprog_timing;
        start_frame(b.ctx);
        bits(b.ctx, {0, 0, 1});
        t.prog_pulse = c.first;
        // A second context on the same log and clock, used for both pulses, while the bits keep
        // the bench's normal timing.
        iface_ctx first{b.log, b.clk, t, 256};
        pulse(first);
        bits(b.ctx, {0});
        data_bits(b.ctx);
        // The new width must reach the existing context, so first has to refer to t and not hold a
        // copy; the 16027, 1193 case depends on it.
        t.prog_pulse = c.second;
        pulse(first);
        bits(b.ctx, {0, 1, 1});
        // One short pulse, whichever of the two it is, keeps the whole array from being stored.
        EXPECT_EQ(b.pager.decoder_arrays[0] == ones, c.stored);
        if (c.violation) {
            ASSERT_EQ(b.pager.violations.size(), 1u) << joined(b.pager.violations);
            EXPECT_EQ(b.pager.violations[0], c.violation);
        } else {
            EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        }
    }
}

// ---- the port side --------------------------------------------------------------------------

TEST(sim_pager, registers_read_back_what_was_written_and_status_shows_the_supply) {
    for (const bool supply : {true, false}) {
        virtual_clock clk;
        // No driver here: the registers are used directly. The two values written differ, so data
        // and control cannot be mistaken for each other.
        sim_pager p(clk, {.no_supply = !supply});
        p.write_data(0x5A);
        p.write_control(0xC3);
        EXPECT_EQ(p.read_data(), 0x5A);
        EXPECT_EQ(p.read_control(), 0xC3);
        EXPECT_EQ((p.read_status() & mask_of(line_id::supply)) != 0, supply);
    }
}

TEST(sim_pager, starts_blank) {
    virtual_clock clk;
    sim_pager p(clk);
    std::array<std::uint8_t, 256> blank;
    blank.fill(0xFF);
    EXPECT_EQ(p.eeprom, blank);
    // Only the bits the chip sets itself: array 3's bits 6, 8 and 37.
    std::array<pcf_array, 3> fresh{};
    for (std::size_t bit : {6u, 8u, 37u}) fresh[2][bit] = 1;
    EXPECT_EQ(p.decoder_arrays, fresh);
    // The bits the chip sets itself are part of its starting state and do not count as a change.
    EXPECT_EQ(p.changes, 0u);
}

}  // namespace
}  // namespace pgm::test
