// Runs a deliverable's real main loop on a thread, fed BIOS key codes one at a time, on a virtual
// screen; the test reads cells, attributes and the cursor whenever the program waits for a key.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "state/programmer.h"
#include "os/clock.h"
#include "term/console.h"
#include "term/keys.h"
#include "port/port.h"
#include "sim/sim_pager.h"

namespace pgm::test {

// A console whose keyboard is a queue filled by the test thread.
class scripted_console final : public console {
public:
    std::uint16_t wait_key() override;
    bool key_waiting() override;
    void beep() override { ++beeps_; }

    // Test side: queue keys and wait until the program is waiting for a key again (or ended).
    void feed(const std::vector<std::uint16_t>& keys);
    void wait_idle();
    void stop();
    void finished();
    bool has_finished();
    int beeps() const { return beeps_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::uint16_t> queue_;
    bool waiting_ = false;
    bool stop_ = false;
    bool finished_ = false;
    int beeps_ = 0;
};

// Printable characters as the keys that type them on a US keyboard.
inline std::vector<std::uint16_t> keys_of(std::string_view chars) {
    std::vector<std::uint16_t> v;
    for (char c : chars) v.push_back(key::of_char(c));
    return v;
}

class running_program {
public:
    // On a simulated pager in its interface, on virtual time.
    enum class entry { programmer, decoder_bit_editor };
    explicit running_program(const VariantProfile& prof, sim_faults faults = {}, entry e = entry::programmer);
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    // Each key is typed alone: the program handles it and waits again before the next one.
    void type(std::initializer_list<std::uint16_t> keys);
    void type(const std::vector<std::uint16_t>& keys);
    // Printable characters as typed on a US keyboard.
    void type_text(std::string_view chars);
    // All keys queued at once, as keys typed ahead while the program is busy.
    void type_ahead(const std::vector<std::uint16_t>& keys);

    const vscreen& screen() const { return con_.screen(); }
    programmer& prog() { return prog_; }
    sim_pager& pager() { return pager_; }
    virtual_clock& clock() { return clock_; }
    bool ended() { return con_.has_finished(); }
    int beeps() const { return con_.beeps(); }

    // Row y from column x, n characters, as text.
    std::string text(int y, int x = 1, int n = 80) const { return screen().text(y, x, n); }
    cell_pos cursor() const { return screen().cursor(); }

private:
    scripted_console con_;
    virtual_clock clock_;
    sim_pager pager_;
    programmer prog_;
    std::thread thread_;
};

// The message line: row 24 inside the frame.
inline std::string message(running_program& prog) { return prog.text(24, 2, 77); }
inline bool message_is(running_program& prog, std::string_view text) { return message(prog).starts_with(text); }

}  // namespace pgm::test
