// An emulated libusb-1.0 for the FT232H tests, loaded into the real program with LD_PRELOAD (or
// linked into a test or benchmark ahead of the library): it presents FT232H adapters to the
// machine's real libftdi1, answers its control requests, and runs the MPSSE engine on the chip's
// own clock, whose pins drive the simulated pager through the interface box's DB-25 wiring.
//
// The chip's clock is the monotonic clock while the chip has nothing to do, and moves on by the
// clocked waits and the commands' own time while it runs a queue; the simulated chips see that
// time, so their timing checks judge what the adapter would put on the wires. Every transfer that
// returns answers costs a round trip.
//
// Read afresh at every call:
//   FAKE_FTDI_SERIALS   comma-separated serial numbers, one adapter each ("-" for an adapter
//                       without one); unset or empty: no adapter
//   FAKE_FTDI_LOG       a file that gets one line per library call (bulk transfers are counted),
//                       every rule broken ("VIOLATION ...") and a summary when the adapter is let go
//   FAKE_FTDI_STORE     the simulated pager's stores, loaded when the adapter is claimed and kept
//                       when it is let go, unplugged or the program ends
//   FAKE_FTDI_RTT_US    the round trip of a transfer that returns data, in microseconds (1000)
//   FAKE_FTDI_FAULTS    comma-separated: eacces (the adapter may not be opened), nosupply,
//                       eeprom-absent
//   FAKE_FTDI_UNPLUG_AFTER  the adapter is gone after this many bulk transfers
//   FAKE_FTDI_PINS      when set, the log also gets every change of the data lines with its chip
//                       time (and whether the pager objected) and each read's count of answers
#include <libusb.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_pager.h"
#include "sim/sim_store.h"
#include "tests/interposer.h"

struct libusb_context {
    int unused;
};
struct libusb_device {
    std::size_t index;
};
struct libusb_device_handle {
    libusb_device* dev;
    bool claimed;
};

