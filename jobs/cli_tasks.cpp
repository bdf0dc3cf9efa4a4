// Every comparison goes through the field map, so a difference is named as the pages name it; the
// pager is read with the same bracket as F2 and compared over the bytes F1's read-back compares.
#include "jobs/cli_tasks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "editor/mail_drops.h"
#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "commands/commands.h"
#include "model/config_file_layout.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "os/files.h"
#include "text/printable.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "jobs/cli_support.h"
#include "formats/config_json.h"
#include "formats/show.h"

namespace pgm {

namespace {

// Checks a pager against a file, compares two files, and shows, exports or imports one.
// load_stored brings a configuration file in as a fixed block of bytes, which the field map then
// compares, decodes or turns into JSON; import goes the other way and saves the block it gets.
// Only verify_mode touches the bus: it encodes the file as a write would, reads the pager and
// compares the two. Verify and diff return 0 for equal, 1 for different and 2 when no comparison
// could be made, while the other modes use 0 and 1.
const VariantProfile* const all_programs[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};

void print_differences(const std::vector<difference>& d, const std::string& a, const std::string& b) {
    for (const auto& x : d)
        std::printf("%s: %s %s, %s %s\n", x.what.c_str(), a.c_str(), x.a.c_str(), b.c_str(), x.b.c_str());
    std::printf("%zu difference%s\n", d.size(), d.size() == 1 ? "" : "s");
}

// Goes to stderr, so that a listing or JSON on stdout stays free of it.
void print_note(const VariantProfile& prof, const std::string& file, const stored_bytes& s) {
    if (auto note = model_note(prof, s)) std::fprintf(stderr, "note: %s %s\n", printable(file).c_str(), note->c_str());
}

void put_stored(programmer& p, const stored_bytes& s) {
    // Always 370 bytes here, so the layout's own reader cannot refuse them.
    [[maybe_unused]] bool whole = config_file_stores(s, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
}

std::string model_of(const VariantProfile& p) {
    return std::string(p.program) + " (" + std::string(p.model) + " " + std::string(p.version) + ")";
}

}  // namespace

// `why` may be null and is written only on failure, so a caller may reuse one string for several
// files.
std::optional<stored_bytes> load_stored(const std::string& path, std::string* why) {
    const loaded_file data = load_config_bytes(path);
    if (!data) {
        if (why != nullptr) *why = data.result.error();
        return std::nullopt;
    }
    stored_bytes s{};
    std::copy(data.bytes.begin(), data.bytes.begin() + static_cast<std::ptrdiff_t>(config_file_size), s.begin());
    return s;
}

std::optional<std::string> model_note(const VariantProfile& prof, const stored_bytes& s) {
    // Only a clear case: every value fits another program's pages and some do not fit these.
    unsigned own = oddities(prof, s);
    // A file that fits the chosen program gets no note, even if it fits others equally well.
    if (own == 0) return std::nullopt;
    std::string which, names;
    // The chosen program may be in this list too, but its count is known to be above 0, so it
    // cannot suggest itself.
    for (const VariantProfile* p : all_programs)
        if (oddities(*p, s) == 0) {
            which += (which.empty() ? "" : " or ") + model_of(*p);
            names += (names.empty() ? "" : " and ") + std::string(p->program) + "'s";
        }
    // When no program fits without oddities there is nothing better to suggest, so the odd values
    // alone raise no note.
    if (which.empty()) return std::nullopt;
    return "looks like a file of " + which + ": " + std::to_string(own) + " of its values are out of range for " +
           std::string(prof.program) + "'s pages, all fit " + names;
}

int verify_mode(const cli_target& t, const std::string& file) {
    std::string why;
    auto want_file = load_stored(file, &why);
    if (!want_file) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), why.c_str());
        return 2;
    }
    headless_console con;
    programmer p(t.prof, con, t.lpt, t.clk);
    p.bus.stop = t.stop;
    initram(p);
    // The file goes into the input stores, as if it had just been read from a pager, because the
    // conversion into p.cfg starts from those.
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
    // Only a note: the pager may still hold these bytes, so the comparison goes on.
    if (chk_pboxlength(p) == 0)
        std::fprintf(stderr, "note: %s fails the mail-drop check; F1 and --write-file do not write it as it is\n",
                     printable(file).c_str());
    // What the encoder produced is compared, not the file's own bytes, since the two may differ
    // where encoding changes a value.
    stored_bytes want = config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3);

    // The record names the file's addresses, which the pager was checked for, and the hash of
    // what the pager held.
    const cli_read_end read = cli_read(p, t, record_operation::verify, 2);
    if (read.exit_code) return *read.exit_code;
    const std::uint64_t took = read.took_ns;
    // The transfers never look at an acknowledge; the bus counts the addresses nobody took.
    if (!outputs_finished(t, true)) return 2;
    // Tested before the comparison: bytes read with nobody answering would otherwise be listed as
    // differences of a pager.
    if (p.bus.address_naks != 0) {
        record_cli_transfer(p, t, {record_operation::verify, transfer_result::fail, took, 0, false});
        std::fprintf(stderr,
                     "no pager answered: its memory did not acknowledge on the interface. Check that the pager "
                     "sits in the interface and that --port names the port it is on.\n");
        return 2;
    }
    // The read has replaced the file's bytes in these stores. Unlike read_file_mode, nothing
    // converts them into p.cfg, so the record keeps the file's addresses.
    stored_bytes got = config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3);
    // Only the read-back length is compared, so a pager is not faulted for bytes beyond it.
    auto d = compare_stored(t.prof, want, got, t.prof.readback_length);
    record_cli_transfer(p, t, {record_operation::verify, d.empty() ? transfer_result::ok : transfer_result::fail, took, store_differences(p), false});
    if (d.empty()) {
        std::printf("the pager holds what %s encodes\n", printable(file).c_str());
        return 0;
    }
    print_differences(d, "file", "pager");
    return 1;
}

