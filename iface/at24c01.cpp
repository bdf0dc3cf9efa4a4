// Bit-banged two-wire master for the pager's 24C01. The bus speed is set only by the settle wait
// that follows every scl and sda change, so one bit is three line_settle periods.

#include "iface/at24c01.h"

#include <algorithm>
#include <cstddef>

namespace pgm {

namespace {

constexpr std::uint8_t device_write = 0xA0;
constexpr std::uint8_t device_read = 0xA1;

// Only the low three bits of the block number reach the device address.
std::uint8_t device_address(std::uint8_t base, std::uint8_t eepage) {
    return static_cast<std::uint8_t>(base | ((eepage * 2) & 0x0E));
}

std::size_t readback_bytes(const iface_ctx& ctx) {
    return std::min<std::size_t>(ctx.readback_length, image{}.size());
}

// The ninth clock with sda released: the slave sees no acknowledge and stops sending.
void no_ack_clock(iface_ctx& ctx) {
    set_scl(ctx);
    clr_scl(ctx);
}

void device_address_ack(iface_ctx& ctx) {
    if (ack_in(ctx) != 0) ++ctx.address_naks;
}

}  // namespace

void e2start(iface_ctx& ctx) {
    set_sda(ctx);
    set_scl(ctx);
    clr_sda(ctx);  // sda falls while scl is high: the start condition
    clr_scl(ctx);
}

void e2stop(iface_ctx& ctx) {
    clr_scl(ctx);
    clr_sda(ctx);
    set_scl(ctx);
    set_sda(ctx);  // sda rises while scl is high: the stop condition
}

void ini_pin(iface_ctx& ctx) {
    clr_reset(ctx);
    delayusingrtc(ctx, ctx.timing.bus_settle);
    e2stop(ctx);
}

void release_pin(iface_ctx& ctx) {
    e2stop(ctx);
    set_reset(ctx);
}

void ack_out(iface_ctx& ctx) {
    clr_sda(ctx);
    set_scl(ctx);
    clr_scl(ctx);
    set_sda(ctx);
}

std::uint8_t ack_in(iface_ctx& ctx) {
    // sda is released only once scl is high: the slave already holds it low if it acknowledges.
    set_scl(ctx);
    const std::uint8_t level = rd_sda(ctx);
    clr_scl(ctx);
    return level;
}

void wr_8bits(iface_ctx& ctx, std::uint8_t dataout) {
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        if ((dataout & mask) == mask)
            set_sda(ctx);
        else
            clr_sda(ctx);
        set_scl(ctx);
        clr_scl(ctx);
    }
}

std::uint8_t rd_8bits(iface_ctx& ctx) {
    // Sampled before its own clock pulse: the slave puts each bit out on the previous falling edge.
    std::uint8_t datain = 0;
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        if (rd_sda(ctx))
            datain |= mask;
        set_scl(ctx);
        clr_scl(ctx);
    }
    return datain;
}

void dummy_wr(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr) {
    e2start(ctx);
    wr_8bits(ctx, device_address(device_write, eepage));
    device_address_ack(ctx);
    wr_8bits(ctx, eewadr);
    ack_in(ctx);
}

void dadr_rd(iface_ctx& ctx, std::uint8_t eepage) {
    e2start(ctx);
    wr_8bits(ctx, device_address(device_read, eepage));
    device_address_ack(ctx);
}

void wr_8bytes(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr, std::uint16_t bufcnt,
               const image& databufout) {
    dummy_wr(ctx, eepage, eewadr);
    for (int k = 0; k < 8; ++k, ++bufcnt) {
        wr_8bits(ctx, databufout[bufcnt % databufout.size()]);
        ack_in(ctx);
    }
    e2stop(ctx);
    // No acknowledge polling: the fixed wait alone covers the chip's internal write cycle.
    delayusingrtc(ctx, ctx.timing.write_cycle);
}

void wr_page(iface_ctx& ctx, std::uint8_t eepage, const image& databufout) {
    // A stop is taken only between pages: a page cut short would be programmed half old, half new.
    for (std::uint16_t i = 0; i < 32 && !stop_requested(ctx); ++i)
        wr_8bytes(ctx, eepage, static_cast<std::uint8_t>(i * 8), static_cast<std::uint16_t>(i * 8),
                  databufout);
}

void rd_page(iface_ctx& ctx, std::uint8_t eepage, image& databufin) {
    dummy_wr(ctx, eepage, 0);
    dadr_rd(ctx, eepage);
    const std::size_t n = readback_bytes(ctx);
    for (std::size_t i = 0; i < n; ++i) {
        databufin[i] = rd_8bits(ctx);
        // A stop makes this byte the last: no acknowledge, so the EEPROM lets go of sda.
        if (i + 1 < n && !stop_requested(ctx))
            ack_out(ctx);
        else {
            no_ack_clock(ctx);
            break;
        }
    }
    e2stop(ctx);
}

std::uint8_t verifybuf(const iface_ctx& ctx, const image& databufin, const image& databufout) {
    const std::size_t n = readback_bytes(ctx);
    for (std::size_t i = 0; i < n; ++i)
        if (databufin[i] != databufout[i])
            return 0;
    return 1;
}

void wr_1byte(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr, std::uint8_t dataout) {
    dummy_wr(ctx, eepage, eewadr);
    wr_8bits(ctx, dataout);
    ack_in(ctx);
    e2stop(ctx);
    delayusingrtc(ctx, ctx.timing.write_cycle);
}

std::uint8_t rd_1byte(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr) {
    dummy_wr(ctx, eepage, eewadr);
    dadr_rd(ctx, eepage);
    const std::uint8_t datain = rd_8bits(ctx);
    no_ack_clock(ctx);
    e2stop(ctx);
    return datain;
}

}  // namespace pgm
