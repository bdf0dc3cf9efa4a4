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

protected:
    ~port() = default;
};

}  // namespace pgm
