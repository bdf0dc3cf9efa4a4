// The transfers run at real-time priority where the system allows it and at the thread's own
// priority again after; where it refuses, they run as before. Seen from inside the port, by the
// policy of the thread at every register write of a real F1 write and F2 read.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "editor/initram.h"
#include "commands/pager_io.h"
#include "term/console.h"
#include "term/keys.h"
#include "sim/sim_pager.h"
#include "os/transfer_priority.h"
#include "profiles/kaprog.h"

namespace pgm::test {
namespace {

class quiet_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
};

// The simulated pager, noting the scheduling policy of the thread that writes its lines: each
// change of policy once, in order.
class policy_port final : public port {
public:
    explicit policy_port(sim_pager& inner) : inner_(inner) {}
    std::uint8_t read_data() override { return inner_.read_data(); }
    void write_data(std::uint8_t v) override {
        const int now = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (policies.empty() || policies.back() != now) policies.push_back(now);
        ++writes;
        inner_.write_data(v);
    }
    std::uint8_t read_status() override { return inner_.read_status(); }
    std::uint8_t read_control() override { return inner_.read_control(); }
    void write_control(std::uint8_t v) override { inner_.write_control(v); }
    std::vector<int> policies;
    int writes = 0;

private:
    sim_pager& inner_;
};

struct transfer_seen {
    std::vector<int> write_policies, read_policies;
    int after = -1;
    bool verified = false;
};

transfer_seen write_and_read() {
    virtual_clock clk;
    sim_pager pager(clk);
    policy_port lpt(pager);
    quiet_console con;
    programmer p(kaprog_profile, con, lpt, clk);
    initram(p);
    transfer_seen seen;
    write_to_pager(p);
    seen.verified = con.screen().text(24, 2, 16) == " Verifying...ok!";
    seen.write_policies = std::exchange(lpt.policies, {});
    EXPECT_GT(lpt.writes, 1000);
    read_from_pager(p);
    seen.read_policies = lpt.policies;
    seen.after = ::sched_getscheduler(0);
    return seen;
}

// Without CAP_SYS_NICE and with RLIMIT_RTPRIO 0 no thread may go real-time.
bool give_up_real_time() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (auto& d : data) {
        d.effective &= ~(1U << CAP_SYS_NICE);
        d.permitted &= ~(1U << CAP_SYS_NICE);
        d.inheritable &= ~(1U << CAP_SYS_NICE);
    }
    const rlimit none{0, 0};
    return ::syscall(SYS_capset, &header, data) == 0 && ::setrlimit(RLIMIT_RTPRIO, &none) == 0;
}

TEST(transfer_priority, transfers_run_real_time_where_allowed_and_normal_again_after) {
    ASSERT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    bool allowed = false;
    {
        const transfer_priority probe;
        allowed = probe.raised();
    }
    ASSERT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "a guard gives the policy back";
    if (!allowed) GTEST_SKIP() << "this system allows no real-time priority (no CAP_SYS_NICE, RLIMIT_RTPRIO 0)";
    const transfer_seen seen = write_and_read();
    EXPECT_TRUE(seen.verified);
    // Raised from the first line change to the end of the read-back; the lines released after the
    // comparison time no wait, and the thread is back to normal there already.
    EXPECT_EQ(seen.write_policies, (std::vector<int>{SCHED_FIFO, SCHED_OTHER}));
    EXPECT_EQ(seen.read_policies, (std::vector<int>{SCHED_FIFO}));
    EXPECT_EQ(seen.after, SCHED_OTHER);

    allow_transfer_priority(false);
    const transfer_seen off = write_and_read();
    allow_transfer_priority(true);
    EXPECT_TRUE(off.verified);
    EXPECT_EQ(off.write_policies, (std::vector<int>{SCHED_OTHER}));
}

TEST(transfer_priority, where_the_system_refuses_the_transfer_runs_as_before_and_says_nothing) {
    // In a child: the capability, once dropped, does not come back.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!give_up_real_time()) ::_exit(3);
        const transfer_seen seen = write_and_read();
        const bool normal = seen.write_policies == std::vector<int>{SCHED_OTHER} &&
                            seen.read_policies == std::vector<int>{SCHED_OTHER} && seen.after == SCHED_OTHER;
        ::_exit(!seen.verified ? 1 : !normal ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop CAP_SYS_NICE here";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the write did not verify";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the transfer ran at another policy";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pgm::test
