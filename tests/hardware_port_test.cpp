// The real-hardware backends without hardware: the libieee1284 port against a stand-in for the
// library (register conversion, claim and release, each failure's message) and the port table that
// parses --port.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/direct_io_port.h"
#include "port/hardware_port.h"
#include "port/ieee1284_port.h"
#include "shell/port_setup.h"
#include "shell/port_table.h"

namespace pgm {
namespace {

// Plays the library: lists the ports it is given, answers with the levels set on it, and logs
// every call in order. Any line access on a port not claimed is logged as a violation.
class fake_library final : public ieee1284_calls {
public:
    // Both names stay bare pointers, here and later in the parport, so whatever they point at must
    // outlive the fake; the tests pass string literals.
    struct listed {
        const char* name;
        const char* filename;
        unsigned long base;
    };
    explicit fake_library(std::vector<listed> ports) {
        for (const auto& l : ports) ports_.push_back(parport{l.name, l.base, 0, nullptr, l.filename});
        // The addresses are taken in a second pass, once ports_ has stopped growing: a push_back
        // that moved the vector would leave the earlier pointers dangling.
        for (auto& p : ports_) pointers_.push_back(&p);
    }

    // Anything but E1284_OK makes find_ports return before it fills the list.
    int find_result = E1284_OK;
    ieee1284_result open_result;
    // A default-made result counts as success, so a test sets this or open_result only for the
    // step it wants to fail.
    ieee1284_result claim_result;
    // Kept apart from open_result because the failed opens below all answer EPERM; the real cause
    // comes from this probe of the device file.
    int device_errno = 0;
    // write_data and write_control store into their level, so a read after a write gives the
    // written value back; status changes only when a test sets it.
    int data_level = 0, status_level = 0, control_level = 0;  // what the reads answer
    int read_error = 0;                                      // when negative, every read answers it
    std::vector<std::string> log;
    // Holds -1 until open runs, so a test that checks the flags also proves that open was called.
    int open_flags = -1;

    // The call is logged before the result is looked at, so a failed listing still shows in the
    // log. On success the list points into this object's own vectors, which is why free_ports has
    // nothing to free.
    int find_ports(parport_list& list) override {
        log.push_back("find");
        if (find_result != E1284_OK) return find_result;
        list.portc = static_cast<int>(pointers_.size());
        list.portv = pointers_.empty() ? nullptr : pointers_.data();
        return E1284_OK;
    }
    void free_ports(parport_list&) override { log.push_back("free"); }
    ieee1284_result open(parport& p, int flags) override {
        log.push_back(std::string("open ") + p.name);
        open_flags = flags;
        return open_result;
    }
    ieee1284_result claim(parport&) override {
        log.push_back("claim");
        // A refused claim leaves the flag down, so line accesses made after it are logged as
        // UNCLAIMED.
        claimed_ = claim_result.code == E1284_OK;
        return claim_result;
    }
    // Turning the data direction counts as a line access: done before the claim it would be logged
    // as "UNCLAIMED forward".
    int data_dir(parport&, int reverse) override {
        access(reverse ? "reverse" : "forward");
        return E1284_OK;
    }
    void release(parport&) override {
        log.push_back("release");
        claimed_ = false;
    }
    int close(parport&) override {
        log.push_back("close");
        return E1284_OK;
    }
    int read_data(parport&) override {
        access("read_data");
        return read_error < 0 ? read_error : data_level;
    }
    void write_data(parport&, unsigned char v) override {
        access("write_data");
        data_level = v;
    }
    int read_status(parport&) override {
        access("read_status");
        return read_error < 0 ? read_error : status_level;
    }
    int read_control(parport&) override {
        access("read_control");
        return read_error < 0 ? read_error : control_level;
    }
    void write_control(parport&, unsigned char v) override {
        access("write_control");
        control_level = v;  // the library's read_control gives back the levels last written
    }
    int device_error(const std::string& path) override {
        log.push_back("probe " + path);
        return device_errno;
    }

private:
    // A violation does not fail on the spot. It changes the entry, for example to "UNCLAIMED
    // write_data", and so breaks the comparison with the expected log. Since release lowers the
    // flag, accesses that come too late are marked as well.
    void access(const char* what) { log.push_back(claimed_ ? what : std::string("UNCLAIMED ") + what); }

