// Every comparison goes through the field map, so a difference is named as the pages name it.
#include "jobs/file_jobs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "model/config_file_layout.h"
#include "os/files.h"
#include "text/printable.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "formats/config_json.h"
#include "formats/show.h"

namespace pgm {

namespace {

// Carries out the jobs that need only files: a configuration file becomes a 370-byte image, which
// is then compared, shown or turned into JSON, and import goes the other way. Diff, show and
// export go on only when load_stored gives bytes, and it turns JSON text away by json_text, the
// same test output_refused puts to an existing output. Export and import ask output_refused before
// they save through save_file_atomic. The functions share no changing state; this constant table
// only gives model_note its candidates, in the order its message names them.
const VariantProfile* const all_programs[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};

std::string model_of(const VariantProfile& p) {
    return std::string(p.program) + " (" + std::string(p.model) + " " + std::string(p.version) + ")";
}

}  // namespace

// Names and values are printed as they come, so a caller with a file name passes it through
// printable first, as diff_mode does. An empty list still gets its count, "0 differences".
void print_differences(const std::vector<difference>& d, const std::string& a, const std::string& b) {
    for (const auto& x : d)
        std::printf("%s: %s %s, %s %s\n", x.what.c_str(), a.c_str(), x.a.c_str(), b.c_str(), x.b.c_str());
    std::printf("%zu difference%s\n", d.size(), d.size() == 1 ? "" : "s");
}

void print_note(const VariantProfile& prof, const std::string& file, const stored_bytes& s) {
    if (auto note = model_note(prof, s)) std::fprintf(stderr, "note: %s %s\n", printable(file).c_str(), note->c_str());
}

bool json_text(std::span<const std::uint8_t> bytes) {
    // Nothing is parsed: the first byte that is not whitespace decides, then the absence of
    // control bytes. So the start of a cut-off JSON text still counts as JSON, which lets callers
    // pass only the first bytes of a file.
    auto it = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != ' ' && b != '\t' && b != '\n' && b != '\r'; });
    // Empty or all-blank input is not JSON. An image starting 00 01 ends here, since 0x00 is
    // neither whitespace nor a bracket; one starting with the byte of '{' and then 01 is caught by
    // the control-byte test below.
    if (it == bytes.end() || (*it != '{' && *it != '[')) return false;
    // A configuration file's decoder arrays are bytes 0 and 1; JSON text holds no control byte but
    // its whitespace.
    return std::none_of(bytes.begin(), bytes.end(),
                        [](std::uint8_t b) { return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F; });
}

result<stored_bytes> load_stored(const std::string& path) {
    const loaded_file data = load_config_bytes(path);
    auto json_instead = [&path] {
        return outcome::failure("JSON text, not a configuration file: --import " + printable(path) +
                                " OUT turns it into one");
    };
    // An export shorter than 370 bytes fails as a configuration, so the file is read again just to
    // see whether JSON is the better explanation. Otherwise the loader's own reason stands.
    if (!data) {
        const loaded_file head = load_file(path, config_file_size);
        return head && json_text(head.bytes) ? json_instead() : data.result;
    }
    // A longer export loads without complaint; without this second test its first 370 characters
    // would pass for pager data.
    if (json_text(data.bytes)) return json_instead();
    stored_bytes s{};
    // Only the first 370 bytes are taken. The copy relies on a successful load having given at
    // least that many.
    std::copy(data.bytes.begin(), data.bytes.begin() + static_cast<std::ptrdiff_t>(config_file_size), s.begin());
    return s;
}

std::optional<std::string> model_note(const VariantProfile& prof, const stored_bytes& s) {
    // Only a clear case: every value fits another program's pages and some do not fit these.
    unsigned own = oddities(prof, s);
    // A file that fits the current program gets no note, even when it fits others too. Past this
    // point the current program cannot name itself in the loop, its count being above 0.
    if (own == 0) return std::nullopt;
    std::string which, names;
    for (const VariantProfile* p : all_programs)
        if (oddities(*p, s) == 0) {
            which += (which.empty() ? "" : " or ") + model_of(*p);
            names += (names.empty() ? "" : " and ") + std::string(p->program) + "'s";
        }
    if (which.empty()) return std::nullopt;
    // The text starts with a verb because callers put the subject before it: print_note the file
    // name, load_for_writing the word "it".
    return "looks like a file of " + which + ": " + std::to_string(own) + " of its values are out of range for " +
           std::string(prof.program) + "'s pages, all fit " + names;
}

