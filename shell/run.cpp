// Arguments, the terminal and the port are set up here; everything else runs in g28eedi. The
// terminal is restored on every way out before anything is reported on stderr.
#include "shell/run.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "config/programmer.h"
#include "platform/clock.h"
#include "platform/term_console.h"
#include "shell/g28eedi.h"

namespace pgm {

namespace {

// Stands in for the programming interface until a backend is chosen: it only holds the registers.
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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void usage(const VariantProfile& prof, std::FILE* out) {
    std::fprintf(out,
                 "Usage: %s [5001]\n"
                 "Programs %s pagers through the programming interface on the parallel port.\n"
                 "Keys are shown on the bottom line of the screen; ESC then Y ends the program.\n",
                 std::string(prof.program).c_str(), std::string(prof.model).c_str());
}

}  // namespace

int run_program(const VariantProfile& prof, int argc, char** argv) {
    std::optional<std::string_view> first_argument;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(prof, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("%s %s %s\n", std::string(prof.program).c_str(), std::string(prof.model).c_str(),
                        std::string(prof.version).c_str());
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", std::string(prof.program).c_str(), argv[i]);
            usage(prof, stderr);
            return 2;
        }
        if (!first_argument) first_argument = a;
    }
    bool mode_5001 = first_argument && equals_ignoring_case(*first_argument, "5001");

    int signal_number = 0;
    std::string failure;
    try {
        term_console con;
        latch_port lpt;
        virtual_clock clk;
        if (!mode_5001) {
            programmer p(prof, con, lpt, clk);
            g28eedi(p);
        }
        con.screen().clear();
    } catch (const terminal_signal& s) {
        signal_number = s.signo;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The terminal is restored by now.
    if (signal_number != 0) return 128 + signal_number;
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", std::string(prof.program).c_str(), failure.c_str());
        return 1;
    }
    return 0;
}

}  // namespace pgm
