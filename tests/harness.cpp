// The scripted keyboard hands keys over between the test thread and the program thread; the
// program thread only runs while the test waits for it, so the screen is never read mid-draw.
#include "tests/harness.h"

#include "term/keys.h"
#include "pcf5001mode/p5001eed.h"
#include "shell/g28eedi.h"

namespace pgm::test {

namespace {
// Thrown out of wait_key to unwind the program's main loop from wherever it is waiting; the thread
// function catches it.
struct harness_stop {};
}  // namespace

std::uint16_t scripted_console::wait_key() {
    std::unique_lock lock(m_);
    while (queue_.empty()) {
        // Looked at only while the queue is empty, so keys already queued are still handled before
        // the program is unwound.
        if (stop_) throw harness_stop{};
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lock);
    }
    waiting_ = false;
    std::uint16_t k = queue_.front();
    queue_.pop_front();
    return k;
}

bool scripted_console::key_waiting() {
    std::lock_guard lock(m_);
    return !queue_.empty();
}

void scripted_console::feed(const std::vector<std::uint16_t>& keys) {
    std::unique_lock lock(m_);
    waiting_ = false;
    queue_.insert(queue_.end(), keys.begin(), keys.end());
    cv_.notify_all();
    // An empty queue is not enough: the last key may be taken but still being handled. Only a new
    // wait_key call sets waiting_ again, and finished_ ends the wait if the program has returned.
    cv_.wait(lock, [this] { return (waiting_ && queue_.empty()) || finished_; });
}

void scripted_console::wait_idle() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return (waiting_ && queue_.empty()) || finished_; });
}

void scripted_console::stop() {
    std::lock_guard lock(m_);
    stop_ = true;
    cv_.notify_all();
}

void scripted_console::finished() {
    std::lock_guard lock(m_);
    finished_ = true;
    cv_.notify_all();
}

bool scripted_console::has_finished() {
    std::lock_guard lock(m_);
    return finished_;
}

running_program::running_program(const VariantProfile& prof, sim_faults faults, entry e)
    : pager_(clock_, faults), prog_(prof, con_, pager_, clock_) {
    thread_ = std::thread([this, e] {
        try {
            if (e == entry::decoder_bit_editor)
                p5001eedi(prog_);
            else
                g28eedi(prog_);
        } catch (const harness_stop&) {
        }
        // Reached after a normal return and after harness_stop alike; without it a waiting feed
        // would never wake.
        con_.finished();
    });
    // Returns once the program has drawn its first screen and asks for a key.
    con_.wait_idle();
}

running_program::~running_program() {
    // Must come before the join, which would otherwise wait forever on a thread blocked in
    // wait_key.
    con_.stop();
    thread_.join();
}

void running_program::type(std::initializer_list<std::uint16_t> keys) { type(std::vector<std::uint16_t>(keys)); }

void running_program::type(const std::vector<std::uint16_t>& keys) {
    for (auto k : keys) con_.feed({k});
}

void running_program::type_text(std::string_view chars) {
    for (char c : chars) con_.feed({key::of_char(c)});
}

void running_program::type_ahead(const std::vector<std::uint16_t>& keys) { con_.feed(keys); }

}  // namespace pgm::test
