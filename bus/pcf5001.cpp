// The decoder's serial link, clocked by hand through the port. Only mhz_enable's programming
// pulses are long; every other wait is a bit time of the profile.

#include "bus/pcf5001.h"

namespace pgm {

namespace {

// The data line falls while the clock is high: the decoder starts a new frame.
void frame_start(iface_ctx& ctx) {
    set_clock(ctx);
    clr_write_data(ctx);
    delayusingrtc(ctx, ctx.timing.bit_setup);
    clr_clock(ctx);
}

// Command bit (0 = write, 1 = read), then the array number high bit first: 1 -> 0,1; 2 -> 1,0;
// 3 -> 1,1.
void command(iface_ctx& ctx, std::uint8_t read, std::uint16_t arrayno) {
    write_1bit(ctx, read);
    write_1bit(ctx, arrayno == 1 ? 0 : 1);
    write_1bit(ctx, arrayno == 2 ? 0 : 1);
}

// The chip programs its EEPROM cells while mhz_enable is high, with clock and data held low.
void prog_pulse(iface_ctx& ctx) {
    clr_write_data(ctx);
    set_mhz_enable(ctx);
    delayusingrtc(ctx, ctx.timing.prog_pulse);
    clr_mhz_enable(ctx);
}

}  // namespace

void reset_5001(iface_ctx& ctx) {
    clr_mhz_enable(ctx);
    set_data_enable(ctx);
    clr_write_data(ctx);
    clr_clock(ctx);
    clr_p09(ctx);
    clr_p16(ctx);
    // The reset itself is never cut: a decoder held low too briefly is left in no known state.
    for (int i = 0; i < 10; ++i)
        delayusingrtc(ctx, ctx.timing.reset_low);
    set_p09(ctx);
    // kaprog01's profile has no second wait: write_data follows p09 at once. These waits only
    // let the decoder settle before a frame, so a stop skips what is left of them.
    if (ctx.timing.reset_high != 0)
        for (int i = 0; i < 10 && !stop_requested(ctx); ++i)
            delayusingrtc(ctx, ctx.timing.reset_high);
    set_write_data(ctx);
}

void write_1bit(iface_ctx& ctx, std::uint8_t bitdata) {
    if (bitdata == 1)
        set_write_data(ctx);
    else
        clr_write_data(ctx);
    delayusingrtc(ctx, ctx.timing.bit_setup);
    set_clock(ctx);
    delayusingrtc(ctx, ctx.timing.bit_clock);
    clr_clock(ctx);
    delayusingrtc(ctx, ctx.timing.bit_clock);
}

std::uint8_t rd_1bit(iface_ctx& ctx) {
    std::uint8_t& bit = ctx.awaited_answer;
    rd_1bit_later(ctx, bit);
    settle_reads(ctx);
    return bit;
}

void rd_1bit_later(iface_ctx& ctx, std::uint8_t& bit) {
    // The bit is taken before its clock pulse; the pulse moves the chip on to the next bit.
    bit = 0;
    delayusingrtc(ctx, ctx.timing.bit_sample);
    read_data_later(ctx, bit, 1);
    set_clock(ctx);
    delayusingrtc(ctx, ctx.timing.bit_clock);
    clr_clock(ctx);
}

void wr_array(iface_ctx& ctx, std::uint16_t arrayno, const pcf_array& warray) {
    frame_start(ctx);
    command(ctx, 0, arrayno);
    prog_pulse(ctx);
    write_1bit(ctx, 0);
    for (const std::uint8_t bit : warray)
        write_1bit(ctx, bit);
    prog_pulse(ctx);
    write_1bit(ctx, 0);
    write_1bit(ctx, 1);
    write_1bit(ctx, 1);
}

void rd_array(iface_ctx& ctx, std::uint16_t arrayno, pcf_array& rarray) {
    frame_start(ctx);
    command(ctx, 1, arrayno);
    // Turn-around: data_enable falls while the clock is high, and the decoder takes the line.
    set_clock(ctx);
    delayusingrtc(ctx, ctx.timing.bit_setup);
    clr_data_enable(ctx);
    clr_clock(ctx);
    for (std::uint8_t& bit : rarray)
        rd_1bit_later(ctx, bit);
    set_data_enable(ctx);
    for (int i = 0; i < 3; ++i)
        write_1bit(ctx, 1);
    settle_reads(ctx);
}

}  // namespace pgm
