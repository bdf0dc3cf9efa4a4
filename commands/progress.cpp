// Transfer progress.
#include "commands/progress.h"

#include "bus/bus_bracket.h"
#include "os/clock.h"
#include "port/port.h"
#include "os/transfer_priority.h"

namespace pgm {

namespace {

// Registers only: the dry run's protocols see an empty socket, which changes no wait (sda reads
// low, so a poll of the fast bus is answered at once and counts as its nominal length).
class latch_port final : public port {
public:
    std::uint8_t read_data() override { return data_; }
    void write_data(std::uint8_t v) override { data_ = v; }
    std::uint8_t read_status() override { return 0; }
    std::uint8_t read_control() override { return control_; }
    void write_control(std::uint8_t v) override { control_ = v; }

private:
    std::uint8_t data_ = 0, control_ = 0;
};

class count_observer final : public wait_observer {
public:
    void waited(std::uint16_t counts) override { total += counts; }
    std::uint64_t total = 0;
};

}  // namespace

std::uint64_t ideal_counts(const VariantProfile& prof, const transfer_sequence& sequence, bus_speed speed) {
    latch_port lpt;
    virtual_clock clk;
    count_observer counter;
    iface_ctx dry{lpt, clk, prof.timing, prof.readback_length, &counter};
    dry.speed = speed;
    sequence(dry);
    return counter.total;
}

void progress_meter::waited(std::uint16_t counts) {
    done_ += counts;
    auto percent = static_cast<unsigned>(done_ >= total_ ? 100 : done_ * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    report_(percent);
}

std::uint64_t progress_meter::counts_to_next() const {
    if (done_ >= total_) return 0;
    const std::uint64_t next = (shown_ > 100 ? 0 : shown_) + 1;
    const std::uint64_t reached_at = (next * total_ + 99) / 100;  // the first done_ that shows `next`
    return reached_at > done_ ? reached_at - done_ : 0;
}

void with_meter(iface_ctx& bus, progress_meter& meter, const transfer_sequence& sequence) {
    const scoped_assign watched(bus.observer, &meter);
    const transfer_priority exact_waits;
    sequence(bus);
}

}  // namespace pgm
