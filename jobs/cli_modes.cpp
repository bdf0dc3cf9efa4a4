// The command-line modes run the same commands as the keys do, on a programmer whose screen
// nobody sees; only the reporting differs.
#include "jobs/cli_modes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "editor/mail_drops.h"
#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "commands/transfer_log.h"
#include "os/files.h"
#include "term/keys.h"
#include "port/interface_lines.h"
#include "text/printable.h"
#include "profiles/message_text.h"
#include "jobs/cli_support.h"

namespace pgm {

namespace {

// Writes a file to a pager, reads a pager into a file and exercises the output lines of the port,
// each as one command-line run with an exit code. The two transfer modes build a programmer, move
// bytes between its stores and the bus, and record the outcome even when it is a failure or a
// stop. load_for_writing and cli_read hold the steps that other modes share. The bus carries the
// state that decides the outcome: its stop flag and its count of unacknowledged addresses, both
// looked at after the transfer.
void report_differences(const programmer& p) {
    struct store {
        const char* name;
        const std::uint8_t* written;
        const std::uint8_t* read;
        std::size_t size;
    };
    // The EEPROM is compared only over the profile's read-back length, so bytes beyond it are not
    // reported as differences.
    const store stores[] = {
        {"eeprom", p.databufout.data(), p.databufin.data(), p.prof.readback_length},
        {"array1", p.warray1.data(), p.rarray1.data(), 38},
        {"array2", p.warray2.data(), p.rarray2.data(), 38},
        {"array3", p.warray3.data(), p.rarray3.data(), 38},
    };
    // The limit of ten counts across all stores: with seven differences in the EEPROM and five in
    // array1, three of array1 are listed and none of the later arrays.
    int listed = 0;
    std::fprintf(stderr, "store   offset  written  read back\n");
    for (const auto& s : stores)
        for (std::size_t i = 0; i < s.size && listed < 10; ++i)
            if (s.written[i] != s.read[i]) {
                std::fprintf(stderr, "%-7s %6zu     0x%02X       0x%02X\n", s.name, i, s.written[i], s.read[i]);
                ++listed;
            }
}

}  // namespace

void announce_repeat(stderr_progress& shown, const write_result& failed) {
    // The progress line is closed first so that the message does not run on behind the percentage.
    shown.end_line();
    std::fprintf(stderr, "%s; writing again at the normal timing\n",
                 failed.poll_gave_up ? "the fast write stopped: the EEPROM did not acknowledge within 25 ms of a page write"
                                     : "the fast write did not verify");
}

// Does nothing when no record is kept. The entry is made from `p` as it stands at the call, so a
// caller has to bring p.cfg up to date first.
void record_cli_transfer(programmer& p, const cli_target& t, const transfer_report& r) {
    if (t.record != nullptr) record_transfer(*t.record, make_entry(p, *t.record, r));
}

// When exit_code is set the mode is over, the event has been recorded and told, and the buffers
// must not be used. When it is empty the read ran to its end, which does not yet mean that a pager
// answered: the caller checks address_naks for that.
cli_read_end cli_read(programmer& p, const cli_target& t, const char* operation, int no_supply_code) {
    if (power_detect(p.bus) == 0) {
        record_cli_transfer(p, t, {operation, "supply", 0, 0, false});
        std::fprintf(stderr, "%s\n", message_text(p.prof, msgno::no_supply).c_str());
        return {no_supply_code};
    }
    auto read = [&p](iface_ctx& bus) { read_pager(p, bus); };
    stderr_progress shown("reading");
    // The same read is first counted for the profile and then run on the real bus, so the
    // percentage is measured against the full length of this very transfer.
    progress_meter meter(ideal_counts(p.prof, read), [&shown](unsigned pc) { shown.show(pc); });
    // Cleared here so that the count afterwards belongs to this read alone.
    p.bus.address_naks = 0;
    const std::uint64_t start = t.clk.now_ns();
    with_meter(p.bus, meter, read);
    const std::uint64_t took = t.clk.now_ns() - start;
    // A stopped read leaves the stores only partly filled, so it is recorded as interrupted and
    // never handed on as a result.
    if (p.bus.stopped) {
        record_cli_transfer(p, t, {operation, "interrupted", took, 0, false});
        return {interrupted(t, shown, stderr)};
    }
    return {std::nullopt, took};
}

// On true, p.cfg holds the file's settings with mail drops that passed the check or were
// corrected; on false the reason has been printed. The bus is not used here, so a refused file
// costs no transfer.
bool load_for_writing(programmer& p, const std::string& file, bool autocorrect) {
    initram(p);
    std::string why;
    if (load_config_file(p, file, &why) == 0) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), why.c_str());
        return false;
    }
    // The mail-drop check works on the decoded settings, so the loaded bytes have to be converted
    // before it.
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    if (chk_pboxlength(p) == 0) {
        // Correcting needs both a profile that offers it and the operator's option; with either
        // missing the file is refused.
        if (!(p.prof.drop_autocorrect && autocorrect)) {
            std::string text = message_text(p.prof, msgno::drops_before_write);
            // The message is cut where its own Autocorrect hint begins and the option is named
            // instead. If the hint is absent, find gives npos and substr keeps the whole text.
            if (p.prof.drop_autocorrect) text = text.substr(0, text.find(" Autocorrect")) + " (--autocorrect corrects it)";
            std::fprintf(stderr, "%s\n", text.c_str());
            return false;
        }
        // A real copy, because the correction changes the drops in place and the report below
        // compares old with new.
        auto before = p.cfg.pubbox;
        correct_pboxlength(p);
        for (std::size_t j = 0; j < 12; ++j) {
            const Structpbox &was = before[j], &now = p.cfg.pubbox[j];
            // The lengths are two characters each, and %.2s stops there without needing a
            // terminator. Drops are numbered from 1, so index 0 is reported as mail drop 1.
            if (was.length != now.length)
                std::fprintf(stderr, "mail drop %zu: length %.2s -> %.2s\n", j + 1, was.length.data(), now.length.data());
            if (was.active == 1 && now.active != 1) std::fprintf(stderr, "mail drop %zu switched off\n", j + 1);
        }
    }
    return true;
}

