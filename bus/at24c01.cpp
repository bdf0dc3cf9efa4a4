// Bit-banged two-wire master for the pager's 24C01. The bus speed is set only by the settle wait
// that follows every scl and sda change, so one bit is three line_settle periods.

#include "bus/at24c01.h"

#include <algorithm>
#include <cstddef>
#include <exception>

#include "bus/at24c01_timing.h"
#include "bus/bus_bracket.h"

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

// Counted when the reads are settled: a port that queues its commands answers at the page's end.
void device_address_ack(iface_ctx& ctx) {
    if (ctx.pending_nak_count == std::size(ctx.pending_naks)) settle_reads(ctx);
    std::uint8_t& nak = ctx.pending_naks[ctx.pending_nak_count++];
    nak = 0;
    ack_in_later(ctx, nak);
}

// An acknowledge nobody acts on (a transfer never stops on one), read as the design reads it.
void unused_ack(iface_ctx& ctx) { ack_in_later(ctx, ctx.unused_answer); }

// Shows a poll to the progress observer as one nominal write cycle plus the poll that is
// answered, however long the part really takes: the total of a transfer is known beforehand.
class poll_progress final : public wait_observer {
public:
    static constexpr std::uint64_t nominal =
        at24::counts_at_least(at24::nominal_write_cycle_ns) + 35 * std::uint64_t{at24::fast_half_bit};

    explicit poll_progress(iface_ctx& ctx)
        : outer_(ctx.observer), installed_(ctx.observer, this), unwinding_(std::uncaught_exceptions()) {}
    // The rest of the nominal length, unless an exception unwinds: the outer observer may be what threw.
    ~poll_progress() {
        if (std::uncaught_exceptions() > unwinding_) return;
        if (outer_ != nullptr && shown_ < nominal) outer_->waited(static_cast<std::uint16_t>(nominal - shown_));
    }
    poll_progress(const poll_progress&) = delete;
    poll_progress& operator=(const poll_progress&) = delete;

    void waited(std::uint16_t counts) override {
        const std::uint64_t part = std::min<std::uint64_t>(counts, nominal - shown_);
        shown_ += part;
        if (outer_ != nullptr && part != 0) outer_->waited(static_cast<std::uint16_t>(part));
    }

private:
    wait_observer* outer_;
    scoped_assign<wait_observer*> installed_;
    int unwinding_;
    std::uint64_t shown_ = 0;
};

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

ack_result ack_in(iface_ctx& ctx) {
    std::uint8_t& nak = ctx.awaited_answer;
    nak = 0;
    ack_in_later(ctx, nak);
    settle_reads(ctx);
    return nak == 0 ? ack_result::acknowledged : ack_result::not_acknowledged;
}

void ack_in_later(iface_ctx& ctx, std::uint8_t& nak) {
    // sda is released only once scl is high: the slave already holds it low if it acknowledges.
    set_scl(ctx);
    rd_sda_later(ctx, nak, 1);
    clr_scl(ctx);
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
    std::uint8_t& datain = ctx.awaited_answer;
    rd_8bits_later(ctx, datain);
    settle_reads(ctx);
    return datain;
}

void rd_8bits_later(iface_ctx& ctx, std::uint8_t& datain) {
    // Sampled before its own clock pulse: the slave puts each bit out on the previous falling edge.
    datain = 0;
    for (std::uint8_t mask = 0x80; mask != 0; mask >>= 1) {
        rd_sda_later(ctx, datain, mask);
        set_scl(ctx);
        clr_scl(ctx);
    }
}

void dummy_wr(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr) {
    e2start(ctx);
    wr_8bits(ctx, device_address(device_write, eepage));
    device_address_ack(ctx);
    wr_8bits(ctx, eewadr);
    unused_ack(ctx);
}

void dadr_rd(iface_ctx& ctx, std::uint8_t eepage) {
    e2start(ctx);
    wr_8bits(ctx, device_address(device_read, eepage));
    device_address_ack(ctx);
}

