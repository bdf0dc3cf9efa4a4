// The record is read for the jobs and written by every transfer; every column that comes from the
// file is escaped, as any outside text.
#include "jobs/record_jobs.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "model/outcome.h"
#include "text/printable.h"
#include "os/station.h"

namespace pgm {

namespace {

// The number as it is stored: seven digits, leading zeros added.
std::optional<std::string> address_digits(const std::string& s) {
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::string(7 - s.size(), '0') + s;
}

// The record a job reads, or why there is none to read.
struct [[nodiscard]] record_to_read {
    std::unique_ptr<transfer_record> store;
    outcome result;
};

record_to_read open_for_reading(const record_options& o) {
    record_context ctx;
    auto store = open_record(o, ctx);
    if (!store)
        return {nullptr, outcome::failure(o.off ? "--no-log: there is no record to read" : ctx.open_error->message)};
    return {std::move(store), {}};
}

}  // namespace

std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx) {
    ctx.store = nullptr;
    ctx.open_error.reset();
    if (o.off) return nullptr;
    record_error error;
    auto store = open_sqlite_record(o.path.empty() ? default_log_path() : o.path, error);
    if (!store)
        ctx.open_error = error;
    else
        ctx.store = store.get();
    return store;
}

int log_export_mode(const record_options& o, const std::string& format) {
    if (format != "csv" && format != "json") {
        std::fprintf(stderr, "--log-export takes csv or json, not %s\n", printable(format).c_str());
        return 2;
    }
    auto [store, opened] = open_for_reading(o);
    std::string problem = opened.error();
    std::vector<transfer_entry> all;
    if (store) {
        if (auto e = store->all(all)) problem = e->message;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", printable(problem).c_str());
        return 1;
    }
    const std::string text = format == "csv" ? entries_csv(all) : entries_json(all);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int log_find_mode(const record_options& o, const std::string& address) {
    auto number = address_digits(address);
    if (!number) {
        std::fprintf(stderr, "--log-find takes an address of up to seven digits, not %s\n", printable(address).c_str());
        return 2;
    }
    auto [store, opened] = open_for_reading(o);
    std::string problem = opened.error();
    std::vector<transfer_entry> found;
    if (store) {
        if (auto e = store->find(*number, found)) problem = e->message;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", printable(problem).c_str());
        return 1;
    }
    std::size_t writes = 0;
    for (const auto& e : found) {
        if (e.operation == "F2" || e.operation == "read-file" || e.operation == "verify") continue;
        if (writes++ == 0) std::printf("%-5s %-24s %-8s %-10s %-11s %-27s %-4s %s\n", "id", "time (UTC)", "program", "operation", "result", "batch", "slot", "file");
        int slot = 0;
        for (int i = 0; i < 4; ++i)
            if (e.addresses[static_cast<std::size_t>(i)].number == *number) slot = slot == 0 ? i + 1 : slot;
        // Every column comes from the file: escaped, as any outside text.
        std::printf("%-5lld %-24s %-8s %-10s %-11s %-27s %-4d %s\n", static_cast<long long>(e.id),
                    printable(e.time_utc).c_str(), printable(e.program).c_str(), printable(e.operation).c_str(),
                    printable(e.result).c_str(), e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), slot,
                    e.file.empty() ? "-" : printable(e.file).c_str());
    }
    if (writes == 0) std::printf("no transfer wrote %s\n", number->c_str());
    return 0;
}

}  // namespace pgm
