// The programming interface driven against the simulated pager on the virtual clock, for both
// timing sets: line operations, waits, the two-wire transactions and the decoder frames as a
// logic analyser would see them, the round trips, and each fault as its read-back shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "model/pager_config.h"
#include "bus/bus_bracket.h"
#include "bus/at24c01.h"
#include "bus/lines.h"
#include "bus/pcf5001.h"
#include "tests/iface_bench.h"

namespace pgm::test {
namespace {

// Registers only: what a line operation leaves in them.
struct latch_port final : port {
    std::uint8_t read_data() override { return data; }
    // Data and control writes share one counter, so a test can demand exactly one write in total,
    // or none.
    void write_data(std::uint8_t v) override { data = v; ++writes; }
    std::uint8_t read_status() override { return status; }
    std::uint8_t read_control() override { return control; }
    void write_control(std::uint8_t v) override { control = v; ++writes; }
    std::uint8_t data = 0, control = 0, status = 0;
    int writes = 0;
};

// Converts one wait and then multiplies, as the clock adds up separate waits; converting the
// product could round differently.
std::uint64_t ns(std::uint64_t times, std::uint16_t counts) { return times * counts_to_ns(counts); }

// 37 is odd, so the 256 bytes are all different and a shifted or swapped byte shows. Two different
// seeds give images that differ at every index; seed 1 starts 1, 38, 75.
image pattern_image(std::uint8_t seed) {
    image img{};
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<std::uint8_t>(i * 37 + seed);
    return img;
}

// Every third bit is 1. Seed 0 sets bits 0, 3, 6, seed 1 sets 2, 5, 8 and seed 2 sets 1, 4, 7, so
// the three arrays never share a set bit and cannot be mistaken for each other.
pcf_array pattern_array(unsigned seed) {
    pcf_array a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = ((i * 7 + seed) % 3 == 0) ? 1 : 0;
    return a;
}

// ---- line operations ------------------------------------------------------------------------

struct line_case {
    const char* name;
    void (*op)(iface_ctx&);
    bool control;          // p16 lives in the control register
    std::uint8_t mask;
    bool level;
    bool settles;          // scl and sda wait line_settle after the write
};
// Each line appears twice, once for each direction, with the bit it owns. The masks are written
// out as numbers instead of being taken from mask_of, so a changed line assignment in the driver
// fails here.
const line_case line_cases[] = {
    {"set_reset", set_reset, false, 0x01, true, false},
    {"clr_reset", clr_reset, false, 0x01, false, false},
    {"set_scl", set_scl, false, 0x02, true, true},
    {"clr_scl", clr_scl, false, 0x02, false, true},
    {"set_sda", set_sda, false, 0x04, true, true},
    {"clr_sda", clr_sda, false, 0x04, false, true},
    {"set_clock", set_clock, false, 0x08, true, false},
    {"clr_clock", clr_clock, false, 0x08, false, false},
    {"set_data_enable", set_data_enable, false, 0x10, true, false},
    {"clr_data_enable", clr_data_enable, false, 0x10, false, false},
    {"set_write_data", set_write_data, false, 0x20, true, false},
    {"clr_write_data", clr_write_data, false, 0x20, false, false},
    {"set_mhz_enable", set_mhz_enable, false, 0x40, true, false},
    {"clr_mhz_enable", clr_mhz_enable, false, 0x40, false, false},
    {"set_p09", set_p09, false, 0x80, true, false},
    {"clr_p09", clr_p09, false, 0x80, false, false},
    {"set_p16", set_p16, true, 0x04, true, false},
    {"clr_p16", clr_p16, true, 0x04, false, false},
};

TEST(line_ops, each_changes_its_one_bit_and_waits_only_on_the_bus_lines) {
    for (const variant& v : variants)
        for (const line_case& c : line_cases)
            for (const std::uint8_t before : {0x00, 0xFF, 0x5A, 0xA5}) {
                SCOPED_TRACE(std::string(v.name) + " " + c.name + " from " + std::to_string(before));
                latch_port lpt;
                virtual_clock clk;
                iface_ctx ctx{lpt, clk, v.timing, v.readback_length};
                // Both registers start alike, so a write that went to the wrong one shows as a
                // change there and as a missing change in the right one.
                lpt.data = lpt.control = before;
                c.op(ctx);
                // For example clr_scl from 0x5A must leave 0x58 and set_scl from 0xA5 must leave
                // 0xA7. From 0xFF a set changes nothing, yet one write is still expected.
                const auto expect = static_cast<std::uint8_t>(c.level ? before | c.mask : before & ~c.mask);
                EXPECT_EQ(c.control ? lpt.control : lpt.data, expect);
                EXPECT_EQ(c.control ? lpt.data : lpt.control, before);
                EXPECT_EQ(lpt.writes, 1);
                EXPECT_EQ(clk.now_ns(), c.settles ? counts_to_ns(v.timing.line_settle) : 0u);
            }
}

TEST(line_ops, inputs_report_their_status_bit_and_leave_the_lines_as_documented) {
    // The values with one bit set and those with one bit clear, such as 0xBF, show together that
    // each input looks at its own status bit and ignores the rest.
    for (const std::uint8_t status : {0x00, 0x20, 0x40, 0x80, 0xE0, 0x1F, 0xBF, 0x7F, 0xDF}) {
        SCOPED_TRACE(std::to_string(status));
        latch_port lpt;
        virtual_clock clk;
        iface_ctx ctx{lpt, clk, kaprog_timing, 256};
        lpt.status = status;
        lpt.data = 0xFB;  // sda held low, data_enable and the rest high

        // The three calls share one port, and their order matters because each expectation builds
        // on the register the one before left: 0xFB stays, rd_sda raises bit 2 to give 0xFF,
        // read_data clears bit 4 to give 0xEF.
        EXPECT_EQ(power_detect(ctx), (status & 0x20) ? 1 : 0);
        EXPECT_EQ(lpt.writes, 0) << "power_detect touches no output";

        EXPECT_EQ(rd_sda(ctx), (status & 0x40) ? 1 : 0);
        EXPECT_EQ(lpt.data, 0xFF) << "rd_sda releases sda even when the bus reads 0";
        EXPECT_EQ(clk.now_ns(), counts_to_ns(kaprog_timing.line_settle));

        EXPECT_EQ(read_data(ctx), (status & 0x80) ? 1 : 0);
        EXPECT_EQ(lpt.data, 0xEF) << "read_data leaves data_enable 0";
        EXPECT_EQ(clk.now_ns(), counts_to_ns(kaprog_timing.line_settle)) << "no wait of its own";
    }
}

// ---- waits per operation ---------------------------------------------------------------------

struct duration_case {
    const char* name;
    std::function<void(iface_ctx&)> run;
    // Gives the expected total in ns from the timing set, so one row serves both variants; only
    // rd_page depends on the read-back length.
    std::function<std::uint64_t(const timing_counts&, std::uint16_t readback)> expect;
};

// The sums are built from smaller rows. A sent byte is 24 settle periods plus 3 for ack_in, so 27;
// a start and two such bytes make the 58 of a dummy write. One page write is 4 + 54 + 216 + 4 =
// 278 periods, and rd_page with 251 bytes comes to 7119.
const duration_case duration_cases[] = {
    {"e2start", [](iface_ctx& c) { e2start(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(4, t.line_settle); }},
    {"e2stop", [](iface_ctx& c) { e2stop(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(4, t.line_settle); }},
    {"wr_8bits: three settle periods a bit", [](iface_ctx& c) { wr_8bits(c, 0x5A); },
     [](const timing_counts& t, std::uint16_t) { return ns(24, t.line_settle); }},
    {"rd_8bits", [](iface_ctx& c) { rd_8bits(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(24, t.line_settle); }},
    {"ack_in", [](iface_ctx& c) { ack_in(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(3, t.line_settle); }},
    {"ack_out", [](iface_ctx& c) { ack_out(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(4, t.line_settle); }},
    {"ini_pin", [](iface_ctx& c) { ini_pin(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(1, t.bus_settle) + ns(4, t.line_settle); }},
    {"wr_page: 32 page writes, each with its write cycle",
     [](iface_ctx& c) { wr_page(c, 0, pattern_image(1)); },
     [](const timing_counts& t, std::uint16_t) {
         // start 4, two address bytes 2 x 27, eight data bytes 8 x 27, stop 4
         return 32 * (ns(4 + 54 + 216 + 4, t.line_settle) + ns(1, t.write_cycle));
     }},
    {"rd_page", [](iface_ctx& c) { image in{}; rd_page(c, 0, in); },
     [](const timing_counts& t, std::uint16_t n) {
         // dummy write 58, repeated start and read address 31, n bytes of 24 plus their ninth
         // clock (4 with the acknowledge, 2 without for the last), stop 4
         return ns(58 + 31 + 24u * n + 4u * (n - 1u) + 2 + 4, t.line_settle);
     }},
    {"wr_1byte", [](iface_ctx& c) { wr_1byte(c, 0, 9, 0x33); },
     [](const timing_counts& t, std::uint16_t) { return ns(58 + 27 + 4, t.line_settle) + ns(1, t.write_cycle); }},
    {"rd_1byte", [](iface_ctx& c) { rd_1byte(c, 0, 9); },
     [](const timing_counts& t, std::uint16_t) { return ns(58 + 31 + 24 + 2 + 4, t.line_settle); }},
    {"write_1bit", [](iface_ctx& c) { write_1bit(c, 1); },
     [](const timing_counts& t, std::uint16_t) { return ns(1, t.bit_setup) + ns(2, t.bit_clock); }},
    {"rd_1bit", [](iface_ctx& c) { rd_1bit(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(1, t.bit_sample) + ns(1, t.bit_clock); }},
    {"reset_5001", [](iface_ctx& c) { reset_5001(c); },
     [](const timing_counts& t, std::uint16_t) { return ns(10, t.reset_low) + ns(10, t.reset_high); }},
    {"wr_array: start, 45 bits, two pulses",
     [](iface_ctx& c) { reset_5001(c); wr_array(c, 1, pattern_array(0)); },
     [](const timing_counts& t, std::uint16_t) {
         // The 45 bits are 3 of command, a 0, 38 of data and 3 of trailer. The reset is part of
         // the sum because the row runs it first.
         return ns(10, t.reset_low) + ns(10, t.reset_high) + ns(1, t.bit_setup) +
                45 * (ns(1, t.bit_setup) + ns(2, t.bit_clock)) + ns(2, t.prog_pulse);
     }},
    {"rd_array: start, 6 bits sent, turn-around, 38 bits read",
     [](iface_ctx& c) { reset_5001(c); pcf_array a{}; rd_array(c, 2, a); },
     [](const timing_counts& t, std::uint16_t) {
         // The 6 sent bits are 3 of command and 3 of trailer. A received bit costs one sample wait
         // and one clock wait, where a sent bit costs a setup wait and two clock waits; the two
         // single setup waits belong to the start and the turn-around.
         return ns(10, t.reset_low) + ns(10, t.reset_high) + ns(2, t.bit_setup) +
                6 * (ns(1, t.bit_setup) + ns(2, t.bit_clock)) +
                pcf_array_bits * (ns(1, t.bit_sample) + ns(1, t.bit_clock));
     }},
};

TEST(waits, every_operation_takes_the_time_its_settle_and_bit_waits_add_up_to) {
    for (const variant& v : variants)
        for (const duration_case& c : duration_cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.name);
            // A new bench for each row starts the clock at 0, so now_ns is the duration itself.
            bench b(v);
            c.run(b.ctx);
            EXPECT_EQ(b.clk.now_ns(), c.expect(v.timing, v.readback_length));
        }
}

// The PC timer would take a count of 0 as 65536: no wait may ask for it.
struct counting_clock final : clock {
    // Noted before it is passed on, so the list holds the raw counts the driver asked for, which
    // the time in ns would not reveal.
    void wait_counts(std::uint16_t counts) override { waits.push_back(counts); inner.wait_counts(counts); }
    std::uint64_t now_ns() override { return inner.now_ns(); }
    virtual_clock inner;
    std::vector<std::uint16_t> waits;
};

TEST(waits, a_whole_transfer_never_waits_a_count_of_0) {
    // kaprog01's timing set contains a count of 0, so the driver has to leave that wait out
    // instead of handing it to the clock.
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        counting_clock clk;
        sim_pager pager(clk);
        iface_ctx ctx{pager, clk, v.timing, v.readback_length};
        image in{};
        pcf_array a{};
        // Covers the reset as well, and stays outside the bracket, in the same order as the whole
        // transfers further down.
        reset_5001(ctx);
        {
            const bus_bracket held(ctx);
            wr_page(ctx, 0, pattern_image(2));
            wr_array(ctx, 3, pattern_array(3));
            rd_page(ctx, 0, in);
            rd_array(ctx, 3, a);
        }
        // Without this the count of zeros would also pass if the driver never waited at all.
        EXPECT_FALSE(clk.waits.empty());
        EXPECT_EQ(std::count(clk.waits.begin(), clk.waits.end(), 0), 0);
    }
}

// ---- decoder reset and link idle -------------------------------------------------------------

TEST(reset_5001, holds_p09_low_then_raises_write_data_after_the_second_wait_if_any) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        b.log.write_data(0xFF);  // every line high before, so each clear shows
        b.log.write_control(0xFF);
        // Drops the two preparing writes, so the pulses and searches below see only the changes
        // made by the reset.
        b.log.states.clear();
        b.pager.violations.clear();  // the decoder saw p09 rise without a reset just now
        reset_5001(b.ctx);

        const auto p09 = pulses(b.log.states, mask_of(line_id::p09));
        ASSERT_EQ(p09.size(), 1u);
        const auto& st = b.log.states;
        // Each search starts where the last one ended, which fixes the order: p09 falls, p09
        // rises, write_data is high. A search that finds nothing hands on the end, so the one
        // check on wd covers all three before they are dereferenced.
        const auto fall = std::find_if(st.begin(), st.end(), [](auto& s) { return !s.high(mask_of(line_id::p09)); });
        const auto rise = std::find_if(fall, st.end(), [](auto& s) { return s.high(mask_of(line_id::p09)); });
        const auto wd = std::find_if(rise, st.end(), [](auto& s) { return s.high(mask_of(line_id::write_data)); });
        ASSERT_NE(wd, st.end());
        EXPECT_EQ(rise->t - fall->t, ns(10, v.timing.reset_low));
        EXPECT_EQ(wd->t - rise->t, ns(10, v.timing.reset_high));
        // The distance counts logged writes, not time. It must be 1 even when there is no second
        // wait and both changes carry the same time.
        EXPECT_EQ(wd - rise, 1) << "write_data is the next change after p09";

        const line_state& end = st.back();
        // Masks off the low three bits, which belong to the reset line and the two-wire bus; 0xB0
        // is 1011 0000, read from p09 down to the clock.
        EXPECT_EQ(end.data & 0xF8, 0xB0) << "p09 1, mhz 0, write_data 1, data_enable 1, clock 0";
        EXPECT_EQ(end.data & 0x07, 0x07) << "the two-wire lines keep their levels";
        EXPECT_EQ(end.control, 0xFB) << "p16 0, the rest of the control register as found";
        EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
    }
}

TEST(reset_5001, then_release_pin_gives_the_idle_pattern) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        reset_5001(b.ctx);
        release_pin(b.ctx);
        // The decoder half 0xB0 left by the reset plus 0x07, with the reset line, scl and sda all
        // high.
        EXPECT_EQ(b.pager.read_data(), 0xB7);
        EXPECT_EQ(b.pager.read_control() & mask_of(line_id::p16), 0);
    }
}

// ---- two-wire transactions on the bus ---------------------------------------------------------

struct address_case {
    std::uint8_t eepage;
    std::uint8_t write_address, read_address;
    bool answered;  // the pager's chip is block 0 only
};
// The write address is 0xA0 with the low three bits of the block number shifted up by one, and the
// read address is one more. Block 3 gives 0xA6 and 0xA7, and so does block 11, because 11 & 7 is
// 3.
const address_case address_cases[] = {
    {0, 0xA0, 0xA1, true},
    {3, 0xA6, 0xA7, false},
    {7, 0xAE, 0xAF, false},
    {8, 0xA0, 0xA1, true},    // only the low three bits of the block number count
    {11, 0xA6, 0xA7, false},
};

TEST(at24c01, device_address_bytes_and_who_acknowledges_them) {
    for (const address_case& c : address_cases) {
        SCOPED_TRACE("block " + std::to_string(c.eepage));
        bench b(variants[0]);
        b.pager.eeprom[0x35] = 0x42;
        ini_pin(b.ctx);
        // Clearing after ini_pin leaves only the transfer in the log, so the decoded list starts
        // with its first start condition.
        b.log.states.clear();
        const std::uint8_t got = rd_1byte(b.ctx, c.eepage, 0x35);

        const auto tx = decode_i2c(b.log.states);
        // A random read takes two transactions: a write that only sets the chip's address, then
        // the read proper.
        ASSERT_EQ(tx.size(), 2u);
        if (c.answered) {
            EXPECT_EQ(tx[0].bytes, (std::vector<std::uint8_t>{c.write_address, 0x35}));
            EXPECT_EQ(tx[0].acked, (std::vector<bool>{true, true}));
            EXPECT_FALSE(tx[0].stopped) << "the read follows on a repeated start";
            EXPECT_EQ(tx[1].bytes, (std::vector<std::uint8_t>{c.read_address, 0x42}));
            // The final false is the master's own refusal of the last byte, which tells the chip
            // to stop sending.
            EXPECT_EQ(tx[1].acked, (std::vector<bool>{true, false}));
        } else {
            // With nobody holding sda low, the master's release in the ninth clock rises while
            // scl is high: the bus sees a stop after each unanswered address.
            EXPECT_EQ(tx[0].bytes, (std::vector<std::uint8_t>{c.write_address}));
            // The byte 0x35 is missing here although the driver still clocks it out: the stop
            // closed the transaction, and the decoder drops bits that belong to none.
            EXPECT_EQ(tx[0].acked, (std::vector<bool>{false}));
            EXPECT_TRUE(tx[0].stopped);
            // The read address ends in a 1, so sda is already high in its ninth clock and letting
            // go makes no edge. The transaction stays open and takes the 0xFF of a bus nobody
            // pulls low.
            EXPECT_EQ(tx[1].bytes, (std::vector<std::uint8_t>{c.read_address, 0xFF}));
            EXPECT_EQ(tx[1].acked, (std::vector<bool>{false, false}));
        }
        EXPECT_TRUE(tx[1].stopped);
        EXPECT_EQ(got, c.answered ? 0x42 : 0xFF);
    }
}

TEST(at24c01, ack_in_reports_the_slave_and_leaves_sda_released) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "absent");
        sim_faults f;
        f.eeprom_absent = !present;
        bench b(variants[0], f);
        ini_pin(b.ctx);
        e2start(b.ctx);
        wr_8bits(b.ctx, 0xA0);  // last bit 0: sda is ours and low when ack_in starts
        EXPECT_EQ(ack_in(b.ctx), present ? ack_result::acknowledged : ack_result::not_acknowledged);
        // sda must be released in both cases, or the master would hold down the bits the chip
        // sends next; scl is left low so that sda may change again.
        EXPECT_TRUE(b.pager.read_data() & mask_of(line_id::sda));
        EXPECT_FALSE(b.pager.read_data() & mask_of(line_id::scl));
    }
}