poll_result wr_8bytes(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr, std::uint16_t bufcnt,
                      const image& databufout, std::uint64_t* busy_ns) {
    dummy_wr(ctx, eepage, eewadr);
    for (int k = 0; k < 8; ++k, ++bufcnt) {
        wr_8bits(ctx, databufout[bufcnt % databufout.size()]);
        unused_ack(ctx);
    }
    e2stop(ctx);
    const poll_result r = write_cycle(ctx, eepage, busy_ns);
    // After the write cycle is under way: a queuing port's answers come back while it runs.
    settle_reads(ctx);
    return r;
}

poll_result write_cycle(iface_ctx& ctx, std::uint8_t eepage, std::uint64_t* busy_ns) {
    if (ctx.speed == bus_speed::design) {
        // The program's own way: a fixed wait alone covers the chip's internal write cycle.
        delayusingrtc(ctx, ctx.timing.write_cycle);
        return poll_result::done;
    }
    return ack_poll(ctx, eepage, busy_ns);
}

poll_result ack_poll(iface_ctx& ctx, std::uint8_t eepage, std::uint64_t* busy_ns) {
    poll_progress shown(ctx);
    const std::uint64_t began = ctx.clk.now_ns();
    // A part's write cycle hardly changes from one page to the next: after the last page it was
    // still busy at *busy_ns, so the first poll can wait that long and the next follow at once.
    // Without that knowledge the bus rests between polls.
    const std::uint64_t expected = busy_ns != nullptr ? *busy_ns : 0;
    if (expected != 0)
        delayusingrtc(ctx, static_cast<std::uint16_t>(std::min<std::uint64_t>(expected, at24::poll_limit_ns) *
                                                      1193182ULL / 1'000'000'000ULL));
    std::uint64_t refused_at = 0;  // start of the last poll the part refused
    bool first = true;
    for (;;) {
        if (expected == 0) delayusingrtc(ctx, at24::poll_gap);
        const std::uint64_t at = ctx.clk.now_ns() - began;
        // The limit is judged before the poll, so the last poll starts after it: a program held
        // back by the scheduler past the limit still asks the part once more before giving up.
        const bool last = at >= at24::poll_limit_ns;
        e2start(ctx);
        wr_8bits(ctx, device_address(device_write, eepage));
        const ack_result answer = ack_in(ctx);
        e2stop(ctx);
        if (answer == ack_result::acknowledged) {
            // Answered at once: the cycle was shorter this time, so look earlier next time.
            if (busy_ns != nullptr) *busy_ns = first ? expected - expected / 4 : refused_at;
            return poll_result::done;
        }
        if (last) return poll_result::gave_up;
        refused_at = at;
        first = false;
    }
}

poll_result wr_page(iface_ctx& ctx, std::uint8_t eepage, const image& databufout) {
    std::uint64_t busy_ns = 0;
    // A stop is taken only between pages: a page cut short would be programmed half old, half new.
    // A part that never finishes its write cycle takes no more pages: the read-back will fail.
    for (std::uint16_t i = 0; i < 32 && !stop_requested(ctx); ++i)
        if (wr_8bytes(ctx, eepage, static_cast<std::uint8_t>(i * 8), static_cast<std::uint16_t>(i * 8),
                      databufout, &busy_ns) == poll_result::gave_up)
            return poll_result::gave_up;
    return poll_result::done;
}

void rd_page(iface_ctx& ctx, std::uint8_t eepage, image& databufin) {
    dummy_wr(ctx, eepage, 0);
    dadr_rd(ctx, eepage);
    const std::size_t n = readback_bytes(ctx);
    for (std::size_t i = 0; i < n; ++i) {
        rd_8bits_later(ctx, databufin[i]);
        // A stop makes this byte the last: no acknowledge, so the EEPROM lets go of sda.
        if (i + 1 < n && !stop_requested(ctx))
            ack_out(ctx);
        else {
            no_ack_clock(ctx);
            break;
        }
    }
    e2stop(ctx);
    settle_reads(ctx);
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
    unused_ack(ctx);
    e2stop(ctx);
    write_cycle(ctx, eepage);
    settle_reads(ctx);
}

std::uint8_t rd_1byte(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr) {
    dummy_wr(ctx, eepage, eewadr);
    dadr_rd(ctx, eepage);
    std::uint8_t& datain = ctx.awaited_answer;
    rd_8bits_later(ctx, datain);
    no_ack_clock(ctx);
    e2stop(ctx);
    settle_reads(ctx);
    return datain;
}

}  // namespace pgm