int diff_mode(const VariantProfile& prof, const std::string& a, const std::string& b) {
    const auto sa = load_stored(a);
    // The second file is read only when the first was; otherwise the first one's failure is
    // carried over. One test then covers both, and the message names b exactly when a was loaded.
    const auto sb = sa ? load_stored(b) : result<stored_bytes>(sa.status());
    if (!sb) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(sa ? b : a).c_str(), sb.error().c_str());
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
    const auto s = load_stored(file);
    if (!s) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), s.error().c_str());
        return 1;
    }
    const PagerConfig cfg = decode_stored(prof, *s);
    // The note goes to stderr, so JSON on stdout stays whole for a program that reads it.
    print_note(prof, file, *s);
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
            // Bytes 0, 1 and 5 come out as "01+". One such odd byte in any of the three arrays
            // adds the explanation once, after the last row.
            out += v == 0 ? '0' : v == 1 ? '1' : '+';
            odd = odd || v > 1;
        }
        out += '\n';
    }
    if (odd) out += "(+: a byte other than 0 and 1, read as 1)\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

std::optional<std::string> output_refused(const std::string& out, output_kind kind, const std::string& input,
                                          bool force) {
    std::error_code ec;
    // The files themselves are compared, not the spelling of their names, so another path or a
    // link to the input is caught too. With ec given, an output that does not exist yet yields
    // false instead of an exception. This stands before the force test because force must not lift
    // it.
    if (!input.empty() && std::filesystem::equivalent(input, out, ec))
        return printable(out) + " is the job's own input " + printable(input) +
               ": writing there would replace it; name another file";
    if (force || !path_exists(out)) return std::nullopt;
    // One byte more than a configuration: a save writes exactly 370.
    const loaded_file head = load_file(out, config_file_size + 1);
    // Not a regular file, or not readable: the save says why.
    if (!head || head.bytes.empty()) return std::nullopt;
    const bool json = json_text(head.bytes);
    // JSON is ruled out first, so a JSON text of exactly 370 bytes is not taken for a
    // configuration. A longer file shows as 371 bytes here, whatever its real size.
    const bool configuration = !json && head.bytes.size() == config_file_size;
    if (kind == output_kind::json && !json)
        return printable(out) + " holds " + (configuration ? "a configuration file" : "no JSON") +
               ", which JSON would replace: name another file, or --force replaces it";
    if (kind == output_kind::configuration && !configuration)
        return printable(out) + " holds " +
               (json ? std::string("JSON text")
                     : head.bytes.size() > config_file_size ? std::string("no configuration file (more than 370 bytes)")
                                                            : "no configuration file (" + count_of(head.bytes.size()) + ")") +
               ", which a configuration would replace: name another file, or --force replaces it";
    return std::nullopt;
}

int export_mode(const VariantProfile& prof, const std::string& file, const std::string& out, bool force) {
    // The input first: names given the wrong way round are told as such.
    const auto s = load_stored(file);
    if (!s) {
        std::fprintf(stderr, "%s: load file error! (%s)\n", printable(file).c_str(), s.error().c_str());
        return 1;
    }
    // A refusal gives 2, while a failed read or save gives 1.
    if (const auto refused = output_refused(out, output_kind::json, file, force)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 2;
    }
    print_note(prof, file, *s);
    std::string text = export_json(prof, *s);
    // The span points into text, which must live until the save returns; its size leaves out the
    // string's closing zero.
    if (outcome saved = save_file_atomic(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !saved) {
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    return 0;
}

int import_mode(const VariantProfile& prof, const std::string& json_file, const std::string& out, bool strict,
                bool force) {
    // Asked before the JSON is read, so a refused output ends the job with 2 whatever the input
    // holds.
    if (const auto refused = output_refused(out, output_kind::configuration, json_file, force)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 2;
    }
    constexpr std::size_t largest_json = 1 << 20;
    // One byte past the limit is asked for, so that too large can be told from just fitting:
    // 1048576 bytes pass, 1048577 do not.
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
    // All messages come out before the result is looked at, so a failed import has given its
    // reasons by the time "nothing written" appears.
    for (const auto& m : r.notes) std::fprintf(stderr, "%s: note: %s\n", name.c_str(), m.c_str());
    for (const auto& m : r.warnings) std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), m.c_str());
    for (const auto& m : r.errors) std::fprintf(stderr, "%s: error: %s\n", name.c_str(), m.c_str());
    // The presence of bytes decides, not the number of errors or warnings.
    if (!r.bytes) {
        std::fprintf(stderr, "%s: nothing written\n", printable(out).c_str());
        return 1;
    }
    print_note(prof, json_file, *r.bytes);
    if (outcome saved = save_file_atomic(out, *r.bytes); !saved) {
        std::fprintf(stderr, "%s: write file error! (%s)\n", printable(out).c_str(), saved.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace pgm
