// A port decorator that records every line of the programming interface into a VCD file, for
// PulseView, GTKWave or sigrok's decoders. Times come from the clock in use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "model/outcome.h"
#include "port/bus_probe.h"
#include "os/clock.h"
#include "os/stop_signals.h"
#include "port/port.h"

namespace pgm {

// One wire per interface line, named and ordered as interface_lines has them (the status bits as
// the register reads them). With a probe the inputs
// are recorded whenever they change; without one (real hardware) at each status read.
// Changes at one instant get stamps 1 ns apart, so their order survives in the file.
// Records are gathered in memory and written a few KiB at a time, always whole; the file is
// brought up to date at the start of every long wait on the clock (and of a shorter one once half
// a batch is gathered), where the write costs the bus nothing, once `stop` says a stop is asked for
// (the program may end soon), and at finish.
class vcd_trace final : public port, private wait_listener {
public:
    // Creates (or empties) the file and writes the header to it at once. A symbolic link is
    // followed; a target that is no regular file (a device, a FIFO, a folder) is refused and left
    // alone, and error() names what it is.
    // `stop`: asked after each record; none: only the batch size and the long waits flush.
    vcd_trace(const std::string& path, port& inner, clock& clk, bus_probe* probe = nullptr,
              stop_query* stop = nullptr);
    // Finishes the file as finish() does; a failure then is only seen through ok().
    ~vcd_trace();
    vcd_trace(const vcd_trace&) = delete;
    vcd_trace& operator=(const vcd_trace&) = delete;

    // False once the file could not be opened or a write to it failed; the port works on.
    bool ok() const { return ok_; }
    // What went wrong first, as the system words it ("No space left on device"); empty if ok().
    const std::string& error() const { return error_; }
    // Writes a closing timestamp, syncs and closes the file; a failure carries error(). Later
    // calls only repeat that answer, and records after it are not written.
    outcome finish();

    std::uint8_t read_data() override { return inner_.read_data(); }
    void write_data(std::uint8_t v) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override { return inner_.read_control(); }
    void write_control(std::uint8_t v) override;
    // A port that queues its reads keeps them queued: their answers are not recorded, the
    // inputs show at the reads answered at once (and through a probe).
    void read_status_later(std::uint8_t mask, std::uint8_t& into, std::uint8_t set) override {
        if (inner_.queues_reads())
            inner_.read_status_later(mask, into, set);
        else
            port::read_status_later(mask, into, set);
    }
    void settle() override { inner_.settle(); }
    bool queues_reads() const override { return inner_.queues_reads(); }
    bool failed() const override { return inner_.failed(); }

private:
    void waiting(std::uint16_t counts) override;
    void header();
    void record(std::uint16_t levels);
    void stamp(std::uint64_t t);
    void value(std::size_t wire_index, bool level);
    void add(std::string_view text);
    void flush();
    void fail(int err);

    port& inner_;
    clock& clk_;
    bus_probe* probe_;
    stop_query* stop_;
    int fd_ = -1;
    bool ok_ = false;
    std::string error_;
    std::string buffer_;    // whole records not yet written
    off_t whole_bytes_ = 0;  // the file's length up to its last whole record
    std::uint64_t t0_ = 0;
    std::uint64_t last_stamp_ = 0;
    std::uint8_t data_ = 0, control_ = 0, status_ = 0;
    std::uint16_t levels_ = 0;  // one bit per wire, in the table's order
};

}  // namespace pgm