TEST(at24c01, wr_page_is_32_page_writes_of_eight_bytes_in_order) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        const image out = pattern_image(3);
        ini_pin(b.ctx);
        b.log.states.clear();
        wr_page(b.ctx, 0, out);

        const auto tx = decode_i2c(b.log.states);
        // 256 bytes in pages of eight.
        ASSERT_EQ(tx.size(), 32u);
        for (std::size_t i = 0; i < 32; ++i) {
            SCOPED_TRACE(i);
            // The second byte is the page's start address, from 0 up to 31 * 8 = 248, so no page
            // write crosses an eight-byte boundary.
            std::vector<std::uint8_t> expect{0xA0, static_cast<std::uint8_t>(i * 8)};
            for (std::size_t k = 0; k < 8; ++k) expect.push_back(out[8 * i + k]);
            EXPECT_EQ(tx[i].bytes, expect);
            // Ten acknowledges: the device address, the start address and eight data bytes.
            EXPECT_EQ(tx[i].acked, std::vector<bool>(10, true));
            EXPECT_TRUE(tx[i].stopped);
        }
        EXPECT_EQ(b.pager.eeprom, out);
        // The pager counts one change for each page write, not one for each byte.
        EXPECT_EQ(b.pager.changes, 32u);
    }
}

TEST(at24c01, rd_page_acknowledges_every_byte_but_the_last) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        b.pager.eeprom = pattern_image(5);
        image in{};
        ini_pin(b.ctx);
        b.log.states.clear();
        rd_page(b.ctx, 0, in);

        const auto tx = decode_i2c(b.log.states);
        ASSERT_EQ(tx.size(), 2u);
        EXPECT_EQ(tx[0].bytes, (std::vector<std::uint8_t>{0xA0, 0x00}));
        EXPECT_FALSE(tx[0].stopped);
        // One address byte and then the data, so 257 bytes for kaprog and mprog and 252 for
        // kaprog01.
        ASSERT_EQ(tx[1].bytes.size(), 1u + v.readback_length);
        EXPECT_EQ(tx[1].bytes[0], 0xA1);
        std::vector<bool> acks(1u + v.readback_length, true);
        // The last byte goes unacknowledged so that the chip lets go of sda; if it went on
        // sending, a 0 bit would hold the line low and block the stop.
        acks.back() = false;
        EXPECT_EQ(tx[1].acked, acks);
        EXPECT_TRUE(tx[1].stopped);
        // Only the bytes actually read are compared; with kaprog01 the last five of the buffer are
        // never filled.
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + v.readback_length, b.pager.eeprom.begin()));
    }
}