namespace {

using interposer::env;

bool has_fault(const char* name) {
    std::string list = ",", item = ",";
    list += env("FAKE_FTDI_FAULTS");
    list += ",";
    item += name;
    item += ",";
    return list.find(item) != std::string::npos;
}

std::vector<std::string> serials() {
    std::vector<std::string> out;
    const std::string s = env("FAKE_FTDI_SERIALS");
    if (s.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        std::string one = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        out.push_back(one == "-" ? std::string() : one);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::uint64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleep_until(std::uint64_t t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1'000'000'000ULL);
    ts.tv_nsec = static_cast<long>(t % 1'000'000'000ULL);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// The chip's time, as the simulated chips read it.
class chip_clock final : public pgm::clock {
public:
    std::uint64_t t = 0;
    void wait_counts(std::uint16_t counts) override { t += pgm::counts_to_ns(counts); }
    std::uint64_t now_ns() override { return t; }
};

// A command is about this long in the engine (a byte at the 60 MHz base clock, or so).
constexpr std::uint64_t command_ns = 50;
constexpr std::size_t chip_answer_room = 1024;
constexpr std::size_t chip_command_room = 1024;
constexpr std::size_t packet_size = 512;

struct answer {
    std::uint8_t value;
    std::uint64_t ready;
};

// One FT232H with the interface box and a pager behind it.
struct chip {
    chip_clock clk;
    std::unique_ptr<pgm::sim_pager> pager;
    bool mpsse = false, ever_mpsse = false;
    bool div5 = true, three_phase = false, adaptive = false;
    std::uint16_t divisor = 0xFFFF;
    std::uint8_t low = 0, low_dir = 0, high = 0, high_dir = 0;
    std::vector<std::uint8_t> partial;  // a command not yet whole
    std::deque<answer> answers;
    std::vector<std::uint64_t> immediates;  // when each send-immediate ran
    std::uint64_t latency_ns = 16'000'000;
    std::uint64_t clocks = 0;
};

struct emulation {
    interposer::env_log log{"FAKE_FTDI_LOG"};
    std::vector<std::unique_ptr<libusb_device>> devices;
    std::map<std::size_t, std::unique_ptr<chip>> chips;
    libusb_context context{};
    unsigned long bulk_out = 0, bulk_in = 0, round_trips = 0, empty_reads = 0, transfers_since_claim = 0;
    bool gone = false;
    std::map<std::string, unsigned long> calls;

    ~emulation() {
        for (auto& [index, c] : chips) {
            note("VIOLATION exit with the adapter still claimed");
            let_go(*c);
        }
        chips.clear();
        log.close();
    }

    void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        log.line(fmt, args);
        va_end(args);
    }

    void call(const char* name) { ++calls[name]; }

    libusb_device* device(std::size_t i) {
        while (devices.size() <= i) devices.push_back(std::make_unique<libusb_device>(libusb_device{devices.size()}));
        return devices[i].get();
    }

    bool present(const libusb_device* dev) const { return dev->index < serials().size(); }

    // --- the interface box: pins to the PC registers the pager's model expects ---
    static std::uint8_t driven(std::uint8_t value, std::uint8_t dir) {
        // A pin the chip does not drive reads low in the interface box, as the pager's lines start.
        return static_cast<std::uint8_t>(value & dir);
    }
    void drive_pager(chip& c) {
        const std::uint8_t ad = driven(c.low, c.low_dir), ac = driven(c.high, c.high_dir);
        const std::uint8_t data = static_cast<std::uint8_t>((ad & 0xFE) | (ac & 0x01));
        const std::uint8_t control = static_cast<std::uint8_t>(((ac & 0x02) ? 0x04 : 0) | ((ac & 0x80) ? 0 : 0x01));
        if (control != c.pager->read_control()) c.pager->write_control(control);
        if (data != c.pager->read_data()) {
            const std::size_t before = c.pager->violations.size();
            c.pager->write_data(data);
            if (!env("FAKE_FTDI_PINS").empty())
                note("pins %llu data 0x%02X%s", static_cast<unsigned long long>(c.clk.t), data,
                     c.pager->violations.size() != before ? " VIOLATED" : "");
        }
    }
    static std::uint8_t box_inputs(chip& c) {
        const std::uint8_t s = c.pager->read_status();
        std::uint8_t pins = 0;
        if (s & 0x20) pins |= 0x04;     // pin 12 PaperOut
        if (s & 0x40) pins |= 0x08;     // pin 10 nAck
        if (!(s & 0x80)) pins |= 0x10;  // pin 11 Busy, which the PC reads inverted
        if (s & 0x08) pins |= 0x20;     // pin 15 nError
        if (s & 0x10) pins |= 0x40;     // pin 13 Select
        return pins;
    }

    // --- the MPSSE engine ---
    std::uint64_t clock_ns(const chip& c, std::uint64_t n) const {
        const std::uint64_t base = c.div5 ? 12'000'000 : 60'000'000;
        const std::uint64_t hz = base / (2 * (1 + std::uint64_t{c.divisor}));
        std::uint64_t ns = n * 1'000'000'000ULL / hz;  // rounded down: the chip is never assumed slower
        if (c.three_phase) ns += ns / 2;
        return ns;
    }
    void give(chip& c, std::uint8_t v) {
        c.answers.push_back({v, c.clk.t});
        if (c.answers.size() > chip_answer_room) note("VIOLATION more than %zu answers unread in the chip", chip_answer_room);
    }
    // The length of the command starting with `op`, 0 for a bad one.
    static std::size_t length(std::uint8_t op) {
        switch (op) {
        case 0x80: case 0x82: case 0x86: case 0x8F: return 3;
        case 0x8E: return 2;
        case 0x81: case 0x83: case 0x84: case 0x85: case 0x87: case 0x8A: case 0x8B: case 0x8C: case 0x8D:
        case 0x96: case 0x97: return 1;
        default: return 0;
        }
    }
    void run(chip& c, const std::uint8_t* cmd) {
        c.clk.t += command_ns;
        switch (cmd[0]) {
        case 0x80:
        case 0x82: {
            const bool hi = cmd[0] == 0x82;
            if (hi && (cmd[2] & 0x7C) != 0) note("VIOLATION ACBUS inputs driven: direction 0x%02X", cmd[2]);
            (hi ? c.high : c.low) = cmd[1];
            (hi ? c.high_dir : c.low_dir) = cmd[2];
            drive_pager(c);
            break;
        }
        case 0x81: give(c, driven(c.low, c.low_dir)); break;
        case 0x83: give(c, static_cast<std::uint8_t>((c.high & c.high_dir) | (box_inputs(c) & ~c.high_dir))); break;
        case 0x84: note("VIOLATION loopback on"); break;
        case 0x85: break;
        case 0x86:
            c.divisor = static_cast<std::uint16_t>(cmd[1] | (cmd[2] << 8));
            note("MPSSE divisor %u", c.divisor);
            break;
        case 0x87: c.immediates.push_back(c.clk.t); break;
        case 0x8A: c.div5 = false; break;
        case 0x8B: c.div5 = true; break;
        case 0x8C: c.three_phase = true; break;
        case 0x8D: c.three_phase = false; break;
        case 0x96: c.adaptive = true; note("VIOLATION adaptive clocking: nothing returns the clock"); break;
        case 0x97: c.adaptive = false; break;
        case 0x8E:
            c.clocks += cmd[1] + 1U;
            c.clk.t += clock_ns(c, cmd[1] + 1U);
            break;
        case 0x8F: {
            const std::uint64_t n = 8 * (std::uint64_t{cmd[1]} + (std::uint64_t{cmd[2]} << 8) + 1);
            c.clocks += n;
            c.clk.t += clock_ns(c, n);
            break;
        }
        default: break;
        }
    }
    void feed(chip& c, std::uint8_t byte) {
        if (!c.mpsse) {
            note("VIOLATION data 0x%02X sent while not in MPSSE mode", byte);
            return;
        }
        c.partial.push_back(byte);
        const std::size_t n = length(c.partial[0]);
        if (n == 0) {
            c.clk.t += command_ns;
            give(c, 0xFA);
            give(c, c.partial[0]);
            c.partial.clear();
            return;
        }
        if (c.partial.size() < n) return;
        run(c, c.partial.data());
        c.partial.clear();
    }

    // --- claiming and letting go ---
    void claim(libusb_device_handle* h) {
        auto& c = chips[h->dev->index];
        c = std::make_unique<chip>();
        pgm::sim_faults f;
        f.no_supply = has_fault("nosupply");
        f.eeprom_absent = has_fault("eeprom-absent");
        // The pager has been in the interface box since long before (its clock starts at 0).
        c->pager = std::make_unique<pgm::sim_pager>(c->clk, f);
        c->clk.t = monotonic_ns();
        const std::string store = env("FAKE_FTDI_STORE");
        if (!store.empty() && ::access(store.c_str(), F_OK) == 0 && !pgm::load_sim_stores(store, *c->pager))
            note("VIOLATION cannot load the store %s", store.c_str());
        h->claimed = true;
        transfers_since_claim = 0;
        gone = false;
    }
    void keep(chip& c) {
        for (const auto& v : c.pager->violations) note("VIOLATION bus: %s", v.c_str());
        c.pager->violations.clear();
        const std::string store = env("FAKE_FTDI_STORE");
        if (!store.empty() && !pgm::save_sim_stores(store, *c.pager)) note("VIOLATION cannot keep the store %s", store.c_str());
    }
    void let_go(chip& c) {
        keep(c);
        note("let go: data 0x%02X control 0x%02X mpsse %d", c.pager->read_data(), c.pager->read_control(), c.mpsse ? 1 : 0);
        note("summary: bulk_out %lu bulk_in %lu round_trips %lu empty_reads %lu clocks %llu", bulk_out, bulk_in,
             round_trips, empty_reads, static_cast<unsigned long long>(c.clocks));
        for (const auto& [name, n] : calls) note("called %s %lu", name.c_str(), n);
    }
    void release(libusb_device_handle* h) {
        if (!h->claimed) return;
        h->claimed = false;
        const auto it = chips.find(h->dev->index);
        if (it == chips.end()) return;
        let_go(*it->second);
        chips.erase(it);
    }
    chip* chip_of(libusb_device_handle* h) {
        const auto it = chips.find(h->dev->index);
        return h->claimed && it != chips.end() ? it->second.get() : nullptr;
    }

    // A bulk transfer counts towards the unplug; false once the adapter is gone.
    bool still_there(libusb_device_handle* h) {
        if (gone) return false;
        const std::string after = env("FAKE_FTDI_UNPLUG_AFTER");
        if (!after.empty() && transfers_since_claim >= std::strtoul(after.c_str(), nullptr, 10)) {
            gone = true;
            note("unplugged after %lu bulk transfers", transfers_since_claim);
            if (chip* c = chip_of(h)) keep(*c);
            return false;
        }
        ++transfers_since_claim;
        return true;
    }

    int bulk(libusb_device_handle* h, unsigned char endpoint, unsigned char* data, int length, int* transferred) {
        *transferred = 0;
        chip* c = chip_of(h);
        if (c == nullptr) {
            note("VIOLATION bulk transfer without a claimed interface");
            return LIBUSB_ERROR_IO;
        }
        if (!still_there(h)) return LIBUSB_ERROR_NO_DEVICE;
        const std::uint64_t now = monotonic_ns();
        if (c->clk.t < now) c->clk.t = now;  // idle until now
        if (endpoint == 0x02) {
            ++bulk_out;
            // The chip takes 1 KiB at a time: the transfer ends when what is left fits.
            std::uint64_t free_at = now;
            for (int i = 0; i < length; ++i) {
                feed(*c, data[i]);
                if (static_cast<std::size_t>(length - i - 1) == chip_command_room) free_at = c->clk.t;
            }
            sleep_until(free_at);
            *transferred = length;
            return 0;
        }
        if (endpoint != 0x81) {
            note("VIOLATION bulk transfer on endpoint 0x%02X", endpoint);
            return LIBUSB_ERROR_IO;
        }
        ++bulk_in;
        const std::string rtt_text = env("FAKE_FTDI_RTT_US");
        const std::uint64_t rtt = (rtt_text.empty() ? 1000 : std::strtoull(rtt_text.c_str(), nullptr, 10)) * 1000;
        const std::size_t packets = static_cast<std::size_t>(length) / packet_size;
        if (packets == 0) {
            note("VIOLATION read buffer of %d bytes, less than a packet", length);
            return LIBUSB_ERROR_OVERFLOW;
        }
        std::uint64_t at = now + rtt;
        if (!c->answers.empty()) {
            // Sent at a send-immediate after the first answer, or when the latency timer runs out.
            const std::uint64_t first = c->answers.front().ready;
            std::uint64_t sendable = first + c->latency_ns;
            for (std::uint64_t t : c->immediates)
                if (t >= first) {
                    sendable = std::min(sendable, t);
                    break;
                }
            at = std::max(at, sendable);
        }
        sleep_until(at);
        int out = 0;
        std::size_t given = 0;
        auto ready = [&] { return !c->answers.empty() && c->answers.front().ready <= at; };
        for (std::size_t p = 0; p < packets && (p == 0 || ready()); ++p) {
            data[out++] = 0x32;  // the modem and line status bytes that open every packet
            data[out++] = 0x60;
            for (std::size_t k = 2; k < packet_size && ready(); ++k, ++given) {
                data[out++] = c->answers.front().value;
                c->answers.pop_front();
            }
        }
        std::erase_if(c->immediates, [&](std::uint64_t t) { return t <= at; });
        if (!env("FAKE_FTDI_PINS").empty()) note("in %zu answers", given);
        if (given > 0)
            ++round_trips;
        else
            ++empty_reads;
        *transferred = out;
        return 0;
    }

    int control(libusb_device_handle* h, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                unsigned char* data, std::uint16_t length) {
        chip* c = chip_of(h);
        if (gone) return LIBUSB_ERROR_NO_DEVICE;
        if (type == 0x40) {
            switch (request) {
            case 0x00:
                note("control reset %u", value);
                if (c != nullptr && value == 1) c->answers.clear();
                break;
            case 0x03: note("control baud rate 0x%04X", value); break;
            case 0x09:
                note("control latency %u ms", value & 0xFF);
                if (c != nullptr) c->latency_ns = static_cast<std::uint64_t>(std::max(1, value & 0xFF)) * 1'000'000;
                break;
            case 0x0B: {
                const unsigned mode = value >> 8;
                note("control bit mode 0x%02X mask 0x%02X", mode, value & 0xFF);
                if (c != nullptr) {
                    if (mode == 0 && c->ever_mpsse) note("VIOLATION bit mode reset after MPSSE: the pins go back to the UART");
                    c->mpsse = mode == 0x02;
                    c->ever_mpsse = c->ever_mpsse || c->mpsse;
                }
                break;
            }
            default: note("control 0x40 request 0x%02X value 0x%04X", request, value); break;
            }
            return 0;
        }
        if (type == 0xC0) {
            note("control in request 0x%02X", request);
            std::memset(data, 0, length);
            if (request == 0x0A && length > 0) data[0] = 1;
            return length;
        }
        note("VIOLATION control transfer of type 0x%02X", type);
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
};

emulation& fake() {
    static emulation e;
    return e;
}

// The configuration every adapter has: one interface, bulk endpoints 0x81 in and 0x02 out.
const libusb_endpoint_descriptor endpoints[2] = {
    {.bLength = 7, .bDescriptorType = 5, .bEndpointAddress = 0x81, .bmAttributes = 2, .wMaxPacketSize = 512,
     .bInterval = 0, .bRefresh = 0, .bSynchAddress = 0, .extra = nullptr, .extra_length = 0},
    {.bLength = 7, .bDescriptorType = 5, .bEndpointAddress = 0x02, .bmAttributes = 2, .wMaxPacketSize = 512,
     .bInterval = 0, .bRefresh = 0, .bSynchAddress = 0, .extra = nullptr, .extra_length = 0},
};
const libusb_interface_descriptor interface_setting = {
    .bLength = 9, .bDescriptorType = 4, .bInterfaceNumber = 0, .bAlternateSetting = 0, .bNumEndpoints = 2,
    .bInterfaceClass = 0xFF, .bInterfaceSubClass = 0xFF, .bInterfaceProtocol = 0xFF, .iInterface = 2,
    .endpoint = endpoints, .extra = nullptr, .extra_length = 0};
const libusb_interface the_interface = {.altsetting = &interface_setting, .num_altsetting = 1};
libusb_config_descriptor configuration = {
    .bLength = 9, .bDescriptorType = 2, .wTotalLength = 32, .bNumInterfaces = 1, .bConfigurationValue = 1,
    .iConfiguration = 0, .bmAttributes = 0x80, .MaxPower = 45, .interface = &the_interface, .extra = nullptr,
    .extra_length = 0};

}  // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
    fake().call("libusb_init");
    if (ctx != nullptr) *ctx = &fake().context;
    return 0;
}

void libusb_exit(libusb_context*) { fake().call("libusb_exit"); }

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    emulation& e = fake();
    e.call("libusb_get_device_list");
    const std::size_t n = serials().size();
    e.note("libusb_get_device_list: %zu", n);
    auto** out = static_cast<libusb_device**>(std::calloc(n + 1, sizeof(libusb_device*)));
    for (std::size_t i = 0; i < n; ++i) out[i] = e.device(i);
    *list = out;
    return static_cast<ssize_t>(n);
}

void libusb_free_device_list(libusb_device** list, int) {
    fake().call("libusb_free_device_list");
    std::free(list);
}

libusb_device* libusb_ref_device(libusb_device* dev) {
    fake().call("libusb_ref_device");
    return dev;
}

void libusb_unref_device(libusb_device*) { fake().call("libusb_unref_device"); }

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    fake().call("libusb_get_device_descriptor");
    const std::vector<std::string> s = serials();
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = 18;
    desc->bDescriptorType = 1;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = 0x0403;
    desc->idProduct = 0x6014;
    desc->bcdDevice = 0x0900;
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = dev->index < s.size() && !s[dev->index].empty() ? 3 : 0;
    desc->bNumConfigurations = 1;
    return 0;
}

int libusb_get_config_descriptor(libusb_device*, uint8_t index, libusb_config_descriptor** config) {
    fake().call("libusb_get_config_descriptor");
    if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
    *config = &configuration;
    return 0;
}

void libusb_free_config_descriptor(libusb_config_descriptor*) { fake().call("libusb_free_config_descriptor"); }

uint8_t libusb_get_bus_number(libusb_device*) {
    fake().call("libusb_get_bus_number");
    return 1;
}

uint8_t libusb_get_device_address(libusb_device* dev) {
    fake().call("libusb_get_device_address");
    return static_cast<uint8_t>(dev->index + 2);
}

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    emulation& e = fake();
    e.call("libusb_open");
    if (!e.present(dev)) return LIBUSB_ERROR_NO_DEVICE;
    if (has_fault("eacces")) {
        e.note("libusb_open %zu: access denied", dev->index);
        return LIBUSB_ERROR_ACCESS;
    }
    e.note("libusb_open %zu", dev->index);
    *handle = new libusb_device_handle{dev, false};
    return 0;
}

