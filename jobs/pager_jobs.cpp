// The pager jobs run the same commands as the keys do, on a programmer whose screen nobody sees;
// --verify reads the pager with the same bracket as F2 and compares over the bytes F1's read-back
// compares.
#include "jobs/pager_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "editor/mail_drops.h"
#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "commands/commands.h"
#include "model/config_file_layout.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "os/files.h"
#include "term/keys.h"
#include "port/ftdi_port.h"
#include "port/hardware_port.h"
#include "port/interface_lines.h"
#include "text/printable.h"
#include "profiles/message_text.h"
#include "jobs/file_jobs.h"
#include "jobs/job_support.h"

namespace pgm {

namespace {

void report_differences(const programmer& p) {
    struct store {
        const char* name;
        const std::uint8_t* written;
        const std::uint8_t* read;
        std::size_t size;
    };
    const store stores[] = {
        {"eeprom", p.databufout.data(), p.databufin.data(), p.prof.readback_length},
        {"array1", p.warray1.data(), p.rarray1.data(), p.warray1.size()},
        {"array2", p.warray2.data(), p.rarray2.data(), p.warray2.size()},
        {"array3", p.warray3.data(), p.rarray3.data(), p.warray3.size()},
    };
    int listed = 0;
    std::fprintf(stderr, "store   offset  written  read back\n");
    for (const auto& s : stores)
        for (std::size_t i = 0; i < s.size && listed < 10; ++i)
            if (s.written[i] != s.read[i]) {
                std::fprintf(stderr, "%-7s %6zu     0x%02X       0x%02X\n", s.name, i, s.written[i], s.read[i]);
                ++listed;
            }
}

void put_stored(programmer& p, const stored_bytes& s) {
    // Always 370 bytes here, so the layout's own reader cannot refuse them.
    [[maybe_unused]] bool whole = config_file_stores(s, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
}

}  // namespace

int write_file_mode(const cli_target& t, const std::string& file, bool autocorrect, bool force) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    if (const int refused = load_for_writing(p, file, autocorrect, force); refused != 0) return refused;
    if (t.record != nullptr) {
        // A pager whose write never ended may hold an address: refused until it is checked.
        const auto open_claim = find_address_reuse(*t.record, p.cfg, {.used_allowed = true});
        if (open_claim && *open_claim) {
            std::fprintf(stderr, "refused: %s\n", printable(describe(**open_claim)).c_str());
            return 1;
        }
        // Re-programming a returned pager is normal work: said, not refused.
        const auto reuse = find_address_reuse(*t.record, p.cfg);
        if (reuse && *reuse) std::fprintf(stderr, "warning: %s\n", printable(describe(**reuse)).c_str());
        if (!reuse) std::fprintf(stderr, "warning: %s\n", printable(reuse.error()).c_str());
    }
    if (power_detect(p.bus) == 0) {
        record_cli_transfer(p, t, {record_operation::write_file, transfer_result::supply, 0, 0, true});
        std::fprintf(stderr, "%s\n", message_text(p.prof, msgno::no_supply).c_str());
        return 1;
    }
    encode_result code = encode_for_pager(p);
    if (code != encode_result::done) {
        std::fprintf(stderr, "%s\n", encoder_problem(p.prof, code).c_str());
        return 1;
    }
    p.bus.speed = t.speed;
    if (t.record != nullptr)
        // A used address only warns (above); on a shared record an open claim refuses.
        if (const outcome claimed = claim_write(*t.record, p, record_operation::write_file, {.over_used = true});
            !claimed) {
            if (t.record->taken)
                std::fprintf(stderr, "refused: %s\n", printable(describe(reuse_of(*t.record, *t.record->taken))).c_str());
            else
                std::fprintf(stderr, "%s; the write is not started: no pager is programmed that cannot be recorded\n",
                             printable(claimed.error()).c_str());
            return 1;
        }
    stderr_progress shown("writing");
    write_view view;
    view.sending = [&shown](bus_speed, const write_result* failed) {
        if (failed != nullptr) announce_repeat(shown, *failed);
    };
    view.progress = [&shown](unsigned pc) { shown.show(pc); };
    const std::uint64_t start = t.clk.now_ns();
    const write_result r = send_and_verify(p, view);
    const transfer_report report = write_report(p, record_operation::write_file, r, t.clk.now_ns() - start);
    record_cli_transfer(p, t, report);
    if (r.stopped) return interrupted(t, shown, stdout);
    bool good = r.verified;
    if (!outputs_finished(t, true)) {
        // A port that failed under the write (an adapter unplugged) leaves a write that did not verify.
        if (!good) std::printf("fail: %s\n", cause_words(report.cause, report.differences).c_str());
        return 1;
    }
    if (good) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("fail: %s\n", cause_words(report.cause, report.differences).c_str());
    report_differences(p);
    return 1;
}

int read_file_mode(const cli_target& t, const std::string& out) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    initram(p);
    const cli_read_end read = cli_read(p, t, record_operation::read_file, 1);
    if (read.exit_code) return *read.exit_code;
    // Told by the bus itself: an EEPROM that answers with 0xFF bytes is still a pager; a decoder
    // whose bits all read one value is not there.
    const failure_cause cause = read_cause(p);
    const bool answered = cause == failure_cause::none;
    // The record names the addresses the pager holds.
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    transfer_report report{record_operation::read_file, answered ? transfer_result::ok : transfer_result::fail,
                           read.took_ns, 0, false};
    report.cause = cause;
    record_cli_transfer(p, t, report);
    const outcome saved =
        answered ? save_file_atomic(out, config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3)) : outcome();
    if (!saved) {
        outputs_finished(t, true);
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    if (!outputs_finished(t, true)) return 1;
    if (cause == failure_cause::no_acknowledge) {
        std::fprintf(stderr, "%s; nothing saved: no pager answered\n", cause_words(cause, 0).c_str());
        return 1;
    }
    if (!answered) {
        std::fprintf(stderr, "%s: the pager's memory answered, but its decoder's bits all read one value; nothing saved\n",
                     cause_words(cause, 0).c_str());
        return 1;
    }
    return 0;
}

