// Progress of a pager transfer, measured in the ideal time of its waits. The total comes from
// running the same sequence on a dry port: the protocols' waits never depend on what the pager
// answers.
#pragma once

#include <cstdint>
#include <functional>

#include "bus/lines.h"
#include "profiles/variant_profile.h"

namespace pgm {

using transfer_sequence = std::function<void(iface_ctx&)>;

// The sum of the wait counts of `sequence` with this profile's timings at this bus speed; a
// poll of the fast bus counts as a nominal write cycle and the poll that is answered.
std::uint64_t ideal_counts(const VariantProfile& prof, const transfer_sequence& sequence,
                           bus_speed speed = bus_speed::design);

// Counts the waits of a running transfer and reports whole percents as they are reached.
class progress_meter final : public wait_observer {
public:
    progress_meter(std::uint64_t total_counts, std::function<void(unsigned percent)> report)
        : total_(total_counts == 0 ? 1 : total_counts), report_(std::move(report)) {}
    void waited(std::uint16_t counts) override;
    // Ticks still to be waited before the next whole percent is reported; 0 once at 100.
    [[nodiscard]] std::uint64_t counts_to_next() const;

private:
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    unsigned shown_ = 101;  // nothing shown yet
    std::function<void(unsigned)> report_;
};

// Runs `sequence` on the programmer's bus with `meter` watching its waits, at real-time priority
// where the system allows it; the observer and the priority are put back on every way out.
void with_meter(iface_ctx& bus, progress_meter& meter, const transfer_sequence& sequence);

}  // namespace pgm
