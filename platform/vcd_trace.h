// A port decorator that records every line of the programming interface into a VCD file, for
// PulseView, GTKWave or sigrok's decoders. Times come from the clock in use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/bus_probe.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace pgm {

// Wires: reset scl sda clock data_enable write_data mhz_enable p09 p16 (outputs) and
// sda_in data_in supply (the status bits, as the register reads them). With a probe the inputs
// are recorded whenever they change; without one (real hardware) at each status read.
// Changes at one instant get stamps 1 ns apart, so their order survives in the file.
class vcd_trace final : public port {
public:
    vcd_trace(const std::string& path, port& inner, clock& clk, bus_probe* probe = nullptr);
    ~vcd_trace();
    vcd_trace(const vcd_trace&) = delete;
    vcd_trace& operator=(const vcd_trace&) = delete;

    // False once the file could not be opened or a write to it failed; the port works on.
    bool ok() const { return ok_; }

    std::uint8_t read_data() override { return inner_.read_data(); }
    void write_data(std::uint8_t v) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override { return inner_.read_control(); }
    void write_control(std::uint8_t v) override;

private:
    void header();
    void record(std::uint16_t levels);
    std::uint16_t outputs() const;
    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    port& inner_;
    clock& clk_;
    bus_probe* probe_;
    std::FILE* file_ = nullptr;
    bool ok_ = false;
    std::uint64_t t0_ = 0;
    std::uint64_t last_stamp_ = 0;
    bool stamped_ = false;
    std::uint8_t data_ = 0, control_ = 0, status_ = 0;
    std::uint16_t levels_ = 0;  // one bit per wire, in the order above
};

}  // namespace pgm
