// Parsing the --port value for real hardware and handing it to the backend that serves it.
#include "port/hardware_port.h"

#include <string_view>

#include "port/direct_io_port.h"
#include "port/ieee1284_port.h"

namespace pgm {
namespace {

bool is_decimal(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint16_t> hex_address(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
        if (v > 0xFFFF) return std::nullopt;  // checked per digit, so long inputs cannot overflow
    }
    if (v == 0) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

hardware_port::~hardware_port() = default;

std::optional<hardware_port_target> parse_hardware_port(const std::string& text) {
    std::string_view t = text;
    auto numbered = [&](std::string_view prefix) { return t.starts_with(prefix) && is_decimal(t.substr(prefix.size())); };
    if (numbered("parport") || numbered("/dev/parport")) return hardware_port_target{hardware_port_kind::parport, text, 0};
    if (numbered("/dev/usb/lp")) return hardware_port_target{hardware_port_kind::usb_printer, text, 0};
    if (t.starts_with("0x") || t.starts_with("0X")) {
        if (auto base = hex_address(t.substr(2))) return hardware_port_target{hardware_port_kind::direct_io, {}, *base};
    }
    return std::nullopt;
}

std::unique_ptr<hardware_port> open_hardware_port(const std::string& text, std::string& error) {
    auto target = parse_hardware_port(text);
    if (!target) {
        error = "unknown port " + text + ": use parportN, /dev/parportN or a port address such as 0x378";
        return nullptr;
    }
    switch (target->kind) {
    case hardware_port_kind::parport:
    case hardware_port_kind::usb_printer:
        return open_ieee1284_port(target->name, error);
    case hardware_port_kind::direct_io:
        return open_direct_io_port(target->base, error);
    }
    error = "unknown port " + text;
    return nullptr;
}

}  // namespace pgm
