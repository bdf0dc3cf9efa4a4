// Direct register access on x86 Linux; elsewhere the factory only explains that there is none.
#include "port/direct_io_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__)) && __has_include(<sys/io.h>)
#include <sys/io.h>
// Both the port class and the working branch of the factory depend on this macro; without it
// <sys/io.h> is not included, so ioperm, inb and outb must not be used outside its guards.
#define PGM_DIRECT_IO 1
#endif

namespace pgm {
namespace {

std::string hex(std::uint16_t v) {
    // The longest result, "0xffff", takes seven bytes with its terminator.
    char s[8];
    std::snprintf(s, sizeof s, "0x%x", static_cast<unsigned>(v));
    return s;
}

#ifdef PGM_DIRECT_IO
// An object stands for port permission already granted: the factory constructs it only after
// ioperm succeeds, and the destructor gives the same three ports back. On Linux that permission
// belongs to the calling thread, so a thread that was already running cannot use the port.
class direct_io_port final : public port, public hardware_port {
public:
    explicit direct_io_port(std::uint16_t base) : base_(base) {}
    ~direct_io_port() override { ioperm(base_, 3, 0); }

    std::uint8_t read_data() override { return inb(base_); }
    void write_data(std::uint8_t v) override { outb(v, base_); }
    // The sum is an int and is narrowed back; it cannot wrap because the factory refuses bases
    // above 0xFFFD.
    std::uint8_t read_status() override { return inb(static_cast<std::uint16_t>(base_ + 1)); }
    std::uint8_t read_control() override { return inb(static_cast<std::uint16_t>(base_ + 2)); }
    void write_control(std::uint8_t v) override { outb(v, static_cast<std::uint16_t>(base_ + 2)); }

    port& lines() override { return *this; }
    std::string describe() const override { return hex(base_) + " (direct I/O)"; }
    std::optional<std::string> fault() const override { return std::nullopt; }  // inb/outb cannot fail

private:
    std::uint16_t base_;
};
#endif

}  // namespace

std::string direct_io_failure(std::uint16_t base, int error_number) {
    if (error_number == EPERM || error_number == EACCES)
        return "direct I/O to " + hex(base) + " needs root or CAP_SYS_RAWIO; use --port parport0 instead";
    if (error_number == ENOSYS)
        return "direct I/O is not available on this machine; use --port parport0 instead";
    return "direct I/O to " + hex(base) + " refused: " + std::strerror(error_number);
}

// The highest base accepted, 0xFFFD, puts the control register at 0xFFFF; 0xFFFE would need
// 0x10000, which does not fit 16 bits.
opened_port open_direct_io_port(std::uint16_t base) {
    // The data, status and control registers follow each other; all three must be addressable.
    if (base == 0 || base > 0xFFFD)
        return {nullptr, outcome::failure("port address " + hex(base) +
                                          " is out of range: its three registers must lie in 0x1..0xffff")};
#ifdef PGM_DIRECT_IO
    // Asking before the object exists means a refusal never runs the destructor, and errno is read
    // before another call can change it.
    if (ioperm(base, 3, 1) != 0) return {nullptr, outcome::failure(direct_io_failure(base, errno))};
    return {std::make_unique<direct_io_port>(base), {}};
#else
    return {nullptr, outcome::failure("direct I/O is not available on this machine; use --port parport0 instead")};
#endif
}

// Each digit shifts the value by 16: "0x378" gives 3, then 55, then 888.
std::optional<std::uint16_t> port_address(std::string_view text) {
    if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
    const std::string_view digits = text.substr(2);
    if (digits.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
        if (v > 0xFFFF) return std::nullopt;  // checked per digit, so long inputs cannot overflow
    }
    // Zero is refused here, but "0xffff" passes and is turned down only by open_direct_io_port(),
    // which needs room for three registers.
    if (v == 0) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace pgm
