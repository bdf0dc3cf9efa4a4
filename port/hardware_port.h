// The parallel port on real hardware, as the shell opens it from the --port value: the parsing of
// that value, the owner type both backends share, and the factory that picks the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port/port.h"

namespace pgm {

// An open port, held (claimed, or granted by ioperm) for as long as the object lives and given
// back by its destructor. pgm::port's destructor is protected and not virtual, so a port is owned
// through this type and driven through lines().
class hardware_port {
public:
    virtual ~hardware_port();
    virtual port& lines() = 0;
    // For messages: "parport0 (/dev/parport0)", "0x378 (direct I/O)".
    virtual std::string describe() const = 0;
    // The first register access that failed, if any; after one the port goes on answering with
    // the last good values, so the caller decides when to look.
    virtual std::optional<std::string> fault() const = 0;

protected:
    hardware_port() = default;
    hardware_port(const hardware_port&) = delete;
    hardware_port& operator=(const hardware_port&) = delete;
};

enum class hardware_port_kind {
    parport,      // "parportN" or "/dev/parportN": through libieee1284
    usb_printer,  // "/dev/usb/lpN": recognised only to say why it cannot work
    direct_io,    // "0x378": the registers themselves, by ioperm
};

struct hardware_port_target {
    hardware_port_kind kind = hardware_port_kind::parport;
    std::string name;        // parport, usb_printer: the text as given
    std::uint16_t base = 0;  // direct_io: the data register's address, 0x1..0xFFFF

    bool operator==(const hardware_port_target&) const = default;
};

// Recognises the --port values for real hardware; anything else (such as "sim") gives nullopt.
[[nodiscard]] std::optional<hardware_port_target> parse_hardware_port(const std::string& text);

// Parses `text` and opens that port. On failure: nullptr, and `error` says what went wrong and
// what to do about it.
[[nodiscard]] std::unique_ptr<hardware_port> open_hardware_port(const std::string& text, std::string& error);

}  // namespace pgm
