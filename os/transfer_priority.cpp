// The raise is a single sched_setscheduler() on the calling thread; the kernel itself checks
// RLIMIT_RTPRIO and CAP_SYS_NICE, so a refusal is the answer and needs no looking up first.
#include "os/transfer_priority.h"

#include <sched.h>

#include <atomic>

namespace pgm {

namespace {
std::atomic<bool> priority_allowed{true};
}  // namespace

void allow_transfer_priority(bool allowed) { priority_allowed = allowed; }

transfer_priority::transfer_priority() {
    if (!priority_allowed) return;
    const int policy = ::sched_getscheduler(0);
    if (policy < 0) return;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    if (base == SCHED_FIFO || base == SCHED_RR) return;  // already real-time: left as it is
    sched_param old{};
    if (::sched_getparam(0, &old) != 0) return;
    sched_param raised{};
    raised.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &raised) != 0) return;
    raised_ = true;
    old_policy_ = policy;
    old_priority_ = old.sched_priority;
}

transfer_priority::~transfer_priority() {
    if (!raised_) return;
    sched_param old{};
    old.sched_priority = old_priority_;
    // Going back to a normal policy is always allowed.
    ::sched_setscheduler(0, old_policy_, &old);
}

}  // namespace pgm