    std::vector<parport> ports_;
    std::vector<parport*> pointers_;
    bool claimed_ = false;
};

const std::vector<fake_library::listed> two_ports = {
    {"parport0", "/dev/parport0", 0x378},
    {"parport1", "/dev/parport1", 0x278},
};

// The port, or nullptr and the reason in `error`.
std::unique_ptr<ieee1284_port> open_on(const std::shared_ptr<fake_library>& lib, const std::string& name,
                                       std::string& error) {
    opened<ieee1284_port> p = open_ieee1284_port(name, lib);
    // The message is copied on success too, which replaces whatever the caller's string held
    // before with the result's own text.
    error = p.result.error();
    // The move is spelled out because p.port is a member, not a local variable, so the return
    // would otherwise try to copy a unique_ptr.
    return std::move(p.port);
}

// ---- opening, claiming, giving back ----

TEST(Ieee1284Port, FindsThePortByNameOrDeviceFile) {
    struct { const char* asked; const char* opened; } cases[] = {
        {"parport0", "parport0"}, {"/dev/parport0", "parport0"},
        {"parport1", "parport1"}, {"/dev/parport1", "parport1"},
    };
    for (const auto& c : cases) {
        auto lib = std::make_shared<fake_library>(two_ports);
        // Starts non-empty so that the check for an empty string below proves a successful open
        // clears an older message.
        std::string error = "stale";
        auto p = open_on(lib, c.asked, error);
        ASSERT_NE(p, nullptr) << c.asked << ": " << error;
        EXPECT_EQ(error, "") << c.asked;
        // Entry 0 is "find", so the open is entry 1; at() throws if the log is shorter, where an
        // index would read past its end.
        EXPECT_EQ(lib->log.at(1), std::string("open ") + c.opened) << c.asked;
        EXPECT_EQ(p->describe(), std::string(c.opened) + " (/dev/" + c.opened + ")");
    }
}

// Without ppdev the library lists ports with no device file; "/dev/parportN" must still find them.
TEST(Ieee1284Port, DeviceNameFindsAPortListedWithoutDeviceFile) {
    // With an empty filename only the name is left to match, so "/dev/parport0" has to lead to
    // "parport0" by itself.
    auto lib = std::make_shared<fake_library>(std::vector<fake_library::listed>{{"parport0", "", 0x378}});
    std::string error;
    EXPECT_NE(open_on(lib, "/dev/parport0", error), nullptr) << error;
}

TEST(Ieee1284Port, ClaimsExclusivelyBeforeTheFirstAccessAndGivesBackInOrder) {
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    {
        // The inner block ends the port's life before the log is compared; its destruction is what
        // adds "release", "close" and "free".
        auto p = open_on(lib, "parport0", error);
        ASSERT_NE(p, nullptr) << error;
        EXPECT_EQ(lib->open_flags, F1284_EXCL);
        port& lines = p->lines();
        lines.write_data(0x12);
        lines.write_control(0x04);
        lines.read_status();
    }
    // The whole log is compared, so an extra call, a swapped pair or an UNCLAIMED entry fails. The
    // test never asks for "forward": the port turns the data lines outwards by itself before the
    // first write goes out.
    std::vector<std::string> expected = {"find", "open parport0", "claim", "forward", "write_data",
                                         "write_control", "read_status", "release", "close", "free"};
    EXPECT_EQ(lib->log, expected);
}

// ---- the register conversion ----

TEST(Ieee1284Port, StatusLevelsReadAsTheStatusRegister) {
    // BUSY high on pin 11 reads as bit 7 clear; the other lines read as they are.
    struct { int levels; std::uint8_t reg; } cases[] = {
        {0x00, 0x80}, {0x80, 0x00}, {0x20, 0xA0}, {0x40, 0xC0}, {0xE0, 0x60},
        {0x78, 0xF8}, {0xF8, 0x78}, {0x07, 0x87}, {0xFF, 0x7F},
    };
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    auto p = open_on(lib, "parport0", error);
    ASSERT_NE(p, nullptr) << error;
    for (const auto& c : cases) {
        // The expected value is the level byte with bit 7 flipped and nothing masked: 0x20 gives
        // 0xA0, 0xFF gives 0x7F, and the low three bits of 0x07 survive in 0x87.
        lib->status_level = c.levels;
        EXPECT_EQ(p->read_status(), c.reg) << "levels 0x" << std::hex << c.levels;
    }
}

TEST(Ieee1284Port, ControlRegisterGoesOutAsLevelsAndReadsBack) {
    // nStrobe, nAutoFd and nSelectIn flip; nInit (bit 2, p16) does not; bits above 3 never reach
    // the library (bit 5 would turn the data lines round).
    struct { std::uint8_t reg; int levels; std::uint8_t reads_back; } cases[] = {
        {0x00, 0x0B, 0x00}, {0x04, 0x0F, 0x04}, {0x01, 0x0A, 0x01}, {0x02, 0x09, 0x02},
        {0x08, 0x03, 0x08}, {0x0F, 0x04, 0x0F}, {0x0B, 0x00, 0x0B}, {0x24, 0x0F, 0x04},
        {0xF0, 0x0B, 0x00},
    };
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    auto p = open_on(lib, "parport0", error);
    ASSERT_NE(p, nullptr) << error;
    for (const auto& c : cases) {
        // The expected levels are the low four bits with 0x0B flipped. Register 0x24 is cut to
        // 0x04 and goes out as 0x0F; reading 0x0F back through the same flip gives 0x04, so the
        // dropped bit 5 does not return.
        p->write_control(c.reg);
        // The cast to int matters for the message, since a uint8_t would be streamed as a
        // character instead of a hex number.
        EXPECT_EQ(lib->control_level, c.levels) << "register 0x" << std::hex << int(c.reg);
        EXPECT_EQ(p->read_control(), c.reads_back) << "register 0x" << std::hex << int(c.reg);
    }
}

TEST(Ieee1284Port, ControlLevelsTheLibraryReportsReadAsTheRegister) {
    struct { int levels; std::uint8_t reg; } cases[] = {
        {0x0B, 0x00}, {0x0F, 0x04}, {0x04, 0x0F}, {0x00, 0x0B}, {0xFB, 0x00},
    };
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    auto p = open_on(lib, "parport0", error);
    ASSERT_NE(p, nullptr) << error;
    for (const auto& c : cases) {
        // The level is set on the library directly, so the answer has to come from the lines and
        // not from a copy of the last register written. For 0xFB the upper bits are dropped and
        // 0x0B flips to 0x00.
        lib->control_level = c.levels;
        EXPECT_EQ(p->read_control(), c.reg) << "levels 0x" << std::hex << c.levels;
    }
}

TEST(Ieee1284Port, DataPassesUnchanged) {
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    auto p = open_on(lib, "parport0", error);
    ASSERT_NE(p, nullptr) << error;
    for (int v : {0x00, 0x01, 0x5A, 0xA5, 0x80, 0xFF}) {
        p->write_data(static_cast<std::uint8_t>(v));
        EXPECT_EQ(lib->data_level, v);
        // The level is inverted behind the port's back, 0x5A becoming 0xA5, so a read that only
        // repeated the last written byte would fail.
        lib->data_level = v ^ 0xFF;
        EXPECT_EQ(p->read_data(), v ^ 0xFF);
    }
}

// A failed read is kept for the caller and answers with the last good register value, never
// with the library's negative code cut to a byte.
TEST(Ieee1284Port, AFailedReadIsRecordedAndAnswersTheLastGoodValue) {
    auto lib = std::make_shared<fake_library>(two_ports);
    std::string error;
    auto p = open_on(lib, "parport0", error);
    ASSERT_NE(p, nullptr) << error;
    lib->status_level = 0x20;
    // This good read supplies the value that the failed status read must repeat later.
    ASSERT_EQ(p->read_status(), 0xA0);
    // Control and data are never read before the failure, so for these two registers a write has
    // to count as the last good value.
    p->write_control(0x04);
    p->write_data(0x3C);
    EXPECT_EQ(p->fault(), std::nullopt);
    lib->read_error = E1284_NOTAVAIL;
    // Status is read first on purpose: all three reads fail, and the fault text is later checked
    // for the word "status", which proves that the later failures did not replace it.
    EXPECT_EQ(p->read_status(), 0xA0);
    EXPECT_EQ(p->read_control(), 0x04);
    EXPECT_EQ(p->read_data(), 0x3C);
    ASSERT_TRUE(p->fault().has_value());
    EXPECT_NE(p->fault()->find("parport0"), std::string::npos) << *p->fault();
    EXPECT_NE(p->fault()->find("status"), std::string::npos) << *p->fault();  // the first one kept
}

// ---- each failure: its message, and nothing left open ----

TEST(Ieee1284Port, EachFailureSaysWhatToDoAndLeavesNothingOpen) {
    // One row sets what each library step answers and lists what must come out of it: fragments of
    // the message, which may stand anywhere in it, and the exact end of the call log.
    struct failure {
        const char* what;
        const char* name;
        int find_result;
        ieee1284_result open_result;
        int device_errno;
        ieee1284_result claim_result;
        std::vector<std::string> says;
        std::vector<std::string> log_tail;  // the calls after the last successful step
    };
    // Three rows fail the open with the same EPERM and differ only in the probed errno: EACCES
    // asks for the lp group, EBUSY says the port is in use, ENOENT asks for ppdev. ENXIO from the
    // claim also means in use, while EIO gives only the general message.
    const failure cases[] = {
        {"permission", "parport0", E1284_OK, {E1284_INIT, EPERM}, EACCES, {},
         {"permission denied on /dev/parport0", "lp group", "sudo adduser $USER lp", "log in again"},
         {"open parport0", "probe /dev/parport0", "free"}},
        {"busy at claim", "parport0", E1284_OK, {}, 0, {E1284_SYS, ENXIO},
         {"parport0 is in use", "sudo rmmod lp", "stop the program holding it"},
         {"open parport0", "claim", "close", "free"}},
        {"busy at open", "/dev/parport1", E1284_OK, {E1284_INIT, EPERM}, EBUSY, {},
         {"parport1 is in use", "sudo rmmod lp"},
         {"open parport1", "probe /dev/parport1", "free"}},
        {"no ppdev", "parport0", E1284_OK, {E1284_INIT, EPERM}, ENOENT, {},
         {"/dev/parport0 is missing", "sudo modprobe ppdev"},
         {"open parport0", "probe /dev/parport0", "free"}},
        {"claim refused otherwise", "parport0", E1284_OK, {}, 0, {E1284_SYS, EIO},
         {"cannot claim parport0"},
         {"open parport0", "claim", "close", "free"}},
        {"not found", "parport3", E1284_OK, {}, 0, {},
         {"no parallel port parport3", "parport0 (/dev/parport0, 0x378)", "parport1 (/dev/parport1, 0x278)"},
         {"find", "free"}},
        {"list failed", "parport0", E1284_NOMEM, {}, 0, {},
         {"cannot list the parallel ports"},
         {"find"}},
        {"usb", "/dev/usb/lp0", E1284_OK, {}, 0, {},
         {"/dev/usb/lp0", "USB printer adapter", "cannot drive single lines", "real parallel port",
          "PCI/PCIe"},
         {}},
    };
    for (const auto& c : cases) {
        auto lib = std::make_shared<fake_library>(two_ports);
        lib->find_result = c.find_result;
        lib->open_result = c.open_result;
        lib->device_errno = c.device_errno;
        lib->claim_result = c.claim_result;
        std::string error;
        EXPECT_EQ(open_on(lib, c.name, error), nullptr) << c.what;
        for (const auto& s : c.says) EXPECT_NE(error.find(s), std::string::npos) << c.what << ": " << error;
        // An empty tail stands for the strictest case, no library call at all: the USB name is
        // turned down before the ports are even listed.
        if (c.log_tail.empty()) {
            EXPECT_EQ(lib->log, std::vector<std::string>{}) << c.what;  // never asked the library
            continue;
        }
        // Guards the subtraction in the next statement, which would step in front of begin() if
        // the log were shorter than the expected tail.
        ASSERT_GE(lib->log.size(), c.log_tail.size()) << c.what;
        std::vector<std::string> tail(lib->log.end() - static_cast<long>(c.log_tail.size()), lib->log.end());
        // The tails fix the clean-up for each step. A failed open is followed by "free" alone, a
        // refused claim by "close" and "free" without "release", and a failed listing by nothing,
        // since there is no list to give back.
        EXPECT_EQ(tail, c.log_tail) << c.what;
    }
}

// With no driver loaded the library lists guessed addresses on /dev/port: not ports to offer.
TEST(Ieee1284Port, NoPortsFoundSaysWhichDriversToLoad) {
    // The list is not empty here, so a count of ports alone would not notice that no driver is
    // loaded; the shared filename "/dev/port" is what marks these entries.
    const std::vector<fake_library::listed> guesses = {
        {"0x278", "/dev/port", 0x278}, {"0x378", "/dev/port", 0x378}, {"0x3bc", "/dev/port", 0x3BC}};
    for (const auto& listing : {std::vector<fake_library::listed>{}, guesses}) {
        auto lib = std::make_shared<fake_library>(listing);
        std::string error;
        EXPECT_EQ(open_on(lib, "parport0", error), nullptr);
        EXPECT_NE(error.find("no parallel port found"), std::string::npos) << error;
        EXPECT_NE(error.find("modprobe parport_pc ppdev"), std::string::npos) << error;
        // No open is tried, even though one guess has the usual address 0x378. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(lib->log, (std::vector<std::string>{"find", "free"}));
    }
}

// ---- the --port value ----

TEST(PortTable, EachValueNamesItsForm) {
    // A null form means that no row of the port table matches. The hex rows probe both ends of the
    // range: 0x1 and 0xffff pass, 0x0 and 0x10000 do not. Leading zeros are harmless, but the very
    // long number must be refused, although its low 16 bits are 0x378.
    struct { const char* text; const char* form; std::optional<std::uint16_t> base; } cases[] = {
        {"parport0", "parportN", std::nullopt},
        {"parport12", "parportN", std::nullopt},
        {"/dev/parport1", "/dev/parportN", std::nullopt},
        {"/dev/usb/lp0", "/dev/usb/lpN", std::nullopt},
        {"0x378", "0x378", 0x378},
        {"0x278", "0x378", 0x278},
        {"0x3bc", "0x378", 0x3BC},
        {"0X3BC", "0x378", 0x3BC},
        {"0x1", "0x378", 0x1},
        {"0xffff", "0x378", 0xFFFF},
        {"0x0000378", "0x378", 0x378},
        {"0x0", nullptr, std::nullopt},
        {"0x10000", nullptr, std::nullopt},
        {"0x1000000000000000000378", nullptr, std::nullopt},
        {"0x", nullptr, std::nullopt},
        {"0x37g", nullptr, std::nullopt},
        {"378", nullptr, std::nullopt},
        {"parport", nullptr, std::nullopt},
        {"parportx", nullptr, std::nullopt},
        {"parport0 ", nullptr, std::nullopt},
        {"/dev/parport", nullptr, std::nullopt},
        {"/dev/usb/lp", nullptr, std::nullopt},
        {"/dev/lp0", nullptr, std::nullopt},
        {"sim", "sim", std::nullopt},
        {"sim:pager.bin", "sim:FILE", std::nullopt},
        {"sim-bench:bench", "sim-bench:DIR", std::nullopt},
        {"simulator", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const port_form* f = find_port_form(c.text);
        // The left side is made a std::string so that the comparison is by content; two plain char
        // pointers would be compared by address.
        EXPECT_EQ(f != nullptr ? std::string(f->form) : "(none)", c.form != nullptr ? c.form : "(none)") << '"' << c.text << '"';
        // The address is asked for on every row, so names such as "parport0" must answer nullopt,
        // and so must the malformed numbers.
        EXPECT_EQ(port_address(c.text), c.base) << '"' << c.text << '"';
    }
}

TEST(PortTable, RefusesWhatItCannotOpenWithoutTouchingHardware) {
    // The last row has a valid form, as 0xffff does in the test above, but a parallel port also
    // uses the two addresses after its base, and 0xfffe + 2 is 0x10000, past the 16-bit I/O range.
    struct { const char* text; const char* says; } cases[] = {
        // The simulated forms are named too: a mistyped "sim" is the likelier slip.
        {"lpt1", "unknown port lpt1: use sim, sim:FILE, sim-bench:DIR, parportN, /dev/parportN, ftdi, ftdi:SERIAL or a "
                 "port address such as 0x378"},
        {"simm", "unknown port simm: use sim, sim:FILE, sim-bench:DIR,"},
        {"ftdi:", "needs the adapter's serial number"},
        {"/dev/usb/lp1", "real parallel port"},
        {"0xfffe", "out of range"},
    };
    for (const auto& c : cases) {
        port_options o;
        o.port = c.text;
        // A fresh setup for each row, so the null check on hardware below cannot be met or spoiled
        // by an earlier row.
        port_setup s;
        const outcome made = make_port(o, s);
        EXPECT_FALSE(made) << c.text;
        EXPECT_EQ(s.hardware, nullptr) << c.text;
        EXPECT_NE(made.error().find(c.says), std::string::npos) << c.text << ": " << made.error();
    }
}

TEST(DirectIoPort, PermissionFailureNamesTheAddressAndTheAlternative) {
    // The permission text is compared whole because it is the advice the operator acts on; the
    // other two errors are checked only for the part that tells them apart.
    EXPECT_EQ(direct_io_failure(0x378, EPERM),
              "direct I/O to 0x378 needs root or CAP_SYS_RAWIO; use --port parport0 instead");
    EXPECT_NE(direct_io_failure(0x3bc, EINVAL).find("0x3bc"), std::string::npos);
    EXPECT_NE(direct_io_failure(0x378, ENOSYS).find("not available on this machine"), std::string::npos);
}

}  // namespace
}  // namespace pgm
