// The command line's tables against the parser: each job is found by its own option, with the
// file its transfers are recorded under, and no job leaves the full screen; the port and fault
// tables refuse what does not go together, in the order the options are checked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "profiles/kaprog.h"
#include "shell/cli_options.h"
#include "shell/job_table.h"
#include "shell/port_setup.h"

namespace pgm {
namespace {

std::variant<options, int> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kaprog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_options(kaprog_profile, static_cast<int>(argv.size()), argv.data());
}

TEST(JobTable, EachJobIsChosenByItsOwnOption) {
    struct { std::vector<std::string> args; const char* job; const char* recorded; } cases[] = {
        {{"--show", "a.cfg"}, "--show", nullptr},
        {{"--write-file", "a.cfg"}, "--write-file", "a.cfg"},
        {{"--read-file", "b.cfg"}, "--read-file", "b.cfg"},
        {{"--port-test"}, "--port-test", nullptr},
        {{"--list-ports"}, "--list-ports", nullptr},
        {{"--verify", "c.cfg"}, "--verify", "c.cfg"},
        {{"--diff", "a.cfg", "b.cfg"}, "--diff", nullptr},
        {{"--export", "a.cfg", "a.json"}, "--export", nullptr},
        {{"--import", "a.json", "a.cfg"}, "--import", nullptr},
        {{"--batch", "d.cfg"}, "--batch", "d.cfg"},
        {{"--log-export", "csv"}, "--log-export", nullptr},
        {{"--log-find", "1234567"}, "--log-find", nullptr},
        {{"--log-claims"}, "--log-claims", nullptr},
        {{"--log-release", "1234567"}, "--log-release", nullptr},
        {{"--log-summary"}, "--log-summary", nullptr},
        // No job: the full screen. An empty --verify has always meant no job.
        {{"--port", "sim"}, nullptr, nullptr},
        {{"--verify", ""}, nullptr, nullptr},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<options>(parsed));
        const options& o = std::get<options>(parsed);
        if (c.job == nullptr) {
            EXPECT_EQ(o.chosen, nullptr);
            continue;
        }
        ASSERT_NE(o.chosen, nullptr);
        EXPECT_EQ(o.chosen->option, c.job);
        covered.insert(c.job);
        if (c.recorded == nullptr)
            EXPECT_EQ(o.chosen->recorded_file, nullptr);
        else if (o.chosen->recorded_file != nullptr)
            EXPECT_EQ(o.*(o.chosen->recorded_file), c.recorded);
        else
            ADD_FAILURE() << c.job << " records no file";
    }
    // Every row of the table is reached by the command line.
    for (const job& j : jobs()) EXPECT_TRUE(covered.contains(std::string(j.option))) << j.option;
}

TEST(PortTable, RefusesOptionsThatDoNotGoWithThePort) {
    const std::string faults = " (nosupply, eeprom-absent, eeprom-wp, decoder-absent, long-cable)";
    struct { const char* port; unsigned pagers; std::vector<std::string> faults; bool virtual_time; std::string says; }
    cases[] = {
        {"sim", 2, {}, false, "--sim-pagers is for --port sim-bench:DIR"},
        {"lpt1", 2, {}, true, "--sim-pagers is for --port sim-bench:DIR"},
        {"parport0", 0, {}, true, "--virtual-time is for the simulated pager only"},
        {"lpt1", 0, {"nosupply"}, false, "--sim-fault is for the simulated pager only"},
        {"sim:", 0, {}, true, "--port sim:FILE needs a file name"},
        // The faults are read before the store is.
        {"sim:", 0, {"bogus"}, true, "unknown simulated fault bogus" + faults},
        {"sim", 0, {"eeprom-wp@2"}, true,
         "--sim-fault eeprom-wp@2: a fault of one pager (@N) is for --port sim-bench:DIR, which offers several; here "
         "there is one pager: leave out @2"},
        {"sim:", 0, {"bogus@2"}, true, "unknown simulated fault bogus@2" + faults},
        {"sim-bench:", 2, {}, true, "--port sim-bench:DIR needs a folder"},
        {"sim-bench:bench", 0, {}, true, "--port sim-bench:DIR needs --sim-pagers N (the pagers the bench offers)"},
        {"sim-bench:bench", 2, {"eeprom-wp@0"}, true,
         "--sim-fault eeprom-wp@0: the pager is counted from 1 (eeprom-wp@3 for the third)"},
        {"sim-bench:bench", 2, {"eeprom-wp@x"}, true,
         "--sim-fault eeprom-wp@x: the pager is counted from 1 (eeprom-wp@3 for the third)"},
        {"sim-bench:bench", 2, {"bogus@2"}, true, "unknown simulated fault bogus" + faults},
        // The faults of every pager are read before those of one.
        {"sim-bench:bench", 2, {"eeprom-wp@0", "bogus"}, true, "unknown simulated fault bogus" + faults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        port_options o;
        o.port = c.port;
        o.sim_pagers = c.pagers;
        o.sim_faults = c.faults;
        o.virtual_time = c.virtual_time;
        port_setup s;
        const outcome made = make_port(o, s);
        EXPECT_FALSE(made);
        EXPECT_EQ(made.error(), c.says);
        EXPECT_EQ(s.hardware, nullptr);
    }
}

}  // namespace
}  // namespace pgm
