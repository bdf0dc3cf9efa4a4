// Every option of the command line is added here. The man pages (dist/<program>.1.in) must
// describe each one under OPTIONS (the install test checks), and bash completion is generated
// from this table: type_name("FILE") makes it offer file names for the value. An option that does
// nothing in the chosen job is refused rather than ignored: a technician who adds --port to
// --diff believes a pager is involved.
#include "shell/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "text/printable.h"
#include "os/station.h"
#include "shell/job_table.h"
#include "shell/port_table.h"
#include "shell/sim_fault_table.h"
#include "shell/version.h"

namespace pgm {

namespace {

// The forms --log-export prints the record in.
const std::vector<std::string> log_export_formats = {"csv", "json"};

// Options that shape the port: they do nothing beside a job that talks to no pager.
constexpr std::string_view port_option_names[] = {"--port",  "--virtual-time", "--sim-fault",
                                                  "--trace", "--slow",         "--fast"};

// Folds only the letters A to Z, whatever the locale: 'Q' (0x51) plus 0x20 is 'q' (0x71). The
// length test comes first because the loop indexes b by the length of a.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// An empty value is a mistake (an unset shell variable), never a request for the default.
const CLI::Validator& not_empty() {
    // CLI11 takes an empty result as a pass and other text as the error to report. The description
    // is left empty because CLI11 would append it to the option's type name, which the help shows
    // and print_option_names reads.
    static const CLI::Validator v(
        [](std::string& s) { return s.empty() ? std::string("an empty value is not allowed") : std::string(); }, "");
    return v;
}

// The argument, then the options that choose and shape the port.
void add_port_options(CLI::App& app, const VariantProfile& prof, options& o) {
    // A positional argument, collected in a vector; refused_beside reads it back as one, and
    // check_options compares its first element with 5001.
    app.add_option("mode", o.arguments,
                   prof.has_pcf5001_mode ? "5001: the decoder bit editor" : "5001: end at once (kept for old scripts)");
    // capture_default_str copies the value the field holds at this moment into the help, so the
    // default must already be in o when this runs.
    app.add_option("--port", o.ports.port, port_option_help())->capture_default_str()->type_name("PORT")->check(not_empty());
    app.add_flag("--virtual-time", o.ports.virtual_time, "run the simulated pager without waiting");
    app.add_option("--sim-fault", o.ports.sim_faults, sim_fault_help())->check(not_empty());
    app.add_option("--sim-twr", o.ports.sim_twr_ms, "write cycle of the simulated EEPROM in ms (default 5)")
        ->check(CLI::Range(0, 100))
        ->type_name("MS");
    app.add_flag("--fast", o.fast,
                 "write on a faster two-wire bus with acknowledge polling; a write that does not verify is "
                 "repeated at the normal timing (short cables, a known interface)");
    app.add_option("--trace", o.ports.trace, "record every line of the interface in a VCD file")
        ->type_name("FILE")
        ->check(not_empty());
    app.add_option("--slow", o.ports.slow, "make every interface wait N times longer (1..100)")->check(CLI::Range(1, 100));
}

// The everyday jobs on a file or a pager.
void add_everyday_options(CLI::App& app, const VariantProfile& prof, options& o) {
    auto* show = app.add_option("--show", o.show, "print the configuration a file holds")->type_name("FILE")->check(not_empty());
    // needs makes the parse itself fail when --json comes without --show, so check_options has no
    // test for it.
    app.add_flag("--json", o.json, "with --show: print it as JSON")->needs(show);
    app.add_option("--write-file", o.write_file, "write a configuration file to the pager and verify it")
        ->type_name("FILE")
        ->check(not_empty());
    // Added even where the program has no correction, so that refused_options can say why it is
    // refused and what to do instead; left out, it would be reported as an unknown option.
    app.add_flag("--autocorrect", o.autocorrect,
                 prof.drop_autocorrect ? "with " + autocorrect_jobs() + ": correct mail drops that fail the check"
                                       : "not available: this program's mail-drop check only refuses");
    app.add_option("--read-file", o.read_file, "read the pager and save what it holds in a file")
        ->type_name("FILE")
        ->check(not_empty());
    app.add_flag("--port-test", o.port_test, "change each interface line in turn and show the inputs");
    app.add_flag("--list-ports", o.list_ports, "list the parallel ports and FT232H USB adapters found");
}

// The station's jobs: a batch and the record.
void add_station_options(CLI::App& app, options& o) {
    // The pointer is kept for the needs(bt) calls below, so --batch has to be added before the
    // options that depend on it.
    auto* bt = app.add_option("--batch", o.batch,
                              "program pager after pager from FILE, stepping the addresses and saving them back "
                              "into FILE after each verified pager")
                   ->type_name("FILE")
                   ->check(not_empty());
    // The range leaves out 0, which lets refused_batch_options read a count of 0 as not given.
    app.add_option("--count", o.count, "with --batch: stop after N verified pagers (default: until Ctrl-C)")
        ->needs(bt)
        ->check(CLI::Range(1u, 1000000u));
    app.add_flag("--allow-reuse", o.allow_reuse,
                 "with --batch: write private addresses that an earlier write already gave a pager")
        ->needs(bt);
    app.add_option("--list", o.list,
                   "with --batch: one pager per row of this CSV job list (a header row naming address1, "
                   "optionally address2..4, type1..4, activation1..4, and columns of your own); FILE gives the rest")
        ->needs(bt)
        ->type_name("FILE")
        ->check(not_empty());
    app.add_flag("--dry-run", o.dry_run,
                 "with --batch: show each pager's addresses and what the record or the encoder would refuse; "
                 "write, claim and record nothing")
        ->needs(bt);
    app.add_option("--on-verified", o.on_verified,
                                 "with --batch: run CMD (/bin/sh -c) after each verified pager is recorded, its "
                                 "facts in PAGER_* variables")
                      ->needs(bt)
                      ->type_name("CMD")
                      ->check(not_empty());
    app.add_option("--on-failed", o.on_failed,
                                   "with --batch: run CMD (/bin/sh -c) after each pager that did not verify is recorded")
                        ->needs(bt)
                        ->type_name("CMD")
                        ->check(not_empty());
    // This and --hook-required need one of two options, while needs would demand the one it names;
    // refused_batch_options makes the either-or test after the parse.
    app.add_option("--hook-timeout", o.hook_timeout,
                   "with --on-verified or --on-failed: stop the command after S seconds (default 30)")
        ->check(CLI::Range(1u, 3600u))
        ->type_name("S");
    app.add_flag("--hook-required", o.hook_required,
                 "with --on-verified or --on-failed: a command that fails or times out stops the batch");
    app.add_option("--sim-pagers", o.ports.sim_pagers,
                   "with --port " + std::string(pager_bench_form().form) + ": the number of blank pagers it offers")
        ->check(CLI::Range(1u, 999u));
    auto* log = app.add_option("--log", o.record.path,
                               "keep the record of transfers in this SQLite file (default: "
                               "$XDG_STATE_HOME/" + std::string(project_name) + "/log.sqlite), or on the "
                               "PostgreSQL server of a postgresql:// URL that several stations share")
                    ->type_name("FILE|URL")
                    ->check(not_empty());
    // Naming a record and switching it off contradict each other, so the parse fails when both are
    // given.
    app.add_flag("--no-log", o.record.off, "keep no record of transfers")->excludes(log);
    // Checked against the same list that print_option_values prints, so a format added there is
    // accepted here and offered by completion at once.
    app.add_option("--log-export", o.log_export, "print the record of transfers as csv or json")
        ->check(CLI::IsMember(log_export_formats));
    app.add_option("--log-find", o.log_find, "list every transfer that wrote this address")->check(not_empty());
    app.add_flag("--log-summary", o.log_summary,
                 "per program and operator: the pagers ok, failed and interrupted, the private addresses "
                 "written and the batches");
    // The three filters serve several record jobs, so refused_record_filters checks after the
    // parse that one of those jobs was asked for.
    app.add_option("--since", o.since,
                   "with --log-summary, --log-export or --log-find: from WHEN on (a date, a date and time, today, "
                   "yesterday; local time)")
        ->type_name("WHEN")
        ->check(not_empty());
    app.add_option("--until", o.until,
                   "with --log-summary, --log-export or --log-find: before WHEN (a date alone: to the end of it)")
        ->type_name("WHEN")
        ->check(not_empty());
    app.add_option("--batch-id", o.batch_id, "with --log-summary, --log-export or --log-find: that batch only")
        ->type_name("ID")
        ->check(not_empty());
    app.add_flag("--log-claims", o.log_claims, "list the writes whose end the record never learned (open claims)");
    app.add_option("--log-release", o.log_release,
                   "free the open claims on this address, after checking the pager they went to")
        ->type_name("ADDRESS")
        ->check(not_empty());
}

// The technician's jobs on files, and --verify.
void add_task_options(CLI::App& app, options& o) {
    app.add_option("--verify", o.verify, "read the pager and compare it with what FILE encodes; writes nothing")
        ->type_name("FILE");
    // Exactly two values: one file alone is a parse error, and so the job can rely on having both
    // sides of the comparison.
    app.add_option("--diff", o.diff, "compare two configuration files field by field")->expected(2)->type_name("FILE");
    app.add_option("--export", o.export_files, "write the configuration FILE holds as JSON to OUT.json")
        ->expected(2)
        ->type_name("FILE");
    auto* import = app.add_option("--import", o.import_files,
                                  "turn an exported (or edited) JSON file into a configuration file OUT")
                       ->expected(2)
                       ->type_name("FILE");
    // The list of jobs in the text comes from forced_jobs(), which check_options also quotes in
    // its refusal, so help and error name the same jobs.
    app.add_flag("--force", o.force,
                 "with " + forced_jobs() +
                     ": write another program's file, or replace an output that holds another kind of file");
    app.add_flag("--strict", o.strict,
                 "with --import: the design's rules (addresses, frames, mail drops) are errors, not warnings")
        ->needs(import);
}

// Port forms, exit codes and examples.
std::string help_footer(const VariantProfile& prof) {
    // The program name goes into each example, so the help of each deliverable shows commands that
    // can be typed as they stand. The exit codes listed below must be kept in step with the code,
    // for instance the 2 that usage_error returns.
    std::string n(prof.program);
    return "Ports (--port P):\n" + port_forms_help() +
           "\n"
           "Exit codes:\n"
           "  0  done; --verify and --diff: no differences\n"
           "  1  --verify and --diff: differences, listed on stdout; the other jobs: the job failed\n"
           "     (a file not read or not written, a write that did not verify, an import refused)\n"
           "  2  wrong options, a port or record that cannot be opened, an output that is the job's\n"
           "     input or of another kind, another program's file to write (without --force);\n"
           "     --verify and --diff also when the comparison could not be made (no supply, no\n"
           "     pager answering, a file not readable); the full screen left with ESC, q or Ctrl-C\n"
           "     at its message asking for 80 x 25\n"
           "  128+N  ended by signal N (INT, TERM, HUP, QUIT, PIPE): a transfer stops at its next\n"
           "     safe point, the lines idle. In the full screen Ctrl-C stops only the transfer\n"
           "\n"
           "Examples:\n"
           "  " + n + " --verify customer.cfg --port parport0     check a pager against the customer's file\n"
           "  " + n + " --diff old.cfg new.cfg                    compare two files field by field\n"
           "  " + n + " --export customer.cfg customer.json; edit customer.json; then\n"
           "  " + n + " --import customer.json new.cfg && " + n + " --write-file new.cfg --port parport0\n"
           "  " + n + " --batch order.cfg --list brigade.csv --dry-run      check an order before the first pager\n"
           "  " + n + " --batch order.cfg --list brigade.csv --port parport0 \\\n"
           "      --on-verified 'printf \"%s\\n\" \"$PAGER_COL_LABEL\" | lp'   program it, a label printed per pager\n"
           "  " + n + " --log-summary --since today                       the day's work per operator\n";
}

// Asks whether the option was typed, which its value can't tell once it has a default: --port
// holds one even when the user gave none. A name the app does not know counts as not given.
bool given(const CLI::App& app, std::string_view name) {
    const CLI::Option* o = app.get_option_no_throw(std::string(name));
    return o != nullptr && o->count() > 0;
}

// An option that does nothing beside the job given: why, or nothing.
std::optional<std::string> refused_beside(const CLI::App& app, const job& j) {
    const std::string name(j.option);
    // given() has shown that there is at least one value, so front() exists. The text is the
    // user's own and passes through printable before it reaches the terminal.
    if (given(app, "mode"))
        return "the argument " + printable(app.get_option("mode")->as<std::vector<std::string>>().front()) +
               " does not go with " + name;
    // Looks at what was typed and not at the values, so a --port that merely holds its default
    // does not get a file job refused. The first match in the order of port_option_names is the
    // one reported.
    if (j.talks_to != job_partner::pager)
        for (auto o : port_option_names)
            if (given(app, o))
                return std::string(o) + " does nothing with " + name +
                       ", which works on files and talks to no pager: leave it out";
    // Whether a job can be forced, writes or talks to a pager is read from its entry in the job
    // table, so a new job is covered by filling in its entry.
    if (given(app, "--force") && !j.forced)
        return "--force does nothing with " + name + ", which refuses nothing it would take: leave it out";
    if (given(app, "--fast") && !j.writes)
        return "--fast does nothing with " + name +
               ": it speeds up writes, and reads always use the normal timing; leave it out";
    return std::nullopt;
}

// Why the options given do not go together, or nothing when they do.
std::optional<std::string> refused_options(const CLI::App& app, const VariantProfile& prof) {
    // Remembers the first job found; a second one ends the loop with both names, in the order of
    // the table and not of the command line. After the loop there is at most one job, which
    // refused_beside and check_options build on.
    const job* chosen = nullptr;
    for (const job& j : jobs()) {
        if (!given(app, j.option)) continue;
        if (chosen != nullptr)
            return std::string(chosen->option) + " and " + std::string(j.option) + " are two jobs: give one at a time";
        chosen = &j;
    }
    // Tested before the no-job return, so a program without the correction gives this reason even
    // when --autocorrect stands alone.
    if (given(app, "--autocorrect") && !prof.drop_autocorrect)
        return "--autocorrect: " + std::string(prof.program) +
               " does not correct mail drops, its check only refuses them. Correct the lengths in the file "
               "(F4, edit page 1, F3) and write it again";
    // Without a job there is nothing the port options could clash with, so they pass.
    if (chosen == nullptr) return std::nullopt;
    return refused_beside(app, *chosen);
}

// One line per visible option, for the build that writes bash completion from them: the name,
// then the kind of value it takes (FILE, PORT, TEXT, UINT ...), if any.
void print_option_names(const CLI::App& app, bool has_pcf5001_mode) {
    for (const CLI::Option* opt : app.get_options()) {
        // CLI11 treats an empty group as hidden, which drops --list-options and --list-values
        // themselves. Positionals have no dashes to print and are dropped too.
        if (opt->get_group().empty() || !opt->nonpositional()) continue;
        // Stays empty for a flag, which expects no value. An option with expected(2) gets its kind
        // twice, and the cap of 2 keeps one that takes an open number of values from printing a
        // huge line.
        std::string kind;
        // CLI11 puts the descriptions of an option's checks after a colon behind the type, so the
        // part before it is the bare kind. With no colon find returns npos and the whole name is
        // kept.
        const std::string type = opt->get_type_name().substr(0, opt->get_type_name().find(':'));
        // One kind per value: "--diff FILE FILE". Appended: g++ 12 -O3 warns falsely on " " + string.
        for (int i = 0; i < std::min(opt->get_items_expected_max(), 2); ++i) {
            kind += ' ';
            kind += type;
        }
        // Each spelling gets a line of its own with the same kind, so -h and --help are listed
        // separately.
        for (const auto& n : opt->get_snames()) std::printf("-%s%s\n", n.c_str(), kind.c_str());
        for (const auto& n : opt->get_lnames()) std::printf("--%s%s\n", n.c_str(), kind.c_str());
    }
    // The argument was skipped above as a positional, so its one useful value is added by hand, in
    // programs that have the bit editor.
    if (has_pcf5001_mode) std::puts("5001");
}

// The values the port and fault tables give --port and --sim-fault, and the forms of
// --log-export, one "--option VALUE" a line: the install test finds each one in the man pages,
// and the build writes bash completion from them.
void print_option_values() {
    // A form without help text is not printed, which keeps it out of the completion and out of
    // what the install test looks for.
    for (const port_form& f : port_forms())
        if (!f.help.empty()) std::printf("--port %s\n", std::string(f.form).c_str());
    for (const sim_fault_name& f : sim_fault_names()) std::printf("--sim-fault %s\n", std::string(f.name).c_str());
    for (const std::string& f : log_export_formats) std::printf("--log-export %s\n", f.c_str());
}

// The batch's own options that do nothing as given: why, or nothing.
std::optional<std::string> refused_batch_options(const CLI::App& app, const options& o) {
    // Non-empty means given here, because not_empty has already turned down an empty command
    // during the parse.
    const bool hook = !o.on_verified.empty() || !o.on_failed.empty();
    // These two are looked up with given() because a timeout that holds its default looks the same
    // as one that was typed.
    for (const char* h : {"--hook-timeout", "--hook-required"})
        if (given(app, h) && !hook) return std::string(h) + " goes with --on-verified or --on-failed";
    if (o.dry_run && hook) return "--on-verified and --on-failed do nothing with --dry-run, which programs no pager";
    // A job list ends with its last row, but a stepped batch runs until Ctrl-C unless counted.
    // With nothing programmed to wait for, a dry run needs the count as its end.
    if (o.dry_run && o.list.empty() && o.count == 0)
        return "--dry-run of a stepped batch needs --count N: the number of pagers to show";
    return std::nullopt;
}

// --since, --until and --batch-id filter the record jobs that list entries.
std::optional<std::string> refused_record_filters(const CLI::App& app, const options& o) {
    // The strings can stand for their options because the parse refuses an empty --log-export or
    // --log-find. --log-claims and --log-release are not among these jobs, so a filter beside them
    // is refused.
    const bool lists = o.log_summary || !o.log_export.empty() || !o.log_find.empty();
    for (const char* f : {"--since", "--until", "--batch-id"})
        if (given(app, f) && !lists) return std::string(f) + " goes with --log-summary, --log-export or --log-find";
    return std::nullopt;
}

// The usage problem said on stderr, with the pointer to --help; the exit code of wrong options.
int usage_error(const std::string& name, const std::string& why) {
    // Goes to stderr, so a script that captures a job's output does not take the complaint for a
    // result.
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", name.c_str(), why.c_str(), name.c_str());
    return 2;
}

// After a parse: the options checked against each other. An exit code when the run ends here.
std::optional<int> check_options(const CLI::App& app, const VariantProfile& prof, options& o) {
    const std::string name(prof.program);
    if (auto why = refused_options(app, prof)) return usage_error(name, *why);
    o.mode_5001 = !o.arguments.empty() && equals_ignoring_case(o.arguments.front(), "5001");
    // Comes after refused_options, which guarantees that no two jobs were given. The result is
    // null when no job was asked for, hence the null tests in the conditions below.
    o.chosen = asked_job(o);
    // A port name that matches no form gives a null f and passes here. So does a pager-offering
    // port without a job: the refusal is only for a job that works on a single pager.
    if (const port_form* f = find_port_form(o.ports.port);
        f != nullptr && f->offers_pagers && o.chosen != nullptr && !o.chosen->takes_pagers)
        return usage_error(name, "--port " + std::string(f->form) + " offers pager after pager, for " +
                                     pager_taking_jobs() + ": " + std::string(o.chosen->option) +
                                     " works on one pager; use --port sim or sim:FILE");
    // With a job that cannot be forced refused_beside has already answered, so what arrives here
    // is --force with no job at all.
    if (o.force && !(o.chosen != nullptr && o.chosen->forced)) {
        std::fprintf(stderr, "%s: --force goes with %s\n", name.c_str(), forced_jobs().c_str());
        return 2;
    }
    // refused_beside does not look at --autocorrect, so this catches both cases: no job, and a job
    // that does not correct mail drops.
    if (o.autocorrect && !(o.chosen != nullptr && o.chosen->corrects_drops)) {
        std::fprintf(stderr, "%s: --autocorrect goes with %s\n", name.c_str(), autocorrect_jobs().c_str());
        return 2;
    }
    if (auto why = refused_batch_options(app, o)) return usage_error(name, *why);
    if (auto why = refused_record_filters(app, o)) return usage_error(name, *why);
    return std::nullopt;
}

}  // namespace

// Gives either the options to run with or the exit code to end with: 0 after help, version or a
// list, 2 after a usage error. The steps are to declare the options, parse, answer the two list
// flags and then check the options against each other.
std::variant<options, int> parse_options(const VariantProfile& prof, int argc, char** argv) {
    const std::string name(prof.program);
    CLI::App app{name + " programs " + std::string(prof.model) +
                 " pagers through the programming interface on the parallel port.\n"
                 "Keys are shown on the bottom line of the screen; ESC then Y ends the program."};
    app.set_version_flag("--version", name + " " + std::string(program_version) + ", " + std::string(prof.model) +
                                          " programmer " + std::string(prof.version));
    // CLI11 keeps references to the fields of o and writes to them during parse, so o has to stay
    // in place until the parse is over. The same holds for the two flags below.
    options o;
    add_port_options(app, prof, o);
    add_everyday_options(app, prof, o);
    add_station_options(app, o);
    add_task_options(app, o);
    app.footer(help_footer(prof));
    bool list_options = false, list_values = false;
    app.add_flag("--list-options", list_options)->group("");  // hidden: read by the build
    app.add_flag("--list-values", list_values)->group("");    // hidden: read by the build and the install test
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
        // their text. Real errors skip app.exit, whose codes differ by kind, so that every wrong
        // option ends with 2. Their message can quote what the user typed, hence printable.
        if (e.get_exit_code() == 0) return app.exit(e);
        return usage_error(name, printable(e.what()));
    }
    // Both lists are answered before check_options, so the build gets them without giving a job or
    // a combination of options that would pass.
    if (list_options) {
        print_option_names(app, prof.has_pcf5001_mode);
        return 0;
    }
    if (list_values) {
        print_option_values();
        return 0;
    }
    if (auto rc = check_options(app, prof, o)) return *rc;
    return o;
}

}  // namespace pgm
