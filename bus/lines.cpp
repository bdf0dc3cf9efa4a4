// Line operations of the programming interface over the five register operations of the port.
// No copy of the registers is kept: the read-back is the only record of the other lines.

#include "bus/lines.h"

#include <cassert>

#include "bus/at24c01_timing.h"

namespace pgm {

namespace {

std::uint8_t with_bit(std::uint8_t v, std::uint8_t mask, bool level) {
    return level ? static_cast<std::uint8_t>(v | mask) : static_cast<std::uint8_t>(v & ~mask);
}

// Only the two-wire lines wait after a change: that wait alone sets the bus speed.
bool settles(line_id id) { return id == line_id::scl || id == line_id::sda; }

}  // namespace

void delayusingrtc(iface_ctx& ctx, std::uint16_t counts) {
    ctx.clk.wait_counts(counts);
    if (ctx.observer != nullptr) ctx.observer->waited(counts);
}

bool stop_requested(iface_ctx& ctx) {
    if (!ctx.stopped && ctx.stop != nullptr && ctx.stop->stop_requested()) ctx.stopped = true;
    return ctx.stopped;
}

void set_line(iface_ctx& ctx, line_id id, bool level) {
    const interface_line& l = line_of(id);
    assert(is_output(l));
    if (l.r == reg::control)
        ctx.lpt.write_control(with_bit(ctx.lpt.read_control(), l.mask, level));
    else
        ctx.lpt.write_data(with_bit(ctx.lpt.read_data(), l.mask, level));
    if (settles(id))
        delayusingrtc(ctx, ctx.speed == bus_speed::fast ? at24::fast_half_bit : ctx.timing.line_settle);
}

std::uint8_t read_line(iface_ctx& ctx, line_id id) { return (ctx.lpt.read_status() & mask_of(id)) ? 1 : 0; }

void read_line_later(iface_ctx& ctx, line_id id, std::uint8_t& into, std::uint8_t set) {
    ctx.lpt.read_status_later(mask_of(id), into, set);
}

void settle_reads(iface_ctx& ctx) {
    ctx.lpt.settle();
    for (std::uint8_t i = 0; i < ctx.pending_nak_count; ++i) ctx.address_naks += ctx.pending_naks[i];
    ctx.pending_nak_count = 0;
}

std::uint8_t rd_sda(iface_ctx& ctx) {
    set_sda(ctx);
    return read_line(ctx, line_id::sda_in);
}

void rd_sda_later(iface_ctx& ctx, std::uint8_t& into, std::uint8_t set) {
    set_sda(ctx);
    read_line_later(ctx, line_id::sda_in, into, set);
}

std::uint8_t read_data(iface_ctx& ctx) {
    clr_data_enable(ctx);
    return read_line(ctx, line_id::data_in);
}

void read_data_later(iface_ctx& ctx, std::uint8_t& into, std::uint8_t set) {
    clr_data_enable(ctx);
    read_line_later(ctx, line_id::data_in, into, set);
}

std::uint8_t power_detect(iface_ctx& ctx) {
    return read_line(ctx, line_id::supply);
}

}  // namespace pgm
