// The parallel port as the programming interface sees it: five register operations, with PC
// register values (status bit 7 as the register reads it, the control register as written).
#pragma once

#include <cstdint>

namespace pgm {

class port {
public:
    virtual std::uint8_t read_data() = 0;
    virtual void write_data(std::uint8_t) = 0;
    virtual std::uint8_t read_status() = 0;
    virtual std::uint8_t read_control() = 0;
    virtual void write_control(std::uint8_t) = 0;

    // A status read whose answer may come later: when the register, read at this point of the
    // line sequence, has `mask` set, `set` is or'ed into `into`. A parallel port answers at once;
    // a port that queues its commands answers by its next settle(), so `into` must live until then.
    virtual void read_status_later(std::uint8_t mask, std::uint8_t& into, std::uint8_t set) {
        if ((read_status() & mask) != 0) into = static_cast<std::uint8_t>(into | set);
    }
    // Every answer read_status_later promised is in place.
    virtual void settle() {}
    // True for a port whose read_status_later answers only at settle().
    virtual bool queues_reads() const { return false; }
    // True once a register access has failed (an adapter unplugged, a port gone): what the lines
    // read since then is not a pager's answer.
    virtual bool failed() const { return false; }

protected:
    ~port() = default;
};

}  // namespace pgm
