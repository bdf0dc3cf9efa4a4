// The FT232H backend: the register view over the adapter's pins, the MPSSE command queue with its
// clocked waits, and finding, opening and releasing the adapter through libftdi1.
#include "port/ftdi_port.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <thread>

namespace pgm {

namespace {

constexpr int vendor_id = 0x0403;
constexpr int product_id = 0x6014;

// MPSSE commands.
constexpr std::uint8_t set_low = 0x80, set_high = 0x82, get_high = 0x83, loopback_off = 0x85;
constexpr std::uint8_t set_divisor = 0x86, send_immediate = 0x87, div5_off = 0x8A, three_phase_off = 0x8D;
constexpr std::uint8_t clock_bits = 0x8E, clock_bytes = 0x8F, adaptive_off = 0x97;
constexpr std::uint8_t bad_command = 0xAA, bad_command_answer = 0xFA;

// The 60 MHz base clock over 2 * (1 + divisor): 6 MHz, a clock of 166.7 ns, so a wait is at most
// that much longer than asked.
constexpr std::uint16_t divisor = 4;
constexpr std::uint64_t clock_hz = 60'000'000 / (2 * (1 + divisor));

// The chip holds 1 KiB of answers it has not sent.
constexpr std::size_t answer_room = 1024;
// A queue this long goes out even before a long wait.
constexpr std::size_t send_at = 16 * 1024;
// An adapter that has not answered this long after its commands' end is taken as gone.
constexpr std::uint64_t answer_patience_ns = 2'000'000'000;

std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::uint8_t pins_of(bool high_byte, std::uint8_t data, std::uint8_t control) {
    std::uint8_t pins = 0;
    for (const ftdi_pin& p : ftdi_wiring) {
        if (p.high_byte != high_byte || p.r == reg::status) continue;
        const bool bit = ((p.r == reg::data ? data : control) & p.mask) != 0;
        if (bit != p.inverted) pins = static_cast<std::uint8_t>(pins | p.bit);
    }
    return pins;
}

std::uint8_t directions(bool high_byte) {
    std::uint8_t dir = high_byte ? 0x00 : 0x01;  // ADBUS0 is the clock output
    for (const ftdi_pin& p : ftdi_wiring)
        if (p.high_byte == high_byte && p.r != reg::status) dir = static_cast<std::uint8_t>(dir | p.bit);
    return dir;
}

const ftdi_pin* status_pin(std::uint8_t mask) {
    for (const ftdi_pin& p : ftdi_wiring)
        if (p.r == reg::status && p.mask == mask) return &p;
    return nullptr;
}

// The registers of the idle pattern: every output line at its idle level, the rest 0.
std::uint8_t idle_register(reg r) {
    std::uint8_t v = 0;
    for (const interface_line& l : interface_lines)
        if (l.r == r && l.idle) v = static_cast<std::uint8_t>(v | l.mask);
    return v;
}

// Messages are built by appending: g++ 12 at -O3 warns falsely on a literal + a temporary string.
std::string text(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

std::string with_serial(const std::string& serial) { return serial.empty() ? std::string() : text({" ", serial}); }

// An adapter that libftdi could not open: whether the system refused us.
bool access_denied(libusb_device* dev) {
    libusb_device_handle* h = nullptr;
    const int rc = libusb_open(dev, &h);
    if (rc == 0) libusb_close(h);
    return rc == LIBUSB_ERROR_ACCESS;
}

std::string permission_message() {
    return std::string("the FT232H adapter may not be opened (permission denied): install the udev rule ") + PAGER_FTDI_UDEV_RULE +
           " (the package puts it in the udev rules folder), join the plugdev group (sudo adduser $USER plugdev, "
           "then log in again) and plug the adapter in again";
}

struct adapter_strings {
    std::string serial, description;
    int result = 0;
};

adapter_strings strings_of(ftdi_context* ctx, libusb_device* dev) {
    char serial[128] = {}, description[128] = {};
    adapter_strings s;
    // An adapter without a serial number is not asked for one: libftdi takes the refusal as a
    // failure and closes the adapter.
    libusb_device_descriptor desc{};
    const bool has_serial = libusb_get_device_descriptor(dev, &desc) == 0 && desc.iSerialNumber != 0;
    s.result = ftdi_usb_get_strings2(ctx, dev, nullptr, 0, description, sizeof description, has_serial ? serial : nullptr,
                                     sizeof serial);
    s.serial = serial;
    s.description = description;
    return s;
}

// The adapters libftdi finds, as its list holds them.
struct found_adapters {
    ftdi_device_list* list = nullptr;
    std::vector<libusb_device*> devices;
    int result = 0;
    explicit found_adapters(ftdi_context* ctx) {
        result = ftdi_usb_find_all(ctx, &list, vendor_id, product_id);
        for (ftdi_device_list* d = list; d != nullptr; d = d->next) devices.push_back(d->dev);
    }
    ~found_adapters() { ftdi_list_free(&list); }
    found_adapters(const found_adapters&) = delete;
    found_adapters& operator=(const found_adapters&) = delete;
};

std::string no_adapter_message() {
    return std::string("no FT232H USB adapter (0403:6014) is plugged in: plug one in and use ") + ftdi_forms +
           "; --list-ports lists the ports found";
}

}  // namespace

std::uint8_t ftdi_low_byte(std::uint8_t data, std::uint8_t control) { return pins_of(false, data, control); }
std::uint8_t ftdi_high_byte(std::uint8_t data, std::uint8_t control) { return pins_of(true, data, control); }

std::uint8_t ftdi_status(std::uint8_t high) {
    std::uint8_t status = 0;
    for (const ftdi_pin& p : ftdi_wiring)
        if (p.r == reg::status && p.high_byte && (((high & p.bit) != 0) != p.inverted))
            status = static_cast<std::uint8_t>(status | p.mask);
    return status;
}

ftdi_port::ftdi_port(ftdi_context* ctx, std::string serial) : ctx_(ctx), serial_(std::move(serial)) {}

ftdi_port::~ftdi_port() {
    if (!fault_) {
        // The places promised answers may be gone by now (the transfer's owner ended first).
        std::uint8_t discard = 0;
        for (pending_read& p : pending_) p.into = &discard;
        settle();
        const std::uint8_t old_data = data_, old_control = control_;
        data_ = idle_register(reg::data);
        control_ = static_cast<std::uint8_t>((control_ & ~0x04) | idle_register(reg::control));
        queue_pins(old_data, old_control);
        // One answer after the idle pattern: the chip has set it before the adapter is let go.
        (void)read_status();
    }
    // The bit mode stays MPSSE: a reset would hand the pins to the UART and change their levels.
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
}

bool ftdi_port::check(int result, const char* what) {
    if (result >= 0) return true;
    if (!fault_)
        fault_ = text({"the FT232H adapter", with_serial(serial_), " stopped answering (unplugged?): ", what, ": ",
                       ftdi_get_error_string(ctx_)});
    out_.clear();
    queued_ns_ = 0;
    return false;
}

void ftdi_port::queue_pins(std::uint8_t old_data, std::uint8_t old_control) {
    if (fault_) return;
    const std::uint8_t low = ftdi_low_byte(data_, control_), high = ftdi_high_byte(data_, control_);
    // ACBUS first: it holds the pager's reset, so a pattern that sets it deselects the EEPROM
    // before the two-wire lines move.
    if (high != ftdi_high_byte(old_data, old_control)) out_.insert(out_.end(), {set_high, high, directions(true)});
    if (low != ftdi_low_byte(old_data, old_control)) out_.insert(out_.end(), {set_low, low, directions(false)});
}

void ftdi_port::write_data(std::uint8_t value) {
    const std::uint8_t old = data_;
    data_ = value;
    queue_pins(old, control_);
}

void ftdi_port::write_control(std::uint8_t value) {
    const std::uint8_t old = control_;
    control_ = value;
    queue_pins(data_, old);
}

void ftdi_port::send() {
    if (out_.empty() || fault_) return;
    chip_free_at_ = std::max(chip_free_at_, monotonic_ns()) + queued_ns_;
    queued_ns_ = 0;
    const int size = static_cast<int>(out_.size());
    const int sent = ftdi_write_data(ctx_, out_.data(), size);
    if (check(sent, "sending commands") && sent != size) check(-1, "sending commands");
    out_.clear();
}

bool ftdi_port::read_answers(std::uint8_t* into, std::size_t n) {
    // The answers come once the chip has run the commands before them.
    const std::uint64_t deadline = std::max(monotonic_ns(), chip_free_at_) + answer_patience_ns;
    std::size_t got = 0;
    while (got < n) {
        const int r = ftdi_read_data(ctx_, into + got, static_cast<int>(n - got));
        if (!check(r, "reading answers")) return false;
        got += static_cast<std::size_t>(r);
        if (got == n) break;
        if (monotonic_ns() > deadline) {
            check(-1, "waiting for answers");
            return false;
        }
        if (r == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ++round_trips_;
    return true;
}

void ftdi_port::read_status_later(std::uint8_t mask, std::uint8_t& into, std::uint8_t set) {
    const ftdi_pin* pin = status_pin(mask);
    if (fault_ || pin == nullptr) {
        if ((status_ & mask) != 0) into = static_cast<std::uint8_t>(into | set);
        return;
    }
    if (pending_.size() >= answer_room) settle();
    out_.push_back(get_high);
    pending_.push_back({&into, mask, pin->bit, pin->inverted, set});
}

void ftdi_port::settle() {
    if (pending_.empty()) return;
    std::vector<std::uint8_t> answers(pending_.size());
    out_.push_back(send_immediate);
    send();
    const bool answered = !fault_ && read_answers(answers.data(), answers.size());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const pending_read& p = pending_[i];
        const bool bit = answered ? (((answers[i] & p.pin) != 0) != p.inverted) : (status_ & p.mask) != 0;
        if (bit) *p.into = static_cast<std::uint8_t>(*p.into | p.set);
    }
    if (answered) status_ = ftdi_status(answers.back());
    pending_.clear();
}

std::uint8_t ftdi_port::read_status() {
    settle();
    if (fault_) return status_;
    out_.insert(out_.end(), {get_high, send_immediate});
    send();
    std::uint8_t high = 0;
    if (!fault_ && read_answers(&high, 1)) status_ = ftdi_status(high);
    return status_;
}

void ftdi_port::wait_counts(std::uint16_t counts) {
    tell_listeners(counts);
    if (fault_ || counts == 0) return;
    // Never shorter than asked: whole clocks, rounded up.
    std::uint64_t clocks = (counts_to_ns(counts) * clock_hz + 999'999'999ULL) / 1'000'000'000ULL;
    queued_ns_ += (clocks * 1'000'000'000ULL + clock_hz - 1) / clock_hz;
    while (clocks >= 8) {
        const std::uint64_t bytes = std::min<std::uint64_t>(clocks / 8, 65536);
        out_.insert(out_.end(), {clock_bytes, static_cast<std::uint8_t>((bytes - 1) & 0xFF),
                                 static_cast<std::uint8_t>((bytes - 1) >> 8)});
        clocks -= bytes * 8;
    }
    if (clocks != 0) out_.insert(out_.end(), {clock_bits, static_cast<std::uint8_t>(clocks - 1)});
    // The chip runs the queue while the host goes on: it is kept fed at every long wait.
    if (counts >= long_wait_counts || out_.size() >= send_at) send();
}

std::uint64_t ftdi_port::now_ns() { return std::max(monotonic_ns(), chip_free_at_) + queued_ns_; }

std::string ftdi_port::describe() const {
    return serial_.empty() ? std::string("ftdi (FT232H on USB, no serial number)") : text({"ftdi:", serial_, " (FT232H on USB)"});
}

std::string ftdi_port::record_name() const { return serial_.empty() ? std::string("ftdi") : text({"ftdi:", serial_}); }

outcome ftdi_port::start() {
    if (!check(ftdi_set_latency_timer(ctx_, 1), "setting the latency") || !check(ftdi_tcioflush(ctx_), "flushing") ||
        !check(ftdi_set_bitmode(ctx_, 0, BITMODE_RESET), "resetting the bit mode") ||
        !check(ftdi_set_bitmode(ctx_, 0, BITMODE_MPSSE), "setting MPSSE mode"))
        return outcome::failure(*fault_);
    // A bad command is answered 0xFA and the command: the engine is there and in step with us.
    out_.push_back(bad_command);
    send();
    std::uint8_t echo[2] = {};
    if (!fault_ && read_answers(echo, 2) && (echo[0] != bad_command_answer || echo[1] != bad_command))
        check(-1, "the MPSSE engine's answer to a bad command");
    if (fault_) return outcome::failure(*fault_);
    // The clock exactly as computed: no divide-by-5, no three-phase data, no adaptive clocking.
    out_.insert(out_.end(), {div5_off, adaptive_off, three_phase_off, loopback_off, set_divisor,
                             static_cast<std::uint8_t>(divisor & 0xFF), static_cast<std::uint8_t>(divisor >> 8)});
    data_ = idle_register(reg::data);
    control_ = idle_register(reg::control);
    out_.insert(out_.end(), {set_high, ftdi_high_byte(data_, control_), directions(true), set_low,
                             ftdi_low_byte(data_, control_), directions(false)});
    (void)read_status();
    if (fault_) return outcome::failure(*fault_);
    return {};
}

ftdi_listing list_ftdi_adapters() {
    ftdi_listing listing;
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) {
        listing.error = "libftdi could not start";
        return listing;
    }
    {
        const found_adapters found(ctx);
        if (found.result < 0) listing.error = std::string("cannot search the USB bus: ") + ftdi_get_error_string(ctx);
        for (libusb_device* dev : found.devices) {
            adapter_strings s = strings_of(ctx, dev);
            if (s.result < 0) {
                s.description = access_denied(dev) ? text({"(permission denied: see the udev rule ", PAGER_FTDI_UDEV_RULE, ")"})
                                                   : text({"(cannot be asked: ", ftdi_get_error_string(ctx), ")"});
                s.serial.assign(1, '?');
            }
            listing.adapters.push_back({s.serial, s.description});
        }
    }
    ftdi_free(ctx);
    return listing;
}

opened<ftdi_port> open_ftdi_port(const std::optional<std::string>& serial) {
    opened<ftdi_port> r;
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) {
        r.result = outcome::failure("libftdi could not start");
        return r;
    }
    auto fail = [&](const std::string& why) {
        ftdi_free(ctx);
        r.result = outcome::failure(why);
        return std::move(r);
    };
    libusb_device* chosen = nullptr;
    {
        const found_adapters found(ctx);
        if (found.result < 0) return fail(std::string("cannot search the USB bus for an FT232H: ") + ftdi_get_error_string(ctx));
        if (found.devices.empty()) return fail(no_adapter_message());
        if (!serial && found.devices.size() == 1) {
            chosen = found.devices.front();
        } else {
            std::string serials;
            for (libusb_device* dev : found.devices) {
                const adapter_strings s = strings_of(ctx, dev);
                if (s.result < 0) {
                    if (access_denied(dev)) return fail(permission_message());
                    return fail(std::string("cannot ask an FT232H adapter its serial number: ") + ftdi_get_error_string(ctx));
                }
                if (serial && s.serial == *serial) chosen = dev;
                serials += (serials.empty() ? "" : ", ") + (s.serial.empty() ? std::string("none") : s.serial);
            }
            if (!serial)
                return fail(text({std::to_string(found.devices.size()), " FT232H adapters are plugged in (serial numbers ",
                                  serials, "): choose one with --port ftdi:SERIAL"}));
            if (chosen == nullptr)
                return fail(text({"no FT232H adapter has the serial number ", *serial, " (plugged in: ", serials,
                                  "); --list-ports lists the ports found"}));
        }
        libusb_ref_device(chosen);
    }
    const int opened_dev = ftdi_usb_open_dev(ctx, chosen);
    if (opened_dev < 0) {
        const bool denied = access_denied(chosen);
        const std::string why = ftdi_get_error_string(ctx);
        libusb_unref_device(chosen);
        return fail(denied ? permission_message() : text({"cannot open the FT232H adapter: ", why}));
    }
    const adapter_strings s = strings_of(ctx, chosen);
    libusb_unref_device(chosen);
    r.port.reset(new ftdi_port(ctx, s.result < 0 ? std::string() : s.serial));
    r.result = r.port->start();
    if (!r.result) r.port.reset();
    return r;
}

}  // namespace pgm