TEST(at24c01, every_transaction_ends_with_both_lines_high) {
    bench b(variants[1]);
    {
        const bus_bracket held(b.ctx);
        wr_1byte(b.ctx, 0, 1, 2);
        // 0x06 is scl and sda together. Both must be high for the next transfer to begin with a
        // start, which is sda falling while scl is high.
        EXPECT_EQ(b.pager.read_data() & 0x06, 0x06);
        rd_1byte(b.ctx, 0, 1);
        EXPECT_EQ(b.pager.read_data() & 0x06, 0x06);
    }
    // Once the bracket has closed, bit 0, the reset line, must be high as well.
    EXPECT_EQ(b.pager.read_data() & 0x07, 0x07);
}

struct verify_case {
    std::uint16_t readback;
    int differs_at;  // -1: the buffers agree
    std::uint8_t expect;
};
// The rows sit on the edge of the compared range: with 251 bytes a difference at 250 still counts,
// while one at 251 is already ignored.
const verify_case verify_cases[] = {
    {256, -1, 1}, {256, 0, 0}, {256, 128, 0}, {256, 255, 0},
    {251, -1, 1}, {251, 250, 0}, {251, 251, 1}, {251, 255, 1},
};

TEST(at24c01, verifybuf_compares_only_the_read_back_bytes) {
    for (const verify_case& c : verify_cases) {
        SCOPED_TRACE(std::to_string(c.readback) + " bytes, difference at " + std::to_string(c.differs_at));
        latch_port lpt;
        virtual_clock clk;
        const iface_ctx ctx{lpt, clk, kaprog_timing, c.readback};
        // No line is touched here: verifybuf takes only the length from the context, so a port
        // without a pager will do.
        const image out = pattern_image(9);
        image in = out;
        if (c.differs_at >= 0)
            in[static_cast<std::size_t>(c.differs_at)] ^= 0x01;
        EXPECT_EQ(verifybuf(ctx, in, out), c.expect);
    }
}

