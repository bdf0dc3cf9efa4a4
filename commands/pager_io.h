// The two commands that talk to the pager: write with read-back and comparison, and read.
#pragma once

#include <functional>
#include <string>

#include "bus/at24c01.h"
#include "codec/encoder.h"
#include "state/programmer.h"

namespace pgm {

// How a write with verification ended, and at which timing: what a record of it would keep.
struct write_result {
    bool verified = false;                 // never together with `stopped`
    bus_speed timing = bus_speed::design;  // the timing of the attempt the result comes from
    bool repeated = false;                 // a fast attempt failed and was repeated at the design timing
    bool poll_gave_up = false;             // the fast attempt ended because a write cycle never ended
    bool stopped = false;                  // a stop was asked for: cut short, neither verified nor repeated
    // From the call to the end of the last read-back (or the stop), the closing release_pin not
    // counted: what the screen's record of a write says.
    std::uint64_t took_ns = 0;
};

// What a write shows while it runs; the screen and the command line fill these in.
struct write_view {
    // An attempt begins; for the repeat, `failed` is how the fast attempt ended (else nullptr).
    std::function<void(bus_speed, const write_result* failed)> sending;
    std::function<void(bus_speed)> verifying;             // its read-back begins
    std::function<void(unsigned percent)> progress;       // of the attempt, send and read-back
    // Right after each percent: the ticks still to be waited before the next one, for a screen
    // that chooses when to draw it.
    std::function<void(std::uint64_t counts)> next_percent_in;
};

// State 3: supply test, encoder, write of image and arrays, read-back, "ok!" or "fail!", and
// the address step of an incrementing write format.
write_result write_to_pager(programmer& p);

// State 2: supply test, read of image and arrays, decode and redraw.
void read_from_pager(programmer& p);

// A stop asked for through bus.stop ends either command at the next safe point, with release_pin
// and "fail!" after the message shown; bus.stopped then says so. Either command, however it
// ends, leaves the two-wire lines released.

// The pieces both commands and the command-line modes are made of. Each takes a stop between
// its steps; bus.stopped tells afterwards whether it ran whole.
// The array defaults, then the encoder (the bits the chip carried over must win); its result code.
[[nodiscard]] encode_result encode_for_pager(programmer& p);
// Reset, ini_pin (unless a stop came first), image and the three arrays; gave_up when a fast poll
// did and pages were left out. The bracket is left open: the caller's bus_release closes it.
poll_result send_stores(programmer& p, iface_ctx& bus);
void read_stores(programmer& p, iface_ctx& bus);   // image and arrays into databufin, rarray1..3
void read_pager(programmer& p, iface_ctx& bus);    // reset, bracket, read_stores, release
// 1 when image and arrays read back equal what was written.
[[nodiscard]] bool stores_verified(programmer& p);
// The encoded stores sent and read back at p.bus.speed. A fast attempt that does not verify is
// repeated once, whole, at the design timing, and that repeat gives the result; a stop ends it
// at once. Each attempt is one bracket, closed before the next and before the return, also when
// the view throws.
[[nodiscard]] write_result send_and_verify(programmer& p, const write_view& view);

// Bytes that read back different from what was written, image and arrays together.
[[nodiscard]] unsigned store_differences(const programmer& p);
// What the record is told of a write that ran `duration_ns` (the send and the read-back, a
// repeat included): ok, fail or interrupted, and the timing the result came from.
[[nodiscard]] transfer_report write_report(programmer& p, record_operation operation, const write_result& r,
                                           std::uint64_t duration_ns);

// Why a read did not give the pager's contents: none of its memory's addresses were acknowledged
// (no_acknowledge), or the decoder's bits all read one value, as a line nobody drives reads
// (decoder_silent); none when it looks whole. Counted since p.bus.address_naks was last cleared.
[[nodiscard]] failure_cause read_cause(const programmer& p);
// Why a write that ran to its end did not verify, from the read-back: its memory took no address
// (no_acknowledge), its decoder's bits all read one value (decoder_silent), the memory acknowledged
// but most of the image is not what was written (kept_old_contents: a write that did not take), or
// some bytes differ (read_back_differs). None when it verified or was stopped.
[[nodiscard]] failure_cause write_cause(const programmer& p, const write_result& r);
// The cause for the operator: "no supply", "the decoder did not answer", "12 bytes read back
// different" (with `differences` the bytes that did), ...; empty for none.
[[nodiscard]] std::string cause_words(failure_cause c, unsigned differences);

// After a verified write: the address step of an incrementing write format, or nothing.
void step_after_verified_write(programmer& p);

}  // namespace pgm
