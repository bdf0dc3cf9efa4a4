// What the command-line jobs share: a console nobody sees, the progress of a transfer on stderr,
// the closing of the run's outputs before a verdict, the read of a pager, and a file loaded for a
// write.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "commands/pager_io.h"
#include "term/console.h"
#include "term/keys.h"
#include "jobs/pager_jobs.h"

namespace pgm {

class headless_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
};

// A bar when stderr is a terminal, a plain line every ten percent otherwise.
class stderr_progress {
public:
    explicit stderr_progress(const char* what) : what_(what), tty_(::isatty(2) == 1) {}
    void show(unsigned percent) {
        if (tty_) {
            std::string bar(percent / 5, '#');
            bar.resize(20, '.');
            std::fprintf(stderr, "\r%-8s [%s] %3u%%", what_, bar.c_str(), percent);
            open_ = percent != 100;
            if (!open_) std::fprintf(stderr, "\n");
        } else if (percent % 10 == 0) {
            std::fprintf(stderr, "%s %u%%\n", what_, percent);
        }
        std::fflush(stderr);
    }
    // Ends a bar left short by a stop, so what follows starts on a line of its own.
    void end_line() {
        if (open_) std::fprintf(stderr, "\n");
        open_ = false;
    }

private:
    const char* what_;
    bool tty_;
    bool open_ = false;
};

// A fast write that did not verify is written again at the design timing: said on stderr.
void announce_repeat(stderr_progress& shown, const write_result& failed);

// The outputs closed; their message, if one failed, printed. True when all were written.
inline bool outputs_finished(const cli_target& t, bool whole) {
    if (!t.finish) return true;
    const outcome closed = t.finish(whole);
    if (!closed) std::fprintf(stderr, "%s\n", closed.error().c_str());
    return static_cast<bool>(closed);
}

// After a stop: the lines are idle by now. A stop during the reset, before anything was sent,
// is reported the same way: the run did not do what it was asked.
inline int interrupted(const cli_target& t, stderr_progress& shown, std::FILE* verdict) {
    shown.end_line();
    outputs_finished(t, false);
    std::fprintf(verdict, "interrupted\n");
    return stopped_code;
}

// How a read of the pager by --read-file or --verify ended.
struct cli_read_end {
    std::optional<int> exit_code;  // set when it did not run: no supply, or stopped; the mode returns it
    std::uint64_t took_ns = 0;     // the read's time, when it ran to its end
};

// The supply checked (none: recorded as `operation` and said, and `no_supply_code` returned), the
// pager read into databufin and rarray1..3 with the progress on stderr, a stop recorded and
// reported. p.bus.address_naks then counts the addresses nobody took.
cli_read_end cli_read(programmer& p, const cli_target& t, record_operation operation, int no_supply_code);

// Records a transfer of a command-line job (a no-op without a record); an entry the store does
// not take is kept for the report at the end of the run.
void record_cli_transfer(programmer& p, const cli_target& t, const transfer_report& r);

// Loads FILE into `p` (defaults first) and checks the mail drops, correcting them only with
// `autocorrect` where the program offers it. A file that looks like another program's is refused
// with the note (2) unless `force`. 0, or the exit code with the reason on stderr when it cannot be
// written as it stands.
[[nodiscard]] int load_for_writing(programmer& p, const std::string& file, bool autocorrect, bool force);

}  // namespace pgm
