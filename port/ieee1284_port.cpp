// The libieee1284 backend: finding, opening and claiming the port, the messages for each way that
// fails, and the one conversion between the library's line levels and PC register values.
#include "port/ieee1284_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pgm {
namespace {

// The library re-inverts BUSY in the status, and nStrobe, nAutoFd and nSelectIn in the control;
// nInit it leaves as the register has it. These three are the only place the two meet.
constexpr int control_lines = C1284_NSTROBE | C1284_NAUTOFD | C1284_NINIT | C1284_NSELECTIN;

std::uint8_t status_register(int levels) { return static_cast<std::uint8_t>((levels ^ S1284_INVERTED) & 0xFF); }

unsigned char control_levels(std::uint8_t reg) {
    return static_cast<unsigned char>((reg & control_lines) ^ C1284_INVERTED);
}

std::uint8_t control_register(int levels) {
    return static_cast<std::uint8_t>((levels & control_lines) ^ C1284_INVERTED);
}

class library_calls final : public ieee1284_calls {
public:
    int find_ports(parport_list& list) override { return ieee1284_find_ports(&list, 0); }
    void free_ports(parport_list& list) override { ieee1284_free_ports(&list); }
    ieee1284_result open(parport& p, int flags) override {
        int code = ieee1284_open(&p, flags, nullptr);
        return {code, code == E1284_OK ? 0 : errno};
    }
    ieee1284_result claim(parport& p) override {
        int code = ieee1284_claim(&p);
        return {code, code == E1284_OK ? 0 : errno};
    }
    int data_dir(parport& p, int reverse) override { return ieee1284_data_dir(&p, reverse); }
    void release(parport& p) override { ieee1284_release(&p); }
    int close(parport& p) override { return ieee1284_close(&p); }
    int read_data(parport& p) override { return ieee1284_read_data(&p); }
    void write_data(parport& p, unsigned char value) override { ieee1284_write_data(&p, value); }
    int read_status(parport& p) override { return ieee1284_read_status(&p); }
    int read_control(parport& p) override { return ieee1284_read_control(&p); }
    void write_control(parport& p, unsigned char value) override { ieee1284_write_control(&p, value); }
    int device_error(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    }
};

bool names_port(const parport& p, const std::string& wanted) {
    if (p.name != nullptr && (wanted == p.name || wanted == std::string("/dev/") + p.name)) return true;
    return p.filename != nullptr && *p.filename != '\0' && wanted == p.filename;
}

// With no parport driver loaded the library lists three guessed addresses on /dev/port; those are
// no ports that were found, so they are never matched or offered.
bool is_guess(const parport& p) { return p.filename != nullptr && std::strcmp(p.filename, "/dev/port") == 0; }

std::string port_summary(const parport& p) {
    std::string s = p.name != nullptr ? p.name : "?";
    std::string detail;
    if (p.filename != nullptr && *p.filename != '\0') detail = p.filename;
    if (p.base_addr != 0) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%lx", p.base_addr);
        detail += (detail.empty() ? "" : ", ") + std::string(hex);
    }
    return detail.empty() ? s : s + " (" + detail + ")";
}

std::string library_error(int code) { return "library error " + std::to_string(code); }

}  // namespace

ieee1284_port::ieee1284_port(std::shared_ptr<ieee1284_calls> calls) : calls_(std::move(calls)) {}

ieee1284_port::~ieee1284_port() {
    if (claimed_) calls_->release(*port_);
    if (opened_) calls_->close(*port_);
    if (listed_) calls_->free_ports(list_);
}

