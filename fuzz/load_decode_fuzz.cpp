// Fuzz target: bytes as a configuration file of the deliverable the first byte picks, through
// the file load, the decode and the drawing of both pages, then encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/encoder.h"
#include "fuzz/fuzz_support.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "sim/sim_pager.h"
#include "screen/pages.h"
#include "shell/g28eedi.h"

using namespace pgm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::scratch_folder folder;
    if (size == 0) return 0;
    // The load path reads a file: the rest of the input is written to one first.
    static const std::string name = folder.path() + "/in.cfg";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        std::perror(name.c_str());
        std::abort();
    }
    virtual_clock clk;
    sim_pager pager(clk);
    fuzz::fuzz_console con({});
    programmer p(fuzz::profile_of(data[0]), con, pager, clk);
    con.watch(p);
    try {
        g28eedi_startup(p);
        if (load_config_file(p, name)) comchkcs(p);
        fuzz::check_screen(p, "after the decode");
        for (std::uint8_t page_mode : {0, 10}) {
            p.st.mode = page_mode;
            dispmenu(p);
            dispconfig(p);
            fuzz::check_screen(p, page_mode == 0 ? "after page 1" : "after page 2");
        }
        // Any code will do: the run is over memory faults, not the encoder's verdict.
        static_cast<void>(conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3}));
    } catch (const fuzz::input_exhausted&) {
        fuzz::fail("the decode or a page waited for a key", p);
    }
    return 0;
}
