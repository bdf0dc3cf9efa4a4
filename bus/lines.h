// The lowest layer of the programming interface: one set and one read over the line table, the
// design's name for each line level, the supply test and the timed wait. The protocols in at24c01
// and pcf5001 use only these.
#pragma once

#include <cstdint>

#include "os/clock.h"
#include "port/interface_lines.h"
#include "port/port.h"
#include "os/stop_signals.h"
#include "profiles/variant_profile.h"

namespace pgm {

// Told of every wait as it ends: how a long transfer shows its progress.
class wait_observer {
public:
    virtual void waited(std::uint16_t counts) = 0;

protected:
    ~wait_observer() = default;
};

// Which timing the two-wire bus runs at: the program's own, or the fast one (the EEPROM class's
// shortest phases, and acknowledge polling in place of the fixed write-cycle wait). The decoder
// and the resets keep the program's timing either way.
enum class bus_speed : std::uint8_t { design, fast };

// What a transfer needs from outside: the port, the clock and the program's timing. Owned by the
// caller; several contexts may live side by side.
struct iface_ctx {
    port& lpt;
    clock& clk;
    const timing_counts& timing;
    std::uint16_t readback_length;  // image bytes read back and compared, at most 256
    wait_observer* observer = nullptr;
    // Asked at the safe points of a transfer; none: every transfer runs to its end.
    stop_query* stop = nullptr;
    // Set by the first stop_requested that said yes, and kept: the transfer was cut short.
    bool stopped = false;
    // Device addresses sent on the two-wire bus that no device acknowledged. The transfers never
    // act on it; a caller clears it before a transfer and looks afterwards.
    std::uint32_t address_naks = 0;
    // Device-address acknowledges read but not yet answered (a queuing port answers late): each
    // slot is 1 for a refusal, and settle_reads counts them into address_naks.
    std::uint8_t pending_naks[8] = {};
    std::uint8_t pending_nak_count = 0;
    std::uint8_t unused_answer = 0;  // where the answers nobody looks at go
    // The answer of a read the caller waits for; here rather than on the stack, so that a read
    // queued when an exception cut its caller short still has a place to land.
    std::uint8_t awaited_answer = 0;
    bus_speed speed = bus_speed::design;
};

// True when the transfer is to end at this safe point (and from then on).
bool stop_requested(iface_ctx& ctx);

// Waits `counts` ticks of the 1.193182 MHz timer clock; never shorter.
void delayusingrtc(iface_ctx& ctx, std::uint16_t counts);

// Sets output line `id` to `level` by read-modify-write of its register, so the other lines keep
// the levels the register holds. The two-wire lines (scl, sda) then wait line_settle (on the fast
// bus its half-bit); the others do not wait. `id` names an output (data or control register).
void set_line(iface_ctx& ctx, line_id id, bool level);
// Input line `id` as its status bit reads, 0 or 1. Touches no output.
[[nodiscard]] std::uint8_t read_line(iface_ctx& ctx, line_id id);

// read_line for a caller that needs the answer only later: `set` is or'ed into `into` when the
// line reads 1, by the next settle_reads (the parallel port answers at once).
void read_line_later(iface_ctx& ctx, line_id id, std::uint8_t& into, std::uint8_t set);
// Every answer asked for with a _later read is in place, and the pending address acknowledges
// are counted. The protocols call it where they branch on an answer or hand their results back.
void settle_reads(iface_ctx& ctx);

// The design's names for the levels, as the protocols are written with them.
inline void set_reset(iface_ctx& ctx) { set_line(ctx, line_id::reset, true); }
inline void clr_reset(iface_ctx& ctx) { set_line(ctx, line_id::reset, false); }
inline void set_scl(iface_ctx& ctx) { set_line(ctx, line_id::scl, true); }
inline void clr_scl(iface_ctx& ctx) { set_line(ctx, line_id::scl, false); }
inline void set_sda(iface_ctx& ctx) { set_line(ctx, line_id::sda, true); }
inline void clr_sda(iface_ctx& ctx) { set_line(ctx, line_id::sda, false); }
inline void set_clock(iface_ctx& ctx) { set_line(ctx, line_id::clock, true); }
inline void clr_clock(iface_ctx& ctx) { set_line(ctx, line_id::clock, false); }
inline void set_data_enable(iface_ctx& ctx) { set_line(ctx, line_id::data_enable, true); }
inline void clr_data_enable(iface_ctx& ctx) { set_line(ctx, line_id::data_enable, false); }
inline void set_write_data(iface_ctx& ctx) { set_line(ctx, line_id::write_data, true); }
inline void clr_write_data(iface_ctx& ctx) { set_line(ctx, line_id::write_data, false); }
inline void set_mhz_enable(iface_ctx& ctx) { set_line(ctx, line_id::mhz_enable, true); }
inline void clr_mhz_enable(iface_ctx& ctx) { set_line(ctx, line_id::mhz_enable, false); }
inline void set_p09(iface_ctx& ctx) { set_line(ctx, line_id::p09, true); }
inline void clr_p09(iface_ctx& ctx) { set_line(ctx, line_id::p09, false); }
inline void set_p16(iface_ctx& ctx) { set_line(ctx, line_id::p16, true); }  // control register bit 2 only
inline void clr_p16(iface_ctx& ctx) { set_line(ctx, line_id::p16, false); }

// The two-wire data line as the bus sees it, 0 or 1. Releases sda first (and so waits
// line_settle), because an open-drain line held low by us would always read 0; sda stays released.
std::uint8_t rd_sda(iface_ctx& ctx);
void rd_sda_later(iface_ctx& ctx, std::uint8_t& into, std::uint8_t set);  // the same, answered later

// The decoder's data line, 0 or 1. Clears data_enable first, so the decoder's bit reaches the
// port, and leaves it 0; no wait of its own, the caller has waited before.
std::uint8_t read_data(iface_ctx& ctx);
void read_data_later(iface_ctx& ctx, std::uint8_t& into, std::uint8_t set);  // the same, answered later

// 1 when the pager's supply is present. Touches no output.
[[nodiscard]] std::uint8_t power_detect(iface_ctx& ctx);

}  // namespace pgm
