// The bench moves on only when the port is used: every register access first brings it up to the
// clock's time, so the virtual clock drives it as exactly as the real one.
#include "sim/sim_bench.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "os/files.h"
#include "os/station.h"
#include "text/printable.h"
#include "sim/sim_store.h"
#include "port/interface_lines.h"

namespace pgm {

sim_bench::sim_bench(clock& c, sim_bench_options o, file_lock folder_lock)
    : clk_(c), opt_(std::move(o)), folder_lock_(std::move(folder_lock)) {
    std::error_code ec;
    std::filesystem::create_directories(opt_.folder, ec);
    for (const auto& entry : std::filesystem::directory_iterator(opt_.folder, ec)) {
        unsigned n = 0;
        char tail = 0;
        const std::string name = entry.path().filename().string();
        if (std::sscanf(name.c_str(), "pager-%u.bi%c", &n, &tail) == 2 && tail == 'n' && n >= next_number_)
            next_number_ = n + 1;
    }
    since_ = clk_.now_ns();
}

sim_bench::~sim_bench() {
    if (pager_) take_out();
}

std::string sim_bench::file_of(unsigned number) const {
    char name[32];
    std::snprintf(name, sizeof name, "pager-%03u.bin", number);
    return (std::filesystem::path(opt_.folder) / name).string();
}

void sim_bench::save() {
    if (saved_) return;
    saved_ = static_cast<bool>(save_sim_stores(pager_file_, *pager_));
    // Tried again at the next chance; named once, and only while the latest try failed.
    const auto listed = std::find(unsaved_.begin(), unsaved_.end(), pager_file_);
    if (saved_ && listed != unsaved_.end()) unsaved_.erase(listed);
    if (!saved_ && listed == unsaved_.end()) unsaved_.push_back(pager_file_);
}

void sim_bench::take_out() {
    save();
    for (const auto& v : pager_->violations) violations_.push_back(pager_file_ + ": " + v);
    pager_.reset();
}

void sim_bench::update() {
    const std::uint64_t now = clk_.now_ns();
    if (pager_) {
        if (finished_ && now - since_ >= opt_.idle_ns) {
            take_out();
            since_ = now;
        }
        return;
    }
    if (now - since_ < opt_.absent_ns) return;
    if (offered_ == opt_.pagers) {
        // When the next pager would go in there is none left.
        out_of_pagers_ = true;
        return;
    }
    ++offered_;
    auto faults = opt_.by_pager.find(offered_);
    pager_ = std::make_unique<sim_pager>(clk_, faults == opt_.by_pager.end() ? opt_.every : faults->second);
    pager_file_ = file_of(next_number_++);
    // The pager's lines take the levels the port drives as it goes in, but its decoder counts as
    // held in reset from power-up until the port next writes (a pager is never written to before
    // its supply has been steady for a while), so going in with p09 high is no short reset.
    pager_->write_control(control_);
    pager_->write_data(data_ & static_cast<std::uint8_t>(~mask_of(line_id::p09)));
    bus_taken_ = finished_ = saved_ = false;
    since_ = now;
    save();  // its name taken on disk at once, should the program end while it is in
}

opened_bench open_sim_bench(clock& c, sim_bench_options o) {
    opened_bench out;
    std::error_code ec;
    std::filesystem::create_directories(o.folder, ec);
    if (ec) {
        out.result = outcome::failure("cannot make the simulated bench's folder " + o.folder + ": " + ec.message());
        return out;
    }
    file_lock_result taken = lock_beside((std::filesystem::path(o.folder) / "bench").string(), std::chrono::milliseconds(0));
    if (taken.in_use) {
        // The holder wrote who it is into the lock file when it took it.
        const std::string holder = taken.text.empty() ? "" : " (" + printable(taken.text) + ")";
        out.result = outcome::failure("the simulated bench " + o.folder + " is in use by another program" + holder +
                                      " (one batch per bench folder)");
    } else if (!taken.result) {
        out.result = outcome::failure("cannot lock the simulated bench " + o.folder + ": " + taken.result.error());
    } else {
        static_cast<void>(taken.lock.rewrite(this_process() + ", since " + utc_now_iso()));  // only a note
        out.bench = std::make_unique<sim_bench>(c, std::move(o), std::move(taken.lock));
    }
    return out;
}

std::uint8_t sim_bench::read_data() {
    update();
    return data_;
}

void sim_bench::write_data(std::uint8_t v) {
    update();
    const std::uint8_t old = data_;
    data_ = v;
    if (!pager_) return;
    const std::uint32_t changes = pager_->changes;
    pager_->write_data(v);
    since_ = clk_.now_ns();
    if (pager_->changes != changes) saved_ = false;
    // A transfer is the lines driven with the bus taken (reset low), then the bus released; what
    // it changed is on disk from then on.
    if (!(v & mask_of(line_id::reset))) bus_taken_ = true;
    if (bus_taken_ && !(old & mask_of(line_id::reset)) && (v & mask_of(line_id::reset))) {
        finished_ = true;
        save();
    }
}

std::uint8_t sim_bench::read_status() {
    update();
    if (pager_) return pager_->read_status();
    // An empty interface: no supply, the bus pulled up, nothing on the decoder line.
    return (data_ & mask_of(line_id::sda)) ? mask_of(line_id::sda_in) : 0;
}

std::uint8_t sim_bench::read_control() {
    update();
    return control_;
}

void sim_bench::write_control(std::uint8_t v) {
    update();
    control_ = v;
    if (pager_) pager_->write_control(v);
}

}  // namespace pgm
