// The parallel port on real hardware: the owner type every backend shares, what opening one
// gives, and the parsing the backends' port names have in common.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/outcome.h"
#include "os/clock.h"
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
    // A port that times the waits itself (queued between its line changes) is the transfer's
    // clock; nullptr: the program's real clock times them.
    virtual clock* own_clock() { return nullptr; }
    // What the record's port column names when it is more than the --port value (an adapter's
    // serial number); empty: the value.
    virtual std::string record_name() const { return {}; }

protected:
    hardware_port() = default;
    hardware_port(const hardware_port&) = delete;
    hardware_port& operator=(const hardware_port&) = delete;
};

// What opening a port gives: the port, held, or the reason it could not be opened (what went
// wrong and what to do about it) and no port.
template <class Port>
struct [[nodiscard]] opened {
    std::unique_ptr<Port> port;
    outcome result;
    explicit operator bool() const { return static_cast<bool>(result); }
};
using opened_port = opened<hardware_port>;

// True when the text is the prefix and then one or more decimal digits ("parport0", "parport12").
bool numbered_name(std::string_view text, std::string_view prefix);

}  // namespace pgm