void libusb_close(libusb_device_handle* h) {
    emulation& e = fake();
    e.call("libusb_close");
    e.note("libusb_close %zu", h->dev->index);
    e.release(h);
    delete h;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t index, unsigned char* data, int length) {
    emulation& e = fake();
    e.call("libusb_get_string_descriptor_ascii");
    if (e.gone) return LIBUSB_ERROR_NO_DEVICE;
    const std::vector<std::string> s = serials();
    std::string text;
    if (index == 1)
        text = "fake";
    else if (index == 2)
        text = "FT232H fake";
    else if (index == 3 && h->dev->index < s.size())
        text = s[h->dev->index];
    else
        return LIBUSB_ERROR_INVALID_PARAM;
    const int n = std::min<int>(static_cast<int>(text.size()), length - 1);
    std::memcpy(data, text.data(), static_cast<std::size_t>(n));
    data[n] = 0;
    return n;
}

int libusb_get_configuration(libusb_device_handle*, int* config) {
    fake().call("libusb_get_configuration");
    *config = 1;
    return 0;
}

int libusb_set_configuration(libusb_device_handle*, int config) {
    fake().call("libusb_set_configuration");
    fake().note("libusb_set_configuration %d", config);
    return 0;
}

int libusb_detach_kernel_driver(libusb_device_handle*, int) {
    fake().call("libusb_detach_kernel_driver");
    return LIBUSB_ERROR_NOT_FOUND;  // no serial driver holds it
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
    fake().call("libusb_set_auto_detach_kernel_driver");
    return 0;
}

