// The 24C01 two-wire EEPROM driver: start and stop, bytes and acknowledges bit-banged on scl and
// sda, and the page write, sequential read and comparison of the 256-byte pager image.
#pragma once

#include <cstdint>

#include "model/pager_config.h"
#include "bus/lines.h"

namespace pgm {

// The slave's answer on the ninth clock: the design's sda level 0 read as a name.
enum class ack_result : std::uint8_t { acknowledged, not_acknowledged };

// How the wait for a page's write cycle ended: done (at the design timing the fixed wait always
// is), or gave_up when the fast bus's polls found the part still busy after the poll limit.
enum class poll_result : std::uint8_t { done, gave_up };

// Transfers never stop on a missing acknowledge: every write and read runs to the end and a fault
// shows only in verifybuf; the one exception is the fast bus's poll limit (wr_page). Every
// transaction starts and ends with scl and sda high. A device address nobody acknowledged is
// counted in ctx.address_naks (a refused poll is not).

void e2start(iface_ctx& ctx);  // also the repeated start; leaves scl low, sda low
void e2stop(iface_ctx& ctx);   // leaves scl and sda high
// Takes the bus from the pager (reset = 0), lets it settle, and idles it with a stop.
void ini_pin(iface_ctx& ctx);
// Ends the transfer bracket: stop, then hands the bus back (reset = 1).
void release_pin(iface_ctx& ctx);
void ack_out(iface_ctx& ctx);        // the master's acknowledge; leaves sda released
ack_result ack_in(iface_ctx& ctx);  // the slave's; leaves scl low, sda released
// ack_in whose answer is needed only later: `nak` gets 1 for a refusal by the next settle_reads.
void ack_in_later(iface_ctx& ctx, std::uint8_t& nak);
void wr_8bits(iface_ctx& ctx, std::uint8_t dataout);  // leaves the last bit on sda, scl low
std::uint8_t rd_8bits(iface_ctx& ctx);                // leaves sda released, scl low
// rd_8bits into `datain`, complete by the next settle_reads.
void rd_8bits_later(iface_ctx& ctx, std::uint8_t& datain);
// Device address for writing, then the word address; no stop.
void dummy_wr(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr);
// Repeated start and the device address for reading.
void dadr_rd(iface_ctx& ctx, std::uint8_t eepage);
// Eight bytes of databufout from bufcnt (taken modulo 256) in one page write, then the write
// cycle, as write_cycle ends it. busy_ns: see ack_poll.
poll_result wr_8bytes(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr, std::uint16_t bufcnt,
                      const image& databufout, std::uint64_t* busy_ns = nullptr);
// After a write's stop: the fixed write_cycle wait at the design speed (always done),
// acknowledge polling on the fast bus.
poll_result write_cycle(iface_ctx& ctx, std::uint8_t eepage, std::uint64_t* busy_ns = nullptr);
// Start and the write address, repeated until the part acknowledges; every poll ends with a stop.
// gave_up: still busy after the poll limit. With busy_ns (how long after its stop the previous
// page still refused a poll; 0 unknown) the first poll waits that long and the rest follow at
// once, and it is updated for the next page; without it the bus rests between polls.
poll_result ack_poll(iface_ctx& ctx, std::uint8_t eepage, std::uint64_t* busy_ns = nullptr);
// The whole image as 32 page writes to word addresses 0, 8, ..., 248. A stop (stop_requested)
// is taken after a page's write cycle; the pages not yet sent keep what they held. gave_up when a
// poll did, and the remaining pages were not sent.
poll_result wr_page(iface_ctx& ctx, std::uint8_t eepage, const image& databufout);
// Reads readback_length bytes from word address 0 into databufin; the rest keeps what it held.
// A stop ends the read after the current byte, closed as a last byte and a stop condition.
void rd_page(iface_ctx& ctx, std::uint8_t eepage, image& databufin);
// 1 when bytes 0..readback_length-1 agree, else 0.
[[nodiscard]] std::uint8_t verifybuf(const iface_ctx& ctx, const image& databufin, const image& databufout);
void wr_1byte(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr, std::uint8_t dataout);
std::uint8_t rd_1byte(iface_ctx& ctx, std::uint8_t eepage, std::uint8_t eewadr);

}  // namespace pgm
