// VCD writer for the interface lines. The register values are cached from what passes through,
// so tracing adds no port access of its own but the one probe after each write. Records go to the
// file in batches of whole records, so a bit of the fast bus costs no system call, and the file
// always ends after a complete record, however the program ends.

#include "port/vcd_trace.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "os/files.h"
#include "port/interface_lines.h"

namespace pgm {

namespace {

// One wire per line of the table, in its order, named as the table names it; ids 'a', 'b', ...
static_assert(interface_line_count <= 16, "levels_ holds one bit per wire");

char wire_id(std::size_t i) { return static_cast<char>('a' + i); }

std::uint16_t levels_of(std::uint8_t data, std::uint8_t control, std::uint8_t status) {
    std::uint16_t l = 0;
    for (std::size_t i = 0; i < interface_line_count; ++i) {
        const interface_line& w = interface_lines[i];
        const std::uint8_t r = w.r == reg::data ? data : w.r == reg::control ? control : status;
        if (r & w.mask) l = static_cast<std::uint16_t>(l | (1u << i));
    }
    return l;
}

// A batch this large goes out at once: few system calls, and little lost to a SIGKILL.
constexpr std::size_t batch_bytes = 4096;
// From half a batch on, a wait this long (40 us) takes the write, so that a stretch of short
// waits (a read-back) seldom leaves it to come between two of them.
constexpr std::uint16_t batch_wait_counts = 48;

}  // namespace

vcd_trace::vcd_trace(const std::string& path, port& inner, clock& clk, bus_probe* probe, stop_query* stop)
    : inner_(inner), clk_(clk), probe_(probe), stop_(stop) {
    data_ = inner_.read_data();
    control_ = inner_.read_control();
    status_ = probe_ ? probe_->probe_status() : inner_.read_status();
    levels_ = levels_of(data_, control_, status_);
    t0_ = clk_.now_ns();
    // Never onto a device or into a FIFO: only a regular file (a symbolic link's target) is written.
    output_file out = open_output_file(path);
    if (out.fd < 0) {
        error_ = out.result.error();
        return;
    }
    fd_ = out.fd;
    ok_ = true;
    // The waits of a transfer pass through whatever wraps the clock, down to this one. With no
    // room left the batches still go out when full and at finish.
    (void)clk_.add_wait_listener(*this);
    header();
    // At once, so a folder that cannot take the file shows before any transfer.
    flush();
}

vcd_trace::~vcd_trace() { (void)finish(); }

void vcd_trace::waiting(std::uint16_t counts) {
    if (counts >= long_wait_counts || (counts >= batch_wait_counts && buffer_.size() >= batch_bytes / 2)) flush();
}

void vcd_trace::fail(int err) {
    if (error_.empty()) error_ = std::strerror(err);
    ok_ = false;
}

void vcd_trace::flush() {
    std::size_t done = 0;
    while (ok_ && done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n == 0) fail(ENOSPC);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (ok_)
        whole_bytes_ += static_cast<off_t>(buffer_.size());
    else if (done > 0)
        (void)::ftruncate(fd_, whole_bytes_);  // a full disk took part of a record: take it back
    buffer_.clear();
}

outcome vcd_trace::finish() {
    if (fd_ < 0) return ok_ ? outcome() : outcome::failure(error_);
    // A closing timestamp: readers take the last values to hold until it.
    const std::uint64_t t = clk_.now_ns() - t0_;
    stamp(t > last_stamp_ ? t : last_stamp_ + 1);
    flush();
    if (ok_ && ::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
    if (::close(fd_) != 0 && ok_) fail(errno);
    fd_ = -1;
    clk_.remove_wait_listener(*this);
    return ok_ ? outcome() : outcome::failure(error_);
}

void vcd_trace::add(std::string_view text) {
    if (fd_ >= 0 && ok_) buffer_ += text;
}

void vcd_trace::stamp(std::uint64_t t) {
    char text[24];
    text[0] = '#';
    auto end = std::to_chars(text + 1, text + sizeof text - 1, t).ptr;
    *end++ = '\n';
    add(std::string_view(text, static_cast<std::size_t>(end - text)));
    last_stamp_ = t;
}

void vcd_trace::value(std::size_t wire_index, bool level) {
    const char text[3] = {level ? '1' : '0', wire_id(wire_index), '\n'};
    add(std::string_view(text, 3));
}

void vcd_trace::header() {
    add("$version pager programming interface trace $end\n$timescale 1 ns $end\n");
    add("$scope module lpt $end\n");
    for (std::size_t i = 0; i < interface_line_count; ++i) {
        const char id = wire_id(i);
        add("$var wire 1 ");
        add(std::string_view(&id, 1));
        add(" ");
        add(interface_lines[i].name);
        add(" $end\n");
    }
    add("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (std::size_t i = 0; i < interface_line_count; ++i) value(i, (levels_ >> i) & 1);
    add("$end\n");
    last_stamp_ = 0;
}

void vcd_trace::record(std::uint16_t levels) {
    const std::uint16_t moved = levels ^ levels_;
    if (moved == 0)
        return;
    levels_ = levels;
    std::uint64_t t = clk_.now_ns() - t0_;
    if (t <= last_stamp_)
        t = last_stamp_ + 1;
    stamp(t);
    for (std::size_t i = 0; i < interface_line_count; ++i)
        if ((moved >> i) & 1)
            value(i, (levels >> i) & 1);
    // Only whole records go out, so the file never ends inside one. Once a stop is asked for the
    // program may end soon, and the lines it leaves are shown at once.
    if (buffer_.size() >= batch_bytes || (stop_ != nullptr && stop_->stop_requested())) flush();
}

void vcd_trace::write_data(std::uint8_t v) {
    inner_.write_data(v);
    data_ = v;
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