int verify_mode(const cli_target& t, const std::string& file) {
    const auto want_file = load_stored(file);
    if (!want_file) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), want_file.error().c_str());
        return 2;
    }
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    initram(p);
    put_stored(p, *want_file);
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    // What F1 would write after loading the file: the array defaults, then the encoder.
    encode_result code = encode_for_pager(p);
    if (code != encode_result::done) {
        std::fprintf(stderr,
                     "%s: %s\nA write would refuse this file, so no pager can hold what it encodes. To "
                     "compare byte for byte: --read-file OUT, then --diff %s OUT\n",
                     printable(file).c_str(), encoder_problem(p.prof, code).c_str(), printable(file).c_str());
        return 2;
    }
    print_note(t.prof, file, *want_file);
    if (chk_pboxlength(p) == 0)
        std::fprintf(stderr, "note: %s fails the mail-drop check; F1 and --write-file do not write it as it is\n",
                     printable(file).c_str());
    stored_bytes want = config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3);

    // The record names the file's addresses, which the pager was checked for, and the hash of
    // what the pager held.
    const cli_read_end read = cli_read(p, t, record_operation::verify, 2);
    if (read.exit_code) return *read.exit_code;
    const std::uint64_t took = read.took_ns;
    // The transfers never look at an acknowledge; the bus counts the addresses nobody took.
    if (!outputs_finished(t, true)) return 2;
    if (p.bus.address_naks != 0) {
        transfer_report none{record_operation::verify, transfer_result::fail, took, 0, false};
        none.cause = failure_cause::no_acknowledge;
        record_cli_transfer(p, t, none);
        std::fprintf(stderr,
                     "no pager answered: its memory did not acknowledge on the interface. Check that the pager "
                     "sits in the interface and that --port names the port it is on.\n");
        return 2;
    }
    stored_bytes got = config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3);
    auto d = compare_stored(t.prof, want, got, t.prof.readback_length);
    transfer_report checked{record_operation::verify, d.empty() ? transfer_result::ok : transfer_result::fail, took,
                            store_differences(p), false};
    // A silent decoder differs everywhere in the arrays: named as such, not as the bits it lost.
    checked.cause = read_cause(p) != failure_cause::none ? read_cause(p) : failure_cause::read_back_differs;
    record_cli_transfer(p, t, checked);
    if (d.empty()) {
        std::printf("the pager holds what %s encodes\n", printable(file).c_str());
        return 0;
    }
    print_differences(d, "file", "pager");
    return 1;
}