outcome ieee1284_port::start(const std::string& name) {
    if (name.starts_with("/dev/usb/"))
        return outcome::failure(name + " is a USB printer adapter: it passes whole bytes to a printer and cannot drive "
                                       "single lines; the interface needs a real parallel port (on-board or a PCI/PCIe card)");
    int found = calls_->find_ports(list_);
    if (found != E1284_OK) return outcome::failure("cannot list the parallel ports (" + library_error(found) + ")");
    listed_ = true;
    std::string known;
    for (int i = 0; i < list_.portc; ++i) {
        parport& p = *list_.portv[i];
        if (is_guess(p)) continue;
        if (port_ == nullptr && names_port(p, name)) port_ = &p;
        known += (known.empty() ? "" : ", ") + port_summary(p);
    }
    if (port_ == nullptr) {
        if (known.empty())
            return outcome::failure("no parallel port found (looking for " + name +
                                    "): load the drivers (sudo modprobe parport_pc ppdev) and check that the port is "
                                    "enabled in the firmware setup");
        return outcome::failure("no parallel port " + name + "; this machine has: " + known);
    }
    name_ = port_->name != nullptr ? port_->name : name;
    if (port_->filename != nullptr && *port_->filename != '\0')
        device_ = port_->filename;
    else if (name.starts_with("/dev/"))
        device_ = name;
    else
        device_ = "/dev/" + name_;

    // Exclusive, so that no printer driver can take the lines between two of our accesses, and a
    // second program gets "in use" at once instead of waiting for the claim.
    ieee1284_result r = calls_->open(*port_, F1284_EXCL);
    if (r.code != E1284_OK) return outcome::failure(open_failure(r));
    opened_ = true;
    r = calls_->claim(*port_);
    if (r.code != E1284_OK) return outcome::failure(claim_failure(r));
    claimed_ = true;
    // A previous user may have left the data lines turned round; a port that cannot turn them
    // (plain SPP) always drives them, so a refusal here is no error.
    calls_->data_dir(*port_, 0);
    return {};
}

std::string ieee1284_port::open_failure(const ieee1284_result& r) {
    bool has_node = port_->filename != nullptr && *port_->filename != '\0';
    int e = has_node ? calls_->device_error(device_) : ENOENT;
    switch (e) {
    case EACCES:
    case EPERM:
        return "permission denied on " + device_ + ": add yourself to the lp group (sudo adduser $USER lp) "
               "and log in again";
    case EBUSY:
        return claim_failure({E1284_SYS, EBUSY});
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return device_ + " is missing: load the ppdev driver (sudo modprobe ppdev)";
    case 0:
        return "cannot open " + name_ + " (" + library_error(r.code) +
               (r.error_number != 0 ? std::string(", ") + std::strerror(r.error_number) : std::string()) + ")";
    default:
        return "cannot open " + device_ + ": " + std::strerror(e);
    }
}

std::string ieee1284_port::claim_failure(const ieee1284_result& r) const {
    if (r.code == E1284_SYS && (r.error_number == EBUSY || r.error_number == ENXIO || r.error_number == EAGAIN))
        return name_ + " is in use: unload the lp printer driver (sudo rmmod lp) or stop the program holding it";
    if (r.code == E1284_SYS && r.error_number != 0)
        return "cannot claim " + name_ + ": " + std::strerror(r.error_number);
    return "cannot claim " + name_ + " (" + library_error(r.code) + ")";
}

void ieee1284_port::note_fault(const char* what, int code) {
    if (!fault_) fault_ = name_ + ": " + what + " failed (" + library_error(code) + ")";
}

std::uint8_t ieee1284_port::read_data() {
    int v = calls_->read_data(*port_);
    if (v < 0) {
        note_fault("reading the data register", v);
        return data_;
    }
    return data_ = static_cast<std::uint8_t>(v);
}

void ieee1284_port::write_data(std::uint8_t value) {
    calls_->write_data(*port_, value);
    data_ = value;
}

std::uint8_t ieee1284_port::read_status() {
    int v = calls_->read_status(*port_);
    if (v < 0) {
        note_fault("reading the status register", v);
        return status_;
    }
    return status_ = status_register(v);
}

std::uint8_t ieee1284_port::read_control() {
    int v = calls_->read_control(*port_);
    if (v < 0) {
        note_fault("reading the control register", v);
        return control_;
    }
    return control_ = control_register(v);
}

void ieee1284_port::write_control(std::uint8_t value) {
    calls_->write_control(*port_, control_levels(value));
    control_ = static_cast<std::uint8_t>(value & control_lines);
}

std::string ieee1284_port::describe() const { return name_ + " (" + device_ + ")"; }

std::shared_ptr<ieee1284_calls> libieee1284_calls() { return std::make_shared<library_calls>(); }

opened<ieee1284_port> open_ieee1284_port(const std::string& name, std::shared_ptr<ieee1284_calls> calls) {
    // Built first and started after, so that every way out of start() goes through the destructor.
    std::unique_ptr<ieee1284_port> p(new ieee1284_port(std::move(calls)));
    if (outcome started = p->start(name); !started) return {nullptr, std::move(started)};
    return {std::move(p), {}};
}

opened<ieee1284_port> open_ieee1284_port(const std::string& name) {
    return open_ieee1284_port(name, libieee1284_calls());
}

}  // namespace pgm
