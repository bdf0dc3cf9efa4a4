// The forms a --port value takes, one row each: the form as help and messages name it, its help
// line and what opens it. --help, the option's help, the refusals and make_port read this table;
// a new backend is one row here and its own file in port/.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/outcome.h"
#include "shell/port_setup.h"

namespace pgm {

struct port_form {
    std::string_view form = {};  // "sim:FILE"
    // Its lines under "Ports (--port P):" in --help, '\n' between them; empty: recognised only to
    // say why it cannot serve.
    std::string_view help = {};
    std::string_view listed = {};   // in the help of --port, when other than the form
    std::string_view refused = {};  // in the refusal of an unknown port, when other than the form
    bool simulated = false;         // the options of the simulated pager go with it
    bool offers_pagers = false;     // --sim-pagers goes with it
    bool (*names)(std::string_view value) = nullptr;
    // Opens it for the value in o.port. A simulated row finds its clock in s.clk; a real port
    // brings its own.
    outcome (*open)(const port_form& row, const port_options& o, port_setup& s) = nullptr;
};

std::span<const port_form> port_forms();

// The row whose form the value has; nullptr for none.
const port_form* find_port_form(std::string_view value);

// The row that offers --sim-pagers.
const port_form& pager_bench_form();

// "sim (default), sim:FILE, ... or an address such as 0x378": the help of --port.
std::string port_option_help();

// The forms with their help lines, as --help lists them under "Ports (--port P):".
std::string port_forms_help();

// Why a value that names no form cannot be opened: the forms of real ports to use instead.
std::string unknown_port(std::string_view value);

}  // namespace pgm
