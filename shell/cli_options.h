// The options of the everyday jobs, the help text's closing part, and the test that refuses
// options which would do nothing in the job asked for.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "profiles/variant_profile.h"

namespace pgm {

struct task_options {
    std::string verify;
    std::vector<std::string> diff, export_files, import_files;
    bool strict = false;
};

void add_task_options(CLI::App& app, task_options& t);

// Port forms, exit codes and examples.
std::string help_footer(const VariantProfile& prof);

// Why the options given do not go together, or nothing when they do.
std::optional<std::string> refused_options(const CLI::App& app, const VariantProfile& prof);

}  // namespace pgm
