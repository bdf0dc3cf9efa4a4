// Line operations of the programming interface over the five register operations of the port.
// No copy of the registers is kept: the read-back is the only record of the other lines.

#include "bus/lines.h"

#include "bus/at24c01_timing.h"
#include "port/lpt_wiring.h"

namespace pgm {

namespace {

void data_bit(iface_ctx& ctx, std::uint8_t mask, bool level) {
    const std::uint8_t v = ctx.lpt.read_data();
    ctx.lpt.write_data(level ? static_cast<std::uint8_t>(v | mask)
                             : static_cast<std::uint8_t>(v & ~mask));
}

void bus_bit(iface_ctx& ctx, std::uint8_t mask, bool level) {
    data_bit(ctx, mask, level);
    delayusingrtc(ctx, ctx.speed == bus_speed::fast ? at24::fast_half_bit : ctx.timing.line_settle);
}

void control_bit(iface_ctx& ctx, std::uint8_t mask, bool level) {
    const std::uint8_t v = ctx.lpt.read_control();
    ctx.lpt.write_control(level ? static_cast<std::uint8_t>(v | mask)
                                : static_cast<std::uint8_t>(v & ~mask));
}

}  // namespace

void delayusingrtc(iface_ctx& ctx, std::uint16_t counts) {
    ctx.clk.wait_counts(counts);
    if (ctx.observer != nullptr) ctx.observer->waited(counts);
}

bool stop_requested(iface_ctx& ctx) {
    if (!ctx.stopped && ctx.stop != nullptr && ctx.stop->stop_requested()) ctx.stopped = true;
    return ctx.stopped;
}

void set_reset(iface_ctx& ctx) { data_bit(ctx, wiring::reset, true); }
void clr_reset(iface_ctx& ctx) { data_bit(ctx, wiring::reset, false); }
void set_scl(iface_ctx& ctx) { bus_bit(ctx, wiring::scl, true); }
void clr_scl(iface_ctx& ctx) { bus_bit(ctx, wiring::scl, false); }
void set_sda(iface_ctx& ctx) { bus_bit(ctx, wiring::sda, true); }
void clr_sda(iface_ctx& ctx) { bus_bit(ctx, wiring::sda, false); }
void set_clock(iface_ctx& ctx) { data_bit(ctx, wiring::clock, true); }
void clr_clock(iface_ctx& ctx) { data_bit(ctx, wiring::clock, false); }
void set_data_enable(iface_ctx& ctx) { data_bit(ctx, wiring::data_enable, true); }
void clr_data_enable(iface_ctx& ctx) { data_bit(ctx, wiring::data_enable, false); }
void set_write_data(iface_ctx& ctx) { data_bit(ctx, wiring::write_data, true); }
void clr_write_data(iface_ctx& ctx) { data_bit(ctx, wiring::write_data, false); }
void set_mhz_enable(iface_ctx& ctx) { data_bit(ctx, wiring::mhz_enable, true); }
void clr_mhz_enable(iface_ctx& ctx) { data_bit(ctx, wiring::mhz_enable, false); }
void set_p09(iface_ctx& ctx) { data_bit(ctx, wiring::p09, true); }
void clr_p09(iface_ctx& ctx) { data_bit(ctx, wiring::p09, false); }
void set_p16(iface_ctx& ctx) { control_bit(ctx, wiring::p16, true); }
void clr_p16(iface_ctx& ctx) { control_bit(ctx, wiring::p16, false); }

std::uint8_t rd_sda(iface_ctx& ctx) {
    set_sda(ctx);
    return (ctx.lpt.read_status() & wiring::sda_in) ? 1 : 0;
}

std::uint8_t read_data(iface_ctx& ctx) {
    clr_data_enable(ctx);
    return (ctx.lpt.read_status() & wiring::data_in) ? 1 : 0;
}

std::uint8_t power_detect(iface_ctx& ctx) {
    return (ctx.lpt.read_status() & wiring::supply) ? 1 : 0;
}

}  // namespace pgm
