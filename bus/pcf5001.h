// The PCF5001 decoder driver: its reset, single bits on the clocked serial link, and the write
// and read frames that move one 38-bit array between the PC and the chip.
#pragma once

#include <cstdint>

#include "model/pager_config.h"
#include "bus/lines.h"

namespace pgm {

// The link has no acknowledge: a frame is clocked out or in whatever the chip does, and a fault
// shows only when the arrays read back differ from those written.

// Holds the decoder in reset, then leaves the link idle: clock 0, write_data 1, data_enable 1,
// mhz_enable 0, p09 1, p16 0. A stop (stop_requested) skips what is left of the settle waits
// after the reset, never the reset itself.
// The frames below are never cut: a caller asks for a stop between them.
void reset_5001(iface_ctx& ctx);
// Sends a 1 only for bitdata == 1; any other value sends 0. Leaves clock low.
void write_1bit(iface_ctx& ctx, std::uint8_t bitdata);
// The decoder's current bit, 0 or 1, then one clock pulse to move it on. Leaves data_enable 0.
std::uint8_t rd_1bit(iface_ctx& ctx);
// rd_1bit into `bit`, complete by the next settle_reads.
void rd_1bit_later(iface_ctx& ctx, std::uint8_t& bit);
// arrayno 1, 2 or 3; element 0 goes first. Ends with clock 0, write_data 1, mhz_enable 0.
void wr_array(iface_ctx& ctx, std::uint16_t arrayno, const pcf_array& warray);
// arrayno 1, 2 or 3; element 0 comes first. Ends with clock 0, write_data 1, data_enable 1.
void rd_array(iface_ctx& ctx, std::uint16_t arrayno, pcf_array& rarray);

}  // namespace pgm
