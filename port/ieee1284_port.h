// The parallel port through libieee1284 and the kernel's ppdev driver: found by name, opened and
// claimed for the whole run, and the library's IEEE 1284 line levels turned back into the PC
// register values pgm::port promises.
#pragma once

#include <ieee1284.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port/hardware_port.h"
#include "port/port.h"

namespace pgm {

// What a call returned, with errno taken right after it: the library reports system errors only
// there.
struct ieee1284_result {
    int code = E1284_OK;
    int error_number = 0;
};

// The library calls the port makes, as an interface so that a test can stand in for the library.
// All values here are the library's: status and control as IEEE 1284 levels.
class ieee1284_calls {
public:
    virtual ~ieee1284_calls() = default;
    virtual int find_ports(parport_list& list) = 0;
    virtual void free_ports(parport_list& list) = 0;
    virtual ieee1284_result open(parport& p, int flags) = 0;
    virtual ieee1284_result claim(parport& p) = 0;
    virtual int data_dir(parport& p, int reverse) = 0;
    virtual void release(parport& p) = 0;
    virtual int close(parport& p) = 0;
    virtual int read_data(parport& p) = 0;
    virtual void write_data(parport& p, unsigned char value) = 0;
    virtual int read_status(parport& p) = 0;
    virtual int read_control(parport& p) = 0;
    virtual void write_control(parport& p, unsigned char value) = 0;
    // errno of opening the device node read-write, 0 when it opens. Needed because the library,
    // after ppdev fails, tries other access methods and the first errno is lost.
    virtual int device_error(const std::string& path) = 0;
};

// The real library.
std::shared_ptr<ieee1284_calls> libieee1284_calls();

// Status and control cross into register values here only. The control register keeps its four
// line bits (0..3); bit 5, the data direction, is never passed on, so the lines always drive.
class ieee1284_port final : public port, public hardware_port {
public:
    ~ieee1284_port() override;  // release, close, free the port list: whatever was reached

    std::uint8_t read_data() override;
    void write_data(std::uint8_t value) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override;
    void write_control(std::uint8_t value) override;

    port& lines() override { return *this; }
    std::string describe() const override;
    std::optional<std::string> fault() const override { return fault_; }
    bool failed() const override { return fault_.has_value(); }

private:
    friend opened<ieee1284_port> open_ieee1284_port(const std::string&, std::shared_ptr<ieee1284_calls>);
    explicit ieee1284_port(std::shared_ptr<ieee1284_calls> calls);
    outcome start(const std::string& name);
    std::string open_failure(const ieee1284_result& r);
    std::string claim_failure(const ieee1284_result& r) const;
    void note_fault(const char* what, int code);

    std::shared_ptr<ieee1284_calls> calls_;
    parport_list list_{0, nullptr};
    bool listed_ = false, opened_ = false, claimed_ = false;
    parport* port_ = nullptr;
    std::string name_, device_;
    std::uint8_t data_ = 0, status_ = 0, control_ = 0;  // last good values, as registers
    std::optional<std::string> fault_;
};

// Opens "parportN" or "/dev/parportN" (matched against the library's port names and device
// files) exclusively and claims it. On failure the reason names the cause and the cure (the lp
// group, the lp printer driver, the ppdev driver, the ports there are, or why a USB printer
// adapter cannot serve).
opened<ieee1284_port> open_ieee1284_port(const std::string& name, std::shared_ptr<ieee1284_calls> calls);
opened<ieee1284_port> open_ieee1284_port(const std::string& name);

}  // namespace pgm
