// VCD writer for the interface lines. The register values are cached from what passes through,
// so tracing adds no port access of its own but the one probe after each write.

#include "platform/vcd_trace.h"

#include <cstdarg>
#include <iterator>

#include "platform/lpt_wiring.h"

namespace pgm {

namespace {

// The state of the lines is kept as one 16-bit word with a bit per entry of the table below. A
// write or a status read goes to the wrapped port first; the cached registers are then packed into
// such a word, and record() writes out the bits that differ from the previous one. The constructor
// takes the starting levels before it opens the file, and header() dumps them as time 0.
struct wire {
    const char* name;
    char id;
};

// An entry's position is its bit number in the levels word, so the order must match levels_of():
// p16 is entry 8 and is set there by 1u << 8. Each id must stay unique, since value changes name a
// wire by its id alone.
constexpr wire wires[] = {
    {"reset", 'a'},  {"scl", 'b'},        {"sda", 'c'},        {"clock", 'd'},
    {"data_enable", 'e'}, {"write_data", 'f'}, {"mhz_enable", 'g'}, {"p09", 'h'},
    {"p16", 'i'},    {"sda_in", 'j'},     {"data_in", 'k'},    {"supply", 'l'},
};

// Wires 0..7 are the data register bits D0..D7, in wiring order.
std::uint16_t levels_of(std::uint8_t data, std::uint8_t control, std::uint8_t status) {
    std::uint16_t l = data;
    if (control & wiring::p16) l |= 1u << 8;
    if (status & wiring::sda_in) l |= 1u << 9;
    if (status & wiring::data_in) l |= 1u << 10;
    if (status & wiring::supply) l |= 1u << 11;
    return l;
}

}  // namespace

vcd_trace::vcd_trace(const std::string& path, port& inner, clock& clk, bus_probe* probe)
    : inner_(inner), clk_(clk), probe_(probe) {
    data_ = inner_.read_data();
    control_ = inner_.read_control();
    status_ = probe_ ? probe_->probe_status() : inner_.read_status();
    levels_ = levels_of(data_, control_, status_);
    t0_ = clk_.now_ns();
    file_ = std::fopen(path.c_str(), "w");
    ok_ = file_ != nullptr;
    if (ok_)
        header();
}

vcd_trace::~vcd_trace() {
    if (file_)
        std::fclose(file_);
}

void vcd_trace::print(const char* fmt, ...) {
    if (!file_)
        return;
    va_list args;
    va_start(args, fmt);
    // A failed write clears ok_ for good, but later calls still try to write.
    if (std::vfprintf(file_, fmt, args) < 0)
        ok_ = false;
    va_end(args);
}

void vcd_trace::header() {
    print("$version pager programming interface trace $end\n$timescale 1 ns $end\n");
    print("$scope module lpt $end\n");
    for (const wire& w : wires)
        print("$var wire 1 %c %s $end\n", w.id, w.name);
    print("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (std::size_t i = 0; i < std::size(wires); ++i)
        print("%c%c\n", (levels_ >> i) & 1 ? '1' : '0', wires[i].id);
    print("$end\n");
    // Time 0 now counts as used, so the first change is stamped 1 or later.
    stamped_ = true;
    last_stamp_ = 0;
}

void vcd_trace::record(std::uint16_t levels) {
    const std::uint16_t moved = levels ^ levels_;
    if (moved == 0)
        return;
    levels_ = levels;
    std::uint64_t t = clk_.now_ns() - t0_;
    // Stamps must rise strictly: changes at 500, 500 and 501 ns are written as 500, 501 and 502.
    if (stamped_ && t <= last_stamp_)
        t = last_stamp_ + 1;
    last_stamp_ = t;
    stamped_ = true;
    print("#%llu\n", static_cast<unsigned long long>(t));
    for (std::size_t i = 0; i < std::size(wires); ++i)
        if ((moved >> i) & 1)
            print("%c%c\n", (levels >> i) & 1 ? '1' : '0', wires[i].id);
}

void vcd_trace::write_data(std::uint8_t v) {
    inner_.write_data(v);
    data_ = v;
    // The outputs are recorded before the probe, so an input that reacts to this write gets a
    // later stamp than its cause.
    record(levels_of(data_, control_, status_));
    if (probe_) {
        status_ = probe_->probe_status();
        record(levels_of(data_, control_, status_));
    }
}

void vcd_trace::write_control(std::uint8_t v) {
    inner_.write_control(v);
    control_ = v;
    record(levels_of(data_, control_, status_));
}

std::uint8_t vcd_trace::read_status() {
    status_ = inner_.read_status();
    record(levels_of(data_, control_, status_));
    return status_;
}

}  // namespace pgm