// ---- decoder frames on the link ----------------------------------------------------------------

struct command_case {
    bool read;
    std::uint16_t arrayno;
    std::vector<int> bits;
};
// The first bit is 1 for a read, and the next two are the array number with the high bit first, so
// reading array 2 is 1, 1, 0.
const command_case command_cases[] = {
    {false, 1, {0, 0, 1}}, {false, 2, {0, 1, 0}}, {false, 3, {0, 1, 1}},
    {true, 1, {1, 0, 1}},  {true, 2, {1, 1, 0}},  {true, 3, {1, 1, 1}},
};

TEST(pcf5001, frames_carry_command_data_and_trailer_bits) {
    const pcf_array warray = pattern_array(1);
    for (const command_case& c : command_cases) {
        SCOPED_TRACE(std::string(c.read ? "rd_array " : "wr_array ") + std::to_string(c.arrayno));
        bench b(variants[0]);
        // Array numbers run from 1 to 3 on the link but index from 0 in the pager. The contents
        // are put there in advance so that a read has something to return.
        b.pager.decoder_arrays[c.arrayno - 1] = warray;
        reset_5001(b.ctx);
        b.log.states.clear();
        pcf_array rarray{};
        if (c.read)
            rd_array(b.ctx, c.arrayno, rarray);
        else
            wr_array(b.ctx, c.arrayno, warray);

        const auto bits = decoder_bits(b.log.states);
        if (c.read) {
            // Command, turn-around, one clock a bit while the decoder sends, trailer.
            ASSERT_EQ(bits.size(), 3u + 1 + pcf_array_bits + 3);
            // Only the command and the trailer are compared. In between, the decoder sends on its
            // own line and write_data carries no information, so those bits are checked through
            // rarray instead.
            EXPECT_EQ(std::vector<int>(bits.begin(), bits.begin() + 3), c.bits);
            EXPECT_EQ(std::vector<int>(bits.end() - 3, bits.end()), (std::vector<int>{1, 1, 1}));
            EXPECT_EQ(rarray, warray);
        } else {
            // The expected frame is built by hand: command, a 0, the 38 data bits with element 0
            // first, then 0, 1, 1, which makes 45 bits.
            std::vector<int> expect = c.bits;
            expect.push_back(0);
            expect.insert(expect.end(), warray.begin(), warray.end());
            expect.insert(expect.end(), {0, 1, 1});
            EXPECT_EQ(bits, expect);
        }
        EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
    }
}

