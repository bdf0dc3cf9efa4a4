// A bench of simulated pagers for batches without hardware: the interface is empty for a moment,
// then a blank pager is put in; once the program has run a transfer on it (the bus taken and
// released) and left it alone for a while, it is taken out again and kept in its own store file,
// and after another moment the next one goes in. The supply line follows, so a program waiting
// for a pager, or for its removal, sees exactly what an operator's hands would do. When the next
// pager would go in and there is none left, the bench says so (out_of_pagers): a batch on it
// stops there as it would on the operator's Ctrl-C. A pager's file is saved as it goes in and at
// the end of every transfer that changed it, so a program that dies while a pager is in leaves
// its file, holding what the pager held after its last whole transfer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/outcome.h"
#include "os/clock.h"
#include "os/files.h"
#include "port/port.h"
#include "sim/sim_pager.h"

namespace pgm {

struct sim_bench_options {
    std::string folder;             // pagers are kept as folder/pager-001.bin, pager-002.bin, ...
    unsigned pagers = 1;            // how many blank pagers the bench offers, one after the other
    sim_faults every;               // faults of every pager
    std::map<unsigned, sim_faults> by_pager;  // faults of the n-th pager offered (from 1); replace `every`
    std::uint64_t absent_ns = 1'500'000'000;  // the interface stays empty this long before a pager goes in
    std::uint64_t idle_ns = 500'000'000;      // a finished pager stays in this long without line changes
};

class sim_bench final : public port {
public:
    // Pager files already in the folder are kept: numbering goes on after the highest one. The
    // bench keeps `folder_lock` (see open_sim_bench) for as long as it lives.
    sim_bench(clock& c, sim_bench_options o, file_lock folder_lock = {});
    ~sim_bench();  // a pager still in is saved
    sim_bench(const sim_bench&) = delete;
    sim_bench& operator=(const sim_bench&) = delete;

    std::uint8_t read_data() override;
    void write_data(std::uint8_t v) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override;
    void write_control(std::uint8_t v) override;

    // The pager in the interface now, or nullptr.
    sim_pager* current() { return pager_.get(); }
    unsigned offered() const { return offered_; }
    // Every pager has been offered and taken out, and the moment for the next has come.
    bool out_of_pagers() const { return out_of_pagers_; }
    // A pager is in and no transfer has ended on it: the bench changes the supply no more until
    // one does (a pager without supply, which no one transfers on, stays in for good).
    bool holds_until_transfer() const { return pager_ != nullptr && !finished_; }
    // Files that could not be saved, in order; empty when every pager was kept.
    const std::vector<std::string>& unsaved() const { return unsaved_; }
    // The violations of every pager so far, each prefixed with its file name.
    const std::vector<std::string>& violations() const { return violations_; }

private:
    void update();
    void save();
    void take_out();
    std::string file_of(unsigned number) const;

    clock& clk_;
    sim_bench_options opt_;
    unsigned next_number_ = 1;
    unsigned offered_ = 0;
    std::unique_ptr<sim_pager> pager_;
    std::string pager_file_;  // named as the pager goes in
    bool saved_ = false;      // pager_file_ holds the pager as it is now
    std::uint64_t since_ = 0;  // empty since, or the last line change of the pager in
    bool bus_taken_ = false, finished_ = false;
    bool out_of_pagers_ = false;
    std::uint8_t data_ = 0, control_ = 0;
    std::vector<std::string> unsaved_, violations_;
    file_lock folder_lock_;  // released after the last save, in the destructor
};

struct [[nodiscard]] opened_bench {
    std::unique_ptr<sim_bench> bench;
    outcome result;
};
// A bench on `o.folder` for this program alone: the folder is made when missing and locked
// (folder/bench.lock) for the bench's life, so a second program on it stops at once instead of
// numbering its pagers among this one's. The failure names the folder.
opened_bench open_sim_bench(clock& c, sim_bench_options o);

}  // namespace pgm
