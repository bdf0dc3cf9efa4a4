// The helpers run the same commands as the keys do, on a programmer whose screen nobody sees;
// only the reporting differs.
#include "jobs/job_support.h"

#include <cstdio>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "editor/mail_drops.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/progress.h"
#include "commands/transfer_log.h"
#include "text/printable.h"
#include "profiles/message_text.h"
#include "jobs/file_jobs.h"

namespace pgm {

// Holds the steps the pager jobs share around a transfer: telling of a repeated write, recording,
// reading the pager, and preparing a file for a write. Results travel in the programmer: cli_read
// fills its read buffers, load_for_writing its configuration, and the returned code tells the mode
// whether to go on. An open progress bar is ended before a message, which would otherwise land on
// the bar's line.
void announce_repeat(stderr_progress& shown, const write_result& failed) {
    shown.end_line();
    std::fprintf(stderr, "%s; writing again at the normal timing\n",
                 failed.poll_gave_up ? "the fast write stopped: the EEPROM did not acknowledge within 25 ms of a page write"
                                     : "the fast write did not verify");
}

void record_cli_transfer(programmer& p, const cli_target& t, const transfer_report& r) {
    // What fails is kept in t.record->unrecorded for the end of the run.
    if (t.record != nullptr) static_cast<void>(record_transfer(*t.record, make_entry(p, *t.record, r)));
}

cli_read_end cli_read(programmer& p, const cli_target& t, record_operation operation, int no_supply_code) {
    // Without supply no transfer is tried; the attempt is still recorded, with a time of 0.
    if (power_detect(p.bus) == 0) {
        record_cli_transfer(p, t, {operation, transfer_result::supply, 0, 0, false});
        std::fprintf(stderr, "%s\n", message_text(p.prof, msgno::no_supply).c_str());
        return {no_supply_code};
    }
    auto read = [&p](iface_ctx& bus) { read_pager(p, bus); };
    stderr_progress shown("reading");
    // The same read is handed to ideal_counts and to with_meter, so the percentage is measured
    // against the sequence that really runs.
    progress_meter meter(ideal_counts(p.prof, read), [&shown](unsigned pc) { shown.show(pc); });
    // Cleared here so that the count the caller tests afterwards belongs to this read alone.
    p.bus.address_naks = 0;
    const std::uint64_t start = t.clk.now_ns();
    with_meter(p.bus, meter, read);
    const std::uint64_t took = t.clk.now_ns() - start;
    // The stop is recorded before interrupted() closes the run's outputs.
    if (p.bus.stopped) {
        record_cli_transfer(p, t, {operation, transfer_result::interrupted, took, 0, false});
        return {interrupted(t, shown, stderr)};
    }
    return {std::nullopt, took};
}

int load_for_writing(programmer& p, const std::string& file, bool autocorrect, bool force) {
    const auto stored = load_stored(file);
    if (!stored) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), stored.error().c_str());
        return 1;
    }
    // Another program's pager would be given values its pages do not have.
    if (const auto note = model_note(p.prof, *stored)) {
        if (!force) {
            std::fprintf(stderr, "%s: refused: it %s; --force writes it all the same\n", printable(file).c_str(),
                         note->c_str());
            return 2;
        }
        print_note(p.prof, file, *stored);
    }
    initram(p);
    // The file is read a second time, now into the programmer; the bytes loaded above served only
    // the checks.
    if (const outcome loaded = load_config_file(p, file); !loaded) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), loaded.error().c_str());
        return 1;
    }
    // Decodes the buffers into p.cfg, which the mail-drop correction below changes.
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    if (chk_pboxlength(p) == 0) {
        if (!(p.prof.drop_autocorrect && autocorrect)) {
            std::string text = message_text(p.prof, msgno::drops_before_write);
            // The program's message is cut before " Autocorrect" and the option named instead;
            // when that word is missing, find gives npos and the whole text stays.
            if (p.prof.drop_autocorrect) text = text.substr(0, text.find(" Autocorrect")) + " (--autocorrect corrects it)";
            std::fprintf(stderr, "%s\n", text.c_str());
            return 1;
        }
        // Kept from before the correction, so that each changed length and each drop switched off
        // can be reported.
        auto before = p.cfg.pubbox;
        correct_pboxlength(p);
        for (std::size_t j = 0; j < 12; ++j) {
            const Structpbox &was = before[j], &now = p.cfg.pubbox[j];
            if (was.length != now.length)
                std::fprintf(stderr, "mail drop %zu: length %.2s -> %.2s\n", j + 1, was.length.data(), now.length.data());
            if (was.active == 1 && now.active != 1) std::fprintf(stderr, "mail drop %zu switched off\n", j + 1);
        }
    }
    return 0;
}

}  // namespace pgm