TEST(pcf5001, write_1bit_sends_a_one_only_for_one) {
    // 2 and 0xFF must go out as 0: the driver tests for equality with 1, not for a value other
    // than zero.
    for (const std::uint8_t bitdata : {0, 1, 2, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(bitdata));
        bench b(variants[0]);
        // write_data starts high, so a 0 bit has to pull it down visibly, and the clock starts
        // low, so the first high clock in the log is the driver's own.
        b.log.write_data(0xFF ^ mask_of(line_id::clock));
        b.log.states.clear();
        write_1bit(b.ctx, bitdata);
        const auto& st = b.log.states;
        // The bit is judged at the clock's rise, since that is the moment the decoder takes it.
        const auto rise = std::find_if(st.begin(), st.end(), [](auto& s) { return s.high(mask_of(line_id::clock)); });
        ASSERT_NE(rise, st.end());
        EXPECT_EQ(rise->high(mask_of(line_id::write_data)), bitdata == 1);
        EXPECT_FALSE(st.back().high(mask_of(line_id::clock)));
    }
}

TEST(pcf5001, wr_array_gives_two_programming_pulses_with_clock_and_data_low) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        reset_5001(b.ctx);
        b.log.states.clear();
        wr_array(b.ctx, 3, pattern_array(2));
        // mhz_enable carries the programming pulse. Its start is looked at together with the other
        // lines at that moment, because clock and data have to be low already when it rises.
        const auto p = pulses(b.log.states, mask_of(line_id::mhz_enable));
        ASSERT_EQ(p.size(), 2u);
        for (const pulse& x : p) {
            EXPECT_EQ(x.length, counts_to_ns(v.timing.prog_pulse));
            EXPECT_FALSE(x.at_start.high(mask_of(line_id::write_data)));
            EXPECT_FALSE(x.at_start.high(mask_of(line_id::clock)));
        }
        const line_state& end = b.log.states.back();
        EXPECT_FALSE(end.high(mask_of(line_id::mhz_enable)));
        EXPECT_FALSE(end.high(mask_of(line_id::clock)));
        // write_data ends high so that the next frame can open with its start, which is a fall of
        // that line while the clock is high.
        EXPECT_TRUE(end.high(mask_of(line_id::write_data)));
    }
}