int libusb_claim_interface(libusb_device_handle* h, int number) {
    emulation& e = fake();
    e.call("libusb_claim_interface");
    e.note("libusb_claim_interface %zu %d", h->dev->index, number);
    if (number != 0) return LIBUSB_ERROR_NOT_FOUND;
    if (e.chips.count(h->dev->index) != 0) return LIBUSB_ERROR_BUSY;
    e.claim(h);
    return 0;
}

int libusb_release_interface(libusb_device_handle* h, int number) {
    emulation& e = fake();
    e.call("libusb_release_interface");
    e.note("libusb_release_interface %zu %d", h->dev->index, number);
    const bool was_gone = e.gone;
    e.release(h);
    return was_gone ? LIBUSB_ERROR_NO_DEVICE : 0;
}

int libusb_control_transfer(libusb_device_handle* h, uint8_t type, uint8_t request, uint16_t value, uint16_t,
                            unsigned char* data, uint16_t length, unsigned int) {
    fake().call("libusb_control_transfer");
    return fake().control(h, type, request, value, data, length);
}

int libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int) {
    fake().call("libusb_bulk_transfer");
    return fake().bulk(h, endpoint, data, length, transferred);
}

// The asynchronous calls are not for this program: it uses libftdi's synchronous ones.
libusb_transfer* libusb_alloc_transfer(int) {
    fake().note("VIOLATION libusb_alloc_transfer: asynchronous transfers");
    return nullptr;
}
void libusb_free_transfer(libusb_transfer*) { fake().note("VIOLATION libusb_free_transfer"); }
int libusb_submit_transfer(libusb_transfer*) {
    fake().note("VIOLATION libusb_submit_transfer");
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int libusb_cancel_transfer(libusb_transfer*) {
    fake().note("VIOLATION libusb_cancel_transfer");
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int libusb_handle_events_timeout(libusb_context*, struct timeval*) {
    fake().note("VIOLATION libusb_handle_events_timeout");
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*) {
    fake().note("VIOLATION libusb_handle_events_timeout_completed");
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

// For a test or benchmark linked with the emulation: that it is the one in use, and its counts.
int fake_libusb_linked() { return 1; }
unsigned long fake_libusb_round_trips() { return fake().round_trips; }
// The clocks the adapter in use has run so far, and its clock's rate as set (0: none in use).
unsigned long long fake_libusb_clocks() {
    const auto& chips = fake().chips;
    return chips.empty() ? 0 : chips.begin()->second->clocks;
}
double fake_libusb_clock_hz() {
    const auto& chips = fake().chips;
    if (chips.empty()) return 0;
    const chip& c = *chips.begin()->second;
    const double hz = (c.div5 ? 12e6 : 60e6) / (2.0 * (1 + c.divisor));
    return c.three_phase ? hz / 1.5 : hz;
}

}  // extern "C"
