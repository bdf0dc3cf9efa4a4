// The FT232H backend's waits, in this process on the machine's libftdi1 over the emulated libusb
// (linked ahead of the library): every wait is clocked by the chip, never shorter than asked and
// less than one clock longer, at the clock the backend set up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/clock.h"
#include "port/ftdi_port.h"

extern "C" int fake_libusb_linked();
extern "C" unsigned long long fake_libusb_clocks();
extern "C" double fake_libusb_clock_hz();
extern "C" unsigned long fake_libusb_round_trips();

namespace pgm {
namespace {

TEST(ftdi_clock, every_wait_is_clocked_by_the_chip_and_rounded_up_by_less_than_a_clock) {
    ASSERT_EQ(fake_libusb_linked(), 1);
    ::setenv("FAKE_FTDI_SERIALS", "FT1", 1);
    ::setenv("FAKE_FTDI_RTT_US", "10", 1);
    opened<ftdi_port> p = open_ftdi_port(std::nullopt);
    ASSERT_TRUE(p) << p.result.error();
    ftdi_port& port = *p.port;
    const double hz = fake_libusb_clock_hz();
    ASSERT_GT(hz, 0);
    for (std::uint16_t counts : {1, 2, 3, 7, 8, 9, 17, 100, 1193, 1194, 20'000, 65'535}) {
        SCOPED_TRACE(counts);
        const unsigned long long before = fake_libusb_clocks();
        port.wait_counts(counts);
        (void)port.read_status();  // the queue is run
        const double clocked_ns = static_cast<double>(fake_libusb_clocks() - before) * 1e9 / hz;
        EXPECT_GE(clocked_ns, static_cast<double>(counts_to_ns(counts)));
        EXPECT_LT(clocked_ns, static_cast<double>(counts_to_ns(counts)) + 1e9 / hz);
    }
    // Queued reads come back together: one round trip for many.
    const unsigned long trips = fake_libusb_round_trips();
    std::uint8_t bits[40] = {};
    for (std::uint8_t& b : bits) port.read_status_later(0x20, b, 1);
    port.settle();
    EXPECT_EQ(fake_libusb_round_trips() - trips, 1U);
    for (std::uint8_t b : bits) EXPECT_EQ(b, 1) << "the supply (pin 12) is on";
    EXPECT_EQ(port.fault(), std::nullopt);
}

}  // namespace
}  // namespace pgm