TEST(pcf5001, rd_array_leaves_the_link_idle_and_data_enable_low_only_while_bits_come_in) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        reset_5001(b.ctx);
        b.log.states.clear();
        pcf_array a{};
        rd_array(b.ctx, 1, a);
        const auto& st = b.log.states;
        int falls = 0, rises = 0, clocks_while_low = 0;
        for (std::size_t i = 1; i < st.size(); ++i) {
            const bool was = st[i - 1].high(mask_of(line_id::data_enable)), is = st[i].high(mask_of(line_id::data_enable));
            if (was && !is) {
                ++falls;
                EXPECT_TRUE(st[i].high(mask_of(line_id::clock))) << "data_enable falls while the clock is high";
            }
            if (!was && is) ++rises;
            // The turn-around clock has risen before data_enable falls, and the trailer clocks
            // come after it is high again, so exactly the 38 data clocks are counted.
            if (!is && !st[i - 1].high(mask_of(line_id::clock)) && st[i].high(mask_of(line_id::clock))) ++clocks_while_low;
        }
        EXPECT_EQ(falls, 1);
        EXPECT_EQ(rises, 1);
        EXPECT_EQ(clocks_while_low, pcf_array_bits);
        const line_state& end = st.back();
        EXPECT_TRUE(end.high(mask_of(line_id::data_enable)));
        EXPECT_FALSE(end.high(mask_of(line_id::clock)));
        EXPECT_TRUE(end.high(mask_of(line_id::write_data)));
    }
}

