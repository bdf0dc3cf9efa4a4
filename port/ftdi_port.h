// The FT232H USB adapter through libftdi1, as a parallel port: its MPSSE engine drives the lines
// wired to the interface box's DB-25 pins and times every wait itself, so the layers above see
// the registers and the clock of a PC port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/clock.h"
#include "port/hardware_port.h"
#include "port/interface_lines.h"
#include "port/port.h"

struct ftdi_context;

namespace pgm {

// Where a PC port register bit is wired on the adapter, by DB-25 pin. The data bits and control
// bit 2 equal their pins; control bit 0 and status bit 7 are the inverse of theirs, as on the PC.
struct ftdi_pin {
    int db25_pin;
    reg r;
    std::uint8_t mask;  // the bit in the PC register
    bool inverted;      // the register bit is the inverse of the pin
    bool high_byte;     // ACBUS (else ADBUS)
    std::uint8_t bit;   // the pin's bit in its byte
};

inline constexpr ftdi_pin ftdi_wiring[] = {
    {.db25_pin = 2, .r = reg::data, .mask = 0x01, .inverted = false, .high_byte = true, .bit = 0x01},
    {.db25_pin = 3, .r = reg::data, .mask = 0x02, .inverted = false, .high_byte = false, .bit = 0x02},
    {.db25_pin = 4, .r = reg::data, .mask = 0x04, .inverted = false, .high_byte = false, .bit = 0x04},
    {.db25_pin = 5, .r = reg::data, .mask = 0x08, .inverted = false, .high_byte = false, .bit = 0x08},
    {.db25_pin = 6, .r = reg::data, .mask = 0x10, .inverted = false, .high_byte = false, .bit = 0x10},
    {.db25_pin = 7, .r = reg::data, .mask = 0x20, .inverted = false, .high_byte = false, .bit = 0x20},
    {.db25_pin = 8, .r = reg::data, .mask = 0x40, .inverted = false, .high_byte = false, .bit = 0x40},
    {.db25_pin = 9, .r = reg::data, .mask = 0x80, .inverted = false, .high_byte = false, .bit = 0x80},
    {.db25_pin = 16, .r = reg::control, .mask = 0x04, .inverted = false, .high_byte = true, .bit = 0x02},  // nInit
    {.db25_pin = 1, .r = reg::control, .mask = 0x01, .inverted = true, .high_byte = true, .bit = 0x80},    // nStrobe
    {.db25_pin = 12, .r = reg::status, .mask = 0x20, .inverted = false, .high_byte = true, .bit = 0x04},   // PaperOut
    {.db25_pin = 10, .r = reg::status, .mask = 0x40, .inverted = false, .high_byte = true, .bit = 0x08},   // nAck
    {.db25_pin = 11, .r = reg::status, .mask = 0x80, .inverted = true, .high_byte = true, .bit = 0x10},    // Busy
    {.db25_pin = 15, .r = reg::status, .mask = 0x08, .inverted = false, .high_byte = true, .bit = 0x20},   // nError
    {.db25_pin = 13, .r = reg::status, .mask = 0x10, .inverted = false, .high_byte = true, .bit = 0x40},   // Select
};

// The pin levels of the two bytes for these register values; the inputs and ADBUS0 (the chip's
// clock output, unconnected) read 0.
std::uint8_t ftdi_low_byte(std::uint8_t data, std::uint8_t control);
std::uint8_t ftdi_high_byte(std::uint8_t data, std::uint8_t control);
// The status register for ACBUS read as `high`.
std::uint8_t ftdi_status(std::uint8_t high);

// An FT232H on the bus: its USB serial number (empty when it has none) and description.
struct ftdi_adapter {
    std::string serial, description;
};

struct ftdi_listing {
    std::vector<ftdi_adapter> adapters;
    std::string error;  // the bus could not be searched, or an adapter could not be asked
};
ftdi_listing list_ftdi_adapters();

// Register view, clock and command queue in one: line writes and waits are queued as MPSSE
// commands and sent at the long waits; a read whose answer is needed later is queued too and
// answered at settle(), or when the chip's 1 KiB of answers would fill. Any failed library call
// is taken as the adapter gone: from then on nothing is sent, waits return at once and reads give
// the last good values, and fault() says so.
class ftdi_port final : public port, public hardware_port, public clock {
public:
    ~ftdi_port() override;  // the idle pattern, then the adapter released; the bit mode stays

    std::uint8_t read_data() override { return data_; }
    void write_data(std::uint8_t value) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override { return control_; }
    void write_control(std::uint8_t value) override;
    void read_status_later(std::uint8_t mask, std::uint8_t& into, std::uint8_t set) override;
    void settle() override;
    bool queues_reads() const override { return true; }

    void wait_counts(std::uint16_t counts) override;
    std::uint64_t now_ns() override;

    port& lines() override { return *this; }
    std::string describe() const override;
    std::optional<std::string> fault() const override { return fault_; }
    bool failed() const override { return fault_.has_value(); }
    clock* own_clock() override { return this; }
    std::string record_name() const override;

    // USB transfers so far that waited for answers.
    std::uint64_t round_trips() const { return round_trips_; }

private:
    friend opened<ftdi_port> open_ftdi_port(const std::optional<std::string>& serial);
    ftdi_port(ftdi_context* ctx, std::string serial);
    outcome start();
    void queue_pins(std::uint8_t old_data, std::uint8_t old_control);
    void send();
    bool read_answers(std::uint8_t* into, std::size_t n);
    bool check(int result, const char* what);

    struct pending_read {
        std::uint8_t* into;
        std::uint8_t mask;  // its status register bit
        std::uint8_t pin;  // the status line's ACBUS bit
        bool inverted;
        std::uint8_t set;
    };

    ftdi_context* ctx_;
    std::string serial_;
    std::uint8_t data_ = 0, control_ = 0, status_ = 0;  // last good values, as registers
    std::vector<std::uint8_t> out_;                       // commands not yet sent
    std::vector<pending_read> pending_;                   // answers not yet read, in order
    std::uint64_t queued_ns_ = 0;     // clocked time in out_
    std::uint64_t chip_free_at_ = 0;  // when the chip ends what was sent, on the monotonic clock
    std::uint64_t round_trips_ = 0;
    std::optional<std::string> fault_;
};

// Opens the one FT232H on the bus (no serial given) or the one with that serial number, puts it
// in MPSSE mode at the interface's idle pattern and holds it. Refuses, sending nothing, when there
// is none, when there are several and no serial was given (listing theirs), and names the udev
// rule when the adapter may not be opened.
opened<ftdi_port> open_ftdi_port(const std::optional<std::string>& serial);

// The --port forms, for messages.
inline constexpr const char* ftdi_forms = "--port ftdi (the one adapter) or --port ftdi:SERIAL";

}  // namespace pgm
