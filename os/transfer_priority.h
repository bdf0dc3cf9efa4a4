// Real-time scheduling for the length of one transfer, where the system allows it: the waits of
// the protocols are only as exact as the scheduler lets the thread run when they end, and on a
// busy machine an ordinary thread can be held back for many milliseconds.
#pragma once

namespace pgm {

// Raises the calling thread to SCHED_FIFO at the lowest real-time priority when RLIMIT_RTPRIO or
// CAP_SYS_NICE permits, and gives it its own policy back on destruction. Where the system refuses,
// or the thread already runs real-time, it does nothing and says nothing. Children never inherit
// the raised priority.
class transfer_priority {
public:
    transfer_priority();
    ~transfer_priority();
    transfer_priority(const transfer_priority&) = delete;
    transfer_priority& operator=(const transfer_priority&) = delete;

    bool raised() const { return raised_; }

private:
    bool raised_ = false;
    int old_policy_ = 0;
    int old_priority_ = 0;
};

// Whether guards made from now on raise the priority (they do unless told otherwise): the
// benchmark compares transfers with and without.
void allow_transfer_priority(bool allowed);

}  // namespace pgm
