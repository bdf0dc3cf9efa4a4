// The command line's tables against the parser: each job is found by its own option, with the
// file its transfers are recorded under, and no job leaves the full screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "profiles/kaprog.h"
#include "shell/cli_options.h"
#include "shell/job_table.h"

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
        {{"--verify", "c.cfg"}, "--verify", "c.cfg"},
        {{"--diff", "a.cfg", "b.cfg"}, "--diff", nullptr},
        {{"--export", "a.cfg", "a.json"}, "--export", nullptr},
        {{"--import", "a.json", "a.cfg"}, "--import", nullptr},
        {{"--batch", "d.cfg"}, "--batch", "d.cfg"},
        {{"--log-export", "csv"}, "--log-export", nullptr},
        {{"--log-find", "1234567"}, "--log-find", nullptr},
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

}  // namespace
}  // namespace pgm