int diff_mode(const VariantProfile& prof, const std::string& a, const std::string& b) {
    std::string why;
    auto sa = load_stored(a, &why);
    // The second file is loaded only if the first was, so `why` belongs to the file that the
    // message names.
    auto sb = sa ? load_stored(b, &why) : std::nullopt;
    if (!sa || !sb) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(sa ? b : a).c_str(), why.c_str());
        return 2;
    }
    auto d = compare_stored(prof, *sa, *sb);
    if (d.empty()) {
        std::printf("%s and %s hold the same bytes\n", printable(a).c_str(), printable(b).c_str());
        return 0;
    }
    print_differences(d, printable(a), printable(b));
    return 1;
}

int show_mode(const VariantProfile& prof, const std::string& file, bool json) {
    std::string why;
    auto s = load_stored(file, &why);
    if (!s) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), why.c_str());
        return 1;
    }
    const PagerConfig cfg = decode_stored(prof, *s);
    print_note(prof, file, *s);
    // The JSON is made from the stored bytes and not from `cfg`, which serves the text form alone.
    if (json) {
        std::fputs(export_json(prof, *s).c_str(), stdout);
        return 0;
    }
    std::string out = show_text(prof, cfg);
    // The arrays as the decoder bit editor shows them, one row of bits each.
    out += "\nDecoder arrays\n";
    bool odd = false;
    for (int a = 1; a <= 3; ++a) {
        out += "array " + std::to_string(a) + ": ";
        for (int bit = 0; bit < pcf_array_bits; ++bit) {
            std::uint8_t v = (*s)[array_byte(a, bit)];
            // Bytes 0, 1 and 7 show as "01+"; one such odd byte in any array is enough to add the
            // legend at the end.
            out += v == 0 ? '0' : v == 1 ? '1' : '+';
            odd = odd || v > 1;
        }
        out += '\n';
    }
    if (odd) out += "(+: a byte other than 0 and 1, read as 1)\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int export_mode(const VariantProfile& prof, const std::string& file, const std::string& out) {
    std::string why;
    auto s = load_stored(file, &why);
    if (!s) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), why.c_str());
        return 1;
    }
    print_note(prof, file, *s);
    std::string text = export_json(prof, *s);
    // The span covers the characters of `text` without a terminator, so the file ends with the
    // JSON itself.
    if (outcome saved = save_file_atomic(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !saved) {
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    return 0;
}

int import_mode(const VariantProfile& prof, const std::string& json_file, const std::string& out, bool strict) {
    constexpr std::size_t largest_json = 1 << 20;
    // One byte more than allowed is asked for, so that too large can be told from just fitting:
    // 1,048,576 bytes pass, 1,048,577 do not.
    const loaded_file text = load_file(json_file, largest_json + 1);
    if (!text) {
        std::fprintf(stderr, "%s: cannot be read (%s)\n", printable(json_file).c_str(), text.result.error().c_str());
        return 1;
    }
    if (text.bytes.size() > largest_json) {
        std::fprintf(stderr, "%s: larger than 1 MiB, not an exported configuration\n", printable(json_file).c_str());
        return 1;
    }
    import_report r = import_json(prof, std::string_view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()), strict);
    std::string name = printable(json_file);
    // All messages are printed before the result is judged, so a refused file shows everything
    // found in it at once.
    for (const auto& m : r.notes) std::fprintf(stderr, "%s: note: %s\n", name.c_str(), m.c_str());
    for (const auto& m : r.warnings) std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), m.c_str());
    for (const auto& m : r.errors) std::fprintf(stderr, "%s: error: %s\n", name.c_str(), m.c_str());
    // The missing bytes decide, not the list of errors; `out` has not been touched up to here.
    if (!r.bytes) {
        std::fprintf(stderr, "%s: nothing written\n", printable(out).c_str());
        return 1;
    }
    // The note is about the bytes just made but names the JSON file, which is the one the operator
    // would change.
    print_note(prof, json_file, *r.bytes);
    if (outcome saved = save_file_atomic(out, *r.bytes); !saved) {
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace pgm
