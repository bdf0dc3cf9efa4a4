// The parallel port by direct register access (ioperm, inb, outb) at an address such as 0x378:
// for machines without the ppdev driver. Needs root or CAP_SYS_RAWIO, and x86 Linux.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/hardware_port.h"

namespace pgm {

// Gets the three registers at base..base+2 by ioperm and gives them back in the destructor. The
// registers are the PC's own, so lines() reads and writes them unchanged. Nothing stops the
// kernel's parport_pc driver from touching the same registers: prefer the ppdev backend.
// On failure: nullptr, and `error` says why (on machines without <sys/io.h>: that direct I/O is
// not available on this machine).
[[nodiscard]] std::unique_ptr<hardware_port> open_direct_io_port(std::uint16_t base, std::string& error);

// The message for an ioperm that failed with `error_number`.
std::string direct_io_failure(std::uint16_t base, int error_number);

}  // namespace pgm
