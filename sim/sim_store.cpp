// The simulated pager's store file: the file layout of a configuration over the EEPROM and the
// decoder's arrays, saved as any configuration is, and locked beside it.

#include "sim/sim_store.h"

#include <utility>

#include "sim/sim_pager.h"

namespace pgm {

outcome load_sim_stores(const std::string& path, sim_pager& pager) {
    // One byte more than the layout, so a longer file is told from a right one.
    const loaded_file in = load_file(path, sim_store_size + 1);
    if (!in) return outcome::failure(path + ": " + in.result.error());
    auto& arrays = pager.decoder_arrays;
    if (in.bytes.size() != sim_store_size ||
        !config_file_stores(in.bytes, {pager.eeprom, arrays[0], arrays[1], arrays[2]}))
        return outcome::failure(path + ": " + count_of(in.bytes.size()) + ", a simulated pager's store file has " +
                                std::to_string(sim_store_size));
    // The decoder holds bits: any byte but 0 stands for a 1.
    for (auto& array : arrays)
        for (std::uint8_t& bit : array) bit = bit != 0 ? 1 : 0;
    return {};
}

outcome save_sim_stores(const std::string& path, const sim_pager& pager) {
    const auto& arrays = pager.decoder_arrays;
    const outcome saved = save_file_atomic(path, config_file_bytes(pager.eeprom, arrays[0], arrays[1], arrays[2]));
    if (!saved) return outcome::failure("could not save " + path + " (" + saved.error() + ")");
    return {};
}

store_lock_result lock_sim_store(const std::string& path, std::chrono::milliseconds patience) {
    file_lock_result taken = lock_beside(path, patience);
    store_lock_result out;
    if (taken.in_use)
        out.result = outcome::failure("the simulated pager " + path + " is in use");
    else if (!taken.result)
        out.result = outcome::failure("cannot lock the simulated pager " + path + ": " + taken.result.error());
    else
        out.lock = std::move(taken.lock);
    return out;
}

}  // namespace pgm