// ---- whole transfers through the device model -------------------------------------------------

struct transfer {
    image databufin{};
    std::array<pcf_array, 3> rarrays{};
    std::uint8_t image_ok = 0;
    bool arrays_ok = false;
};

// The write-to-pager sequence: reset, bracket, image and arrays out, both read back, compared.
transfer write_and_read_back(bench& b, const image& out, const std::array<pcf_array, 3>& warrays,
                             std::uint8_t fill = 0x5A) {
    transfer t;
    // A known filler makes bytes that rd_page never wrote recognisable afterwards.
    t.databufin.fill(fill);
    reset_5001(b.ctx);
    // Opened after the reset and closed when the function returns, so callers see the idle lines
    // when they look at the pager.
    const bus_bracket held(b.ctx);
    wr_page(b.ctx, 0, out);
    for (std::uint16_t n = 1; n <= 3; ++n) wr_array(b.ctx, n, warrays[n - 1]);
    // Reading starts only after all four writes, so a later write that damaged an earlier one
    // would show in the comparison.
    rd_page(b.ctx, 0, t.databufin);
    for (std::uint16_t n = 1; n <= 3; ++n) rd_array(b.ctx, n, t.rarrays[n - 1]);
    t.image_ok = verifybuf(b.ctx, t.databufin, out);
    t.arrays_ok = t.rarrays == warrays;
    return t;
}

// Seeds 0, 1 and 2 have no set bit in common, so arrays that changed places cannot compare equal.
const std::array<pcf_array, 3> some_arrays{pattern_array(0), pattern_array(1), pattern_array(2)};

TEST(transfers, write_then_read_back_matches_with_no_violation) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench b(v);
        const image out = pattern_image(17);
        const transfer t = write_and_read_back(b, out, some_arrays);
        EXPECT_EQ(t.image_ok, 1);
        EXPECT_TRUE(t.arrays_ok);
        EXPECT_EQ(b.pager.eeprom, out);
        // Looks inside the pager as well as at the read-back, so a write error and a read error
        // that cancel each other are still caught.
        EXPECT_EQ(b.pager.decoder_arrays, some_arrays);
        EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        EXPECT_EQ(b.pager.read_data(), 0xB7) << "idle after the bracket";
    }
}

TEST(transfers, element_0_is_the_first_bit_and_each_array_number_reaches_its_array) {
    bench b(variants[1]);
    // A single set bit in each array, at 0, 37 and 1, shows both a reversed bit order, which would
    // turn 0 into 37, and a swapped array number.
    std::array<pcf_array, 3> one_bit{};
    one_bit[0][0] = 1;   // first bit of array 1
    one_bit[1][37] = 1;  // last bit of array 2
    one_bit[2][1] = 1;
    const transfer t = write_and_read_back(b, pattern_image(0), one_bit);
    EXPECT_EQ(b.pager.decoder_arrays, one_bit);
    EXPECT_EQ(t.rarrays, one_bit);
}

TEST(transfers, kaprog01_reads_251_bytes_and_leaves_the_rest_of_databufin) {
    bench b(variants[1]);
    image out = pattern_image(23);
    const transfer t = write_and_read_back(b, out, some_arrays, 0x5A);
    EXPECT_EQ(b.pager.eeprom, out) << "all 256 bytes are written";
    // With seed 23 the image holds 0x5A only at index 71, so finding it in the last five bytes
    // proves they were left alone and not read.
    for (std::size_t i = 251; i < 256; ++i) EXPECT_EQ(t.databufin[i], 0x5A) << i;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 251, t.databufin.begin()));
    EXPECT_EQ(t.image_ok, 1) << "bytes 251..255 differ but are not compared";
}

struct fault_case {
    const char* name;
    sim_faults faults;
    std::uint8_t power;
    bool eeprom_answers;   // else every byte reads 0xFF
    // Separate from answering because a write-protected chip still acknowledges and can be read;
    // it only keeps what it had.
    bool eeprom_stores;    // else it keeps its old contents
    bool decoder_answers;  // else the arrays read back all 0
};
const fault_case fault_cases[] = {
    {"healthy", {}, 1, true, true, true},
    {"no supply", {.no_supply = true}, 0, false, false, false},
    {"no EEPROM", {.eeprom_absent = true}, 1, false, false, true},
    {"write-protected EEPROM", {.eeprom_write_protect = true}, 1, true, false, true},
    {"no decoder", {.decoder_absent = true}, 1, true, true, false},
};

