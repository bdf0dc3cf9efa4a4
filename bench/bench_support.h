// What every benchmark needs around the code it measures: a console nobody looks at, a batch
// reporter that keeps only the last line, and a clock reading in seconds.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "commands/batch.h"
#include "term/console.h"
#include "term/keys.h"

namespace pgm::bench {

class silent_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
};

class quiet_reporter final : public batch_reporter {
public:
    void say(const std::string&) override {}
    void result(const std::string& line) override { last = line; }
    void progress(unsigned) override {}
    void progress_done() override {}
    void repeating(const write_result&) override {}
    std::string last;
};

// The clock `id` (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID ...) in seconds.
inline double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace pgm::bench