int write_file_mode(const cli_target& t, const std::string& file, bool autocorrect) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    if (!load_for_writing(p, file, autocorrect)) return 1;
    if (t.record != nullptr) {
        // Re-programming a returned pager is normal work: said, not refused.
        std::optional<record_error> error;
        // A failed search comes back through `error`, apart from "no reuse found"; either way it
        // only warns and the write goes on.
        if (auto reuse = find_address_reuse(*t.record, p.cfg, error))
            std::fprintf(stderr, "warning: %s\n", printable(describe(*reuse)).c_str());
        if (error) std::fprintf(stderr, "warning: %s\n", printable(error->message).c_str());
    }
    if (power_detect(p.bus) == 0) {
        record_cli_transfer(p, t, {"write-file", "supply", 0, 0, true});
        std::fprintf(stderr, "%s\n", message_text(p.prof, msgno::no_supply).c_str());
        return 1;
    }
    std::uint8_t code = encode_for_pager(p);
    // 9 is the encoder's success code; any other value names a problem, and nothing has been sent
    // yet.
    if (code != 9) {
        std::fprintf(stderr, "%s\n", encoder_problem(p.prof, code).c_str());
        return 1;
    }
    p.bus.speed = t.speed;
    stderr_progress shown("writing");
    write_view view;
    // `failed` is null unless an earlier attempt went wrong, so a first sending is silent.
    view.sending = [&shown](bus_speed, const write_result* failed) {
        if (failed != nullptr) announce_repeat(shown, *failed);
    };
    view.progress = [&shown](unsigned pc) { shown.show(pc); };
    const std::uint64_t start = t.clk.now_ns();
    const write_result r = send_and_verify(p, view);
    // Recorded before the stop is looked at, so an interrupted write leaves an entry too. The time
    // covers the whole call, a repeated write included.
    record_cli_transfer(p, t, write_report(p, "write-file", r, t.clk.now_ns() - start));
    if (r.stopped) return interrupted(t, shown, stdout);
    bool good = r.verified;
    if (!outputs_finished(t, true)) return 1;
    std::printf("%s\n", good ? "ok" : "fail");
    if (!good) report_differences(p);
    return good ? 0 : 1;
}

