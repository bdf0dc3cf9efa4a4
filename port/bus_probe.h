// Lets a trace see the interface's inputs change when they change, not only when the program
// reads them: a simulated device knows its output levels at every moment.
#pragma once

#include <cstdint>

namespace pgm {

class bus_probe {
public:
    // The status register as a read would give it now, with no effect on the device.
    virtual std::uint8_t probe_status() = 0;

protected:
    ~bus_probe() = default;
};

}  // namespace pgm