TEST(transfers, each_fault_shows_in_the_read_back) {
    // Seeds 99 and 1 differ at every byte, so the contents tell without doubt whether the write
    // was stored.
    const image old = pattern_image(99);
    const image out = pattern_image(1);
    for (const variant& v : variants)
        for (const fault_case& c : fault_cases) {
            SCOPED_TRACE(std::string(v.name) + ", " + c.name);
            bench b(v, c.faults);
            b.pager.eeprom = old;
            EXPECT_EQ(power_detect(b.ctx), c.power);
            const transfer t = write_and_read_back(b, out, some_arrays);

            const image& stored = c.eeprom_stores ? out : old;
            EXPECT_EQ(b.pager.eeprom, stored);
            // Uses the variant's read-back length, since the bytes beyond it still hold the
            // filler. A missing chip reads as 0xFF because nothing pulls sda low.
            for (std::size_t i = 0; i < v.readback_length; ++i)
                ASSERT_EQ(t.databufin[i], c.eeprom_answers ? stored[i] : 0xFF) << i;
            // In this table a chip that stores also answers, so storing alone decides whether the
            // images match.
            EXPECT_EQ(t.image_ok, c.eeprom_stores ? 1 : 0);
            EXPECT_EQ(t.arrays_ok, c.decoder_answers);
            if (!c.decoder_answers) {
                // Each written array contains ones, so the zeros of a silent decoder can never
                // pass as a match.
                EXPECT_EQ(t.rarrays, (std::array<pcf_array, 3>{}));
            }
            // A faulty part is not a timing fault: the driver keeps its timing against a dead chip
            // too, so nothing may be recorded.
            EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        }
}

TEST(transfers, with_nothing_answering_a_write_still_takes_its_full_time) {
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bench healthy(v);
        bench empty(v, {.eeprom_absent = true});
        wr_page(healthy.ctx, 0, pattern_image(0));
        wr_page(empty.ctx, 0, pattern_image(0));
        // wr_page does not break off at a missing acknowledge. The operator sees no difference in
        // time, and only the read-back tells that nothing was stored.
        EXPECT_EQ(empty.clk.now_ns(), healthy.clk.now_ns());
    }
}

// ---- what the device model refuses ------------------------------------------------------------

// The chips' hard limits cost the store its write. A two-wire phase below its limit makes the
// EEPROM misread the transfer, as a real part would; a decoder bit time is only recorded.
struct short_wait_case {
    const char* name;
    // Alters one count in a copy of kaprog01's timing, so the recorded violation can be traced to
    // that wait alone.
    void (*shorten)(timing_counts&);
    const char* violation;  // the start of the first violation recorded
    bool image_stored, arrays_stored;
};
// The PC timer runs at about 1.193 MHz, so 1193 counts are 1 ms, 3699 are 3.1 ms and 2 are 1.7 us.
// The reset count is used ten times over: 2386 counts are 2 ms, which makes 20 ms in all.
const short_wait_case short_wait_cases[] = {
    {"write cycle 1 ms", [](timing_counts& t) { t.write_cycle = 1193; }, "write during write cycle", false, true},
    {"programming pulse 3.1 ms", [](timing_counts& t) { t.prog_pulse = 3699; }, "pulse 3.1 ms", true, false},
    {"decoder reset 20 ms", [](timing_counts& t) { t.reset_low = 2386; }, "reset 20.0 ms", true, false},
    {"line settle 1.7 us", [](timing_counts& t) { t.line_settle = 2; }, "stop setup", false, true},
    {"bit clock 1.7 us", [](timing_counts& t) { t.bit_clock = 2; }, "clock high", true, true},
    {"bit setup 1.7 us", [](timing_counts& t) { t.bit_setup = 2; }, "clock high", true, true},
};

TEST(refusals, a_too_short_wait_is_recorded) {
    for (const short_wait_case& c : short_wait_cases) {
        SCOPED_TRACE(c.name);
        timing_counts t = kaprog01_timing;
        c.shorten(t);
        bench b(t, 256);
        const image out = pattern_image(4);
        write_and_read_back(b, out, some_arrays);
        ASSERT_FALSE(b.pager.violations.empty());
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        // Only the first violation is compared, because one short wait may set off many more.
        EXPECT_EQ(b.pager.violations.front().rfind(c.violation, 0), 0u) << joined(b.pager.violations);
        // The stored contents are compared with what was sent, in both directions: a row that
        // expects a loss fails if the pager took the data after all.
        EXPECT_EQ(b.pager.eeprom == out, c.image_stored);
        EXPECT_EQ(b.pager.decoder_arrays == some_arrays, c.arrays_stored);
    }
}

TEST(refusals, a_too_short_sample_wait_reads_the_decoder_too_early) {
    timing_counts t = kaprog01_timing;
    // Two counts, about 1.7 us, between enabling a bit and sampling it; the other waits keep their
    // kaprog01 values, so the first violation has to come from the read.
    t.bit_sample = 2;
    bench b(t, 251);
    reset_5001(b.ctx);
    pcf_array a{};
    rd_array(b.ctx, 1, a);
    ASSERT_FALSE(b.pager.violations.empty());
    EXPECT_EQ(b.pager.violations.front().rfind("data read", 0), 0u) << joined(b.pager.violations);
}

}  // namespace
}  // namespace pgm::test