int read_file_mode(const cli_target& t, const std::string& out) {
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    initram(p);
    const cli_read_end read = cli_read(p, t, "read-file", 1);
    if (read.exit_code) return *read.exit_code;
    // Told by the bus itself: an EEPROM that answers with 0xFF bytes is still a pager.
    const bool answered = p.bus.address_naks == 0;
    // The record names the addresses the pager holds.
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    // Recorded before the file is saved: the entry tells how the transfer went, not whether the
    // disk took the result.
    record_cli_transfer(p, t, {"read-file", answered ? "ok" : "fail", read.took_ns, 0, false});
    const outcome saved =
        answered ? save_file_atomic(out, config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3)) : outcome();
    if (!saved) {
        outputs_finished(t, true);
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    if (!outputs_finished(t, true)) return 1;
    if (!answered) {
        std::fprintf(stderr, "no pager answered\n");
        return 1;
    }
    return 0;
}

namespace {

// The inputs in the order of their status bits, each with its pin: "supply (pin 12) 1  ...".
std::string port_inputs(iface_ctx& bus) {
    // One read for the whole line, so the inputs shown belong to the same moment.
    const std::uint8_t s = bus.lpt.read_status();
    std::string text;
    // `bit` must be wider than a byte: after 0x80 it becomes 0x100 and ends the loop, where a byte
    // would wrap to 0 and never end it.
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1)
        for (const interface_line& l : interface_lines)
            if (l.r == reg::status && l.mask == bit) {
                char one[40];
                // The name is printed by its size, so it needs no terminator. The figure is the
                // raw status bit.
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
    // Widened before the multiplication: 5000 ms are 5,000,000,000 ns, more than 32 bits hold.
    const std::uint64_t until = t.clk.now_ns() + std::uint64_t{hold_ms} * 1'000'000;
    char pin[12];
    std::snprintf(pin, sizeof pin, "pin %d", l.db25_pin);
    // The inputs are looked at before the time is, so even a hold of 0 ms shows the line once.
    do {
        char state[160];
        std::snprintf(state, sizeof state, "%-11.*s %-6s %s   %s", static_cast<int>(l.name.size()), l.name.data(), pin,
                      l.idle ? "low " : "high", port_inputs(bus).c_str());
        if (tty)
            std::printf("\r%s", state);
        else if (last != state)
            std::printf("%s\n", state);
        // `last` belongs to the caller and outlives this line, but the text starts with the line's
        // name, so the first look at a new line still prints when piped.
        last = state;
        std::fflush(stdout);
        // 60 waits of 994 counts make 59,640 counts. The stop is asked for only after them, so
        // Ctrl-C takes effect up to that much later.
        for (int i = 0; i < 60; ++i) t.clk.wait_counts(994);  // about 50 ms between looks
    } while (t.clk.now_ns() < until && !stop_requested(bus));
    // Reached after a stop as well as after the full time, so the next line starts with this one
    // idle again.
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
    // The idle pattern is restored before the stop is examined, so an interrupted test does not
    // leave a line held.
    reset_5001(bus);
    release_pin(bus);
    if (bus.stopped) {
        std::fflush(stdout);
        stderr_progress none("");
        return interrupted(t, none, stderr);
    }
    // Read after the reset, so these are the inputs that belong to the idle pattern.
    const std::string inputs = port_inputs(bus);
    if (!outputs_finished(t, true)) return 1;
    std::printf("Back to the idle pattern. %s\n", inputs.c_str());
    return 0;
}

}  // namespace pgm
