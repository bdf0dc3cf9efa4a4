// An option that does nothing in the chosen job is refused rather than ignored: a technician who
// adds --port to --diff believes a pager is involved.
#include "shell/cli_options.h"

#include <string_view>

#include "text/printable.h"

namespace pgm {

namespace {

constexpr std::string_view jobs[] = {"--show",   "--write-file", "--read-file", "--port-test", "--verify",
                                     "--diff",   "--export",     "--import",    "--batch",     "--log-export",
                                     "--log-find"};
// Jobs that read and write files only.
constexpr std::string_view file_jobs[] = {"--show", "--diff", "--export", "--import", "--log-export", "--log-find"};
constexpr std::string_view port_options[] = {"--port", "--virtual-time", "--sim-fault", "--trace", "--slow", "--fast"};
// Jobs that only read the pager or move its lines: the speed of writes does not reach them.
constexpr std::string_view no_write_jobs[] = {"--verify", "--read-file", "--port-test"};

bool given(const CLI::App& app, std::string_view name) {
    const CLI::Option* o = app.get_option_no_throw(std::string(name));
    return o != nullptr && o->count() > 0;
}

}  // namespace

void add_task_options(CLI::App& app, task_options& t) {
    app.add_option("--verify", t.verify, "read the pager and compare it with what FILE encodes; writes nothing")
        ->type_name("FILE");
    app.add_option("--diff", t.diff, "compare two configuration files field by field")
        ->expected(2)
        ->type_name("FILE");
    app.add_option("--export", t.export_files, "write the configuration FILE holds as JSON to OUT.json")
        ->expected(2)
        ->type_name("FILE");
    auto* import = app.add_option("--import", t.import_files, "turn an exported (or edited) JSON file into a configuration file OUT")
                       ->expected(2)
                       ->type_name("FILE");
    app.add_flag("--strict", t.strict, "with --import: the design's rules (addresses, frames, mail drops) are errors, not warnings")
        ->needs(import);
}

std::string help_footer(const VariantProfile& prof) {
    std::string n(prof.program);
    return "Ports (--port P):\n"
           "  sim            the simulated pager, blank at start (the default)\n"
           "  sim:FILE       the simulated pager, its memory kept in FILE between runs\n"
           "  sim-bench:DIR  a simulated bench for --batch: --sim-pagers N blank pagers, one after\n"
           "                 the other, each kept as DIR/pager-NNN.bin\n"
           "  parportN       parallel port N through the kernel's ppdev driver (group lp)\n"
           "  /dev/parportN  the same port by its device name\n"
           "  0x378          the port's registers at that address, by direct I/O (root only)\n"
           "\n"
           "Exit codes:\n"
           "  0  done; --verify and --diff: no differences\n"
           "  1  --verify and --diff: differences, listed on stdout; the other jobs: the job failed\n"
           "     (a file not read or not written, a write that did not verify, an import refused)\n"
           "  2  wrong options or a port that cannot be opened; --verify and --diff also when the\n"
           "     comparison could not be made (no supply, no pager answering, a file not readable)\n"
           "  128+N  ended by signal N: a transfer stops at its next safe point, the lines idle\n"
           "\n"
           "Examples:\n"
           "  " + n + " --verify customer.cfg --port parport0     check a pager against the customer's file\n"
           "  " + n + " --diff old.cfg new.cfg                    compare two files field by field\n"
           "  " + n + " --export customer.cfg customer.json; edit customer.json; then\n"
           "  " + n + " --import customer.json new.cfg && " + n + " --write-file new.cfg --port parport0\n";
}

std::optional<std::string> refused_options(const CLI::App& app, const VariantProfile& prof) {
    std::string_view job;
    for (auto name : jobs) {
        if (!given(app, name)) continue;
        if (!job.empty()) return std::string(job) + " and " + std::string(name) + " are two jobs: give one at a time";
        job = name;
    }
    if (given(app, "--autocorrect") && !prof.drop_autocorrect)
        return "--autocorrect: " + std::string(prof.program) +
               " does not correct mail drops, its check only refuses them. Correct the lengths in the file "
               "(F4, edit page 1, F3) and write it again";
    if (job.empty()) return std::nullopt;
    if (given(app, "mode"))
        return "the argument " + printable(app.get_option("mode")->as<std::vector<std::string>>().front()) +
               " does not go with " +
               std::string(job);
    for (auto f : file_jobs)
        if (job == f)
            for (auto o : port_options)
                if (given(app, o))
                    return std::string(o) + " does nothing with " + std::string(job) +
                           ", which works on files and talks to no pager: leave it out";
    if (given(app, "--fast"))
        for (auto r : no_write_jobs)
            if (job == r)
                return "--fast does nothing with " + std::string(job) +
                       ": it speeds up writes, and reads always use the normal timing; leave it out";
    return std::nullopt;
}

}  // namespace pgm