namespace {

// The inputs in the order of their status bits, each with its pin: "supply (pin 12) 1  ...".
std::string port_inputs(iface_ctx& bus) {
    const std::uint8_t s = bus.lpt.read_status();
    std::string text;
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1)
        for (const interface_line& l : interface_lines)
            if (l.r == reg::status && l.mask == bit) {
                char one[40];
                std::snprintf(one, sizeof one, "%s%.*s (pin %d) %d", text.empty() ? "" : "  ",
                              static_cast<int>(l.name.size()), l.name.data(), l.db25_pin, (s & l.mask) != 0);
                text += one;
            }
    return text;
}

// Holds one output away from its idle level for hold_ms, showing the inputs about every 50 ms: on
// a terminal in one line redrawn, piped a line only when something changed.
void hold_line(const cli_target& t, iface_ctx& bus, const interface_line& l, unsigned hold_ms, std::string& last) {
    const bool tty = ::isatty(1) == 1;
    set_line(bus, l.id, !l.idle);
    const std::uint64_t until = t.clk.now_ns() + std::uint64_t{hold_ms} * 1'000'000;
    char pin[12];
    std::snprintf(pin, sizeof pin, "pin %d", l.db25_pin);
    do {
        char state[160];
        std::snprintf(state, sizeof state, "%-11.*s %-6s %s   %s", static_cast<int>(l.name.size()), l.name.data(), pin,
                      l.idle ? "low " : "high", port_inputs(bus).c_str());
        if (tty)
            std::printf("\r%s", state);
        else if (last != state)
            std::printf("%s\n", state);
        last = state;
        std::fflush(stdout);
        for (int i = 0; i < 60; ++i) t.clk.wait_counts(994);  // about 50 ms between looks
    } while (t.clk.now_ns() < until && !stop_requested(bus));
    set_line(bus, l.id, l.idle);
    if (tty) std::printf("\n");
}

}  // namespace

int port_test_mode(const cli_target& t, unsigned hold_ms) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    iface_ctx& bus = p.bus;
    bus.stop = t.stop;
    reset_5001(bus);
    release_pin(bus);
    std::printf("Idle pattern set. Each output line now changes for %u ms, the others stay idle.\n", hold_ms);
    std::string last;
    for (const interface_line& l : interface_lines) {
        if (!is_output(l)) continue;
        if (stop_requested(bus)) break;
        hold_line(t, bus, l, hold_ms, last);
    }
    reset_5001(bus);
    release_pin(bus);
    if (bus.stopped) {
        std::fflush(stdout);
        stderr_progress none("");
        return interrupted(t, none, stderr);
    }
    const std::string inputs = port_inputs(bus);
    if (!outputs_finished(t, true)) return 1;
    std::printf("Back to the idle pattern. %s\n", inputs.c_str());
    return 0;
}


int list_ports_mode() {
    std::vector<std::string> parports;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = e.path().filename().string();
        if (numbered_name(name, "parport")) parports.push_back(name);
    }
    std::sort(parports.begin(), parports.end());
    std::printf("Parallel ports (--port parportN):%s\n", parports.empty() ? " none" : "");
    for (const std::string& p : parports) std::printf("  %s (/dev/%s)\n", printable(p).c_str(), printable(p).c_str());
    const ftdi_listing usb = list_ftdi_adapters();
    std::printf("FT232H USB adapters (--port ftdi:SERIAL):%s\n", usb.adapters.empty() ? " none" : "");
    for (const ftdi_adapter& a : usb.adapters)
        std::printf("  %s  %s\n", a.serial.empty() ? "(no serial number: --port ftdi)" : printable(a.serial).c_str(),
                    printable(a.description).c_str());
    if (!usb.error.empty()) {
        std::fprintf(stderr, "--list-ports: %s\n", printable(usb.error).c_str());
        return 2;
    }
    return 0;
}

}  // namespace pgm
