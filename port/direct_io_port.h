// The parallel port by direct register access (ioperm, inb, outb) at an address such as 0x378:
// for machines without the ppdev driver. Needs root or CAP_SYS_RAWIO, and x86 Linux.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/hardware_port.h"

namespace pgm {

// Gets the three registers at base..base+2 by ioperm and gives them back in the destructor. The
// registers are the PC's own, so lines() reads and writes them unchanged. Nothing stops the
// kernel's parport_pc driver from touching the same registers: prefer the ppdev backend.
// On failure the reason (on machines without <sys/io.h>: that direct I/O is not available on
// this machine).
opened_port open_direct_io_port(std::uint16_t base);

// The data register's address a --port value such as "0x378" names: hexadecimal after 0x (or 0X),
// 0x1..0xffff; nothing for any other text.
std::optional<std::uint16_t> port_address(std::string_view text);

// The message for an ioperm that failed with `error_number`.
std::string direct_io_failure(std::uint16_t base, int error_number);

}  // namespace pgm
