// The record is read for the jobs and written by every transfer; every column that comes from the
// file is escaped, as any outside text.
#include "jobs/record_jobs.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "model/outcome.h"
#include "text/printable.h"
#include "os/files.h"
#include "os/station.h"

namespace pgm {

namespace {

// The number as it is stored: seven digits, leading zeros added.
std::optional<std::string> address_digits(const std::string& s) {
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::string(7 - s.size(), '0') + s;
}

int not_an_address(const char* option, const std::string& address) {
    std::fprintf(stderr, "%s takes an address of up to seven digits, not %s\n", option, printable(address).c_str());
    return 2;
}

// One open claim a line, under a header: when, which program and write, the file, the batch and
// its four addresses. Every column comes from the file: escaped, as any outside text.
void print_claims(const std::vector<transfer_entry>& claims) {
    std::printf("%-5s %-24s %-8s %-10s %-27s %-31s %s\n", "id", "time (UTC)", "program", "operation", "batch",
                "addresses", "file");
    for (const auto& e : claims) {
        std::string numbers;
        for (const auto& a : e.addresses) numbers += (numbers.empty() ? "" : ",") + a.number;
        std::printf("%-5lld %-24s %-8s %-10s %-27s %-31s %s\n", static_cast<long long>(e.id),
                    printable(e.time_utc).c_str(), printable(e.program).c_str(),
                    std::string(record_text(e.operation)).c_str(),
                    e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), printable(numbers).c_str(),
                    e.file.empty() ? "-" : printable(e.file).c_str());
    }
}

// The record a job reads, or why there is none to read.
result<std::unique_ptr<transfer_record>> open_for_reading(const record_options& o) {
    record_context ctx;
    auto store = open_record(o, ctx, record_use::reads_only);
    if (!store) return outcome::failure(o.off ? "--no-log: there is no record to read" : ctx.opened.error());
    return store;
}

// A record that cannot be read is an error of the run's setup, as a port that cannot be opened.
constexpr int no_record_code = 2;

// Why the record cannot be at `path` for this use, or nothing.
std::optional<std::string> refused_place(const record_options& o, const std::string& path, record_use use) {
    // SQLite keeps these in memory or reads them as URIs: an entry there would be lost.
    if (path == ":memory:" || path.starts_with("file:"))
        return "--log " + path + " keeps no record in a file: name the file itself (--no-log keeps none)";
    if (use == record_use::reads_only && !path_exists(path))
        return "no record at " + path + " (it is made by the first transfer; --log names another file)";
    if (!o.path.empty() && use == record_use::transfers) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (!folder.empty() && !path_exists(folder))
            return path + ": no folder " + folder + "; --log keeps the record only in a folder that exists";
    }
    return std::nullopt;
}

int cannot_read(const outcome& why) {
    std::fprintf(stderr, "%s\n", printable(why.error()).c_str());
    return no_record_code;
}

}  // namespace

std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx, record_use use) {
    ctx.store = nullptr;
    ctx.opened = {};
    if (o.off) return nullptr;
    const std::string path = o.path.empty() ? default_log_path() : o.path;
    if (!path.empty())
        if (auto why = refused_place(o, path, use)) {
            ctx.opened = outcome::failure(*why);
            return nullptr;
        }
    auto store = open_sqlite_record(path);
    if (!store) {
        ctx.opened = store.status();
        return nullptr;
    }
    ctx.store = store->get();
    return std::move(*store);
}

int log_export_mode(const record_options& o, const std::string& format) {
    if (format != "csv" && format != "json") {
        std::fprintf(stderr, "--log-export takes csv or json, not %s\n", printable(format).c_str());
        return 2;
    }
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    const auto all = store ? (*store)->all() : result<std::vector<transfer_entry>>(store.status());
    if (!all) {
        std::fprintf(stderr, "%s\n", printable(all.error()).c_str());
        return 1;
    }
    const std::string text = format == "csv" ? entries_csv(*all) : entries_json(*all);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int log_find_mode(const record_options& o, const std::string& address) {
    auto number = address_digits(address);
    if (!number) return not_an_address("--log-find", address);
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    const auto found = store ? (*store)->find(*number) : result<std::vector<transfer_entry>>(store.status());
    if (!found) {
        std::fprintf(stderr, "%s\n", printable(found.error()).c_str());
        return 1;
    }
    std::size_t writes = 0;
    for (const auto& e : *found) {
        if (e.operation == record_operation::f2 || e.operation == record_operation::read_file ||
            e.operation == record_operation::verify)
            continue;
        if (writes++ == 0) std::printf("%-5s %-24s %-8s %-10s %-11s %-27s %-4s %s\n", "id", "time (UTC)", "program", "operation", "result", "batch", "slot", "file");
        int slot = 0;
        for (int i = 0; i < 4; ++i)
            if (e.addresses[static_cast<std::size_t>(i)].number == *number) slot = slot == 0 ? i + 1 : slot;
        // Every column comes from the file: escaped, as any outside text.
        std::printf("%-5lld %-24s %-8s %-10s %-11s %-27s %-4d %s\n", static_cast<long long>(e.id),
                    printable(e.time_utc).c_str(), printable(e.program).c_str(), std::string(record_text(e.operation)).c_str(),
                    std::string(record_text(e.result)).c_str(), e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), slot,
                    e.file.empty() ? "-" : printable(e.file).c_str());
    }
    if (writes == 0) std::printf("no transfer wrote %s\n", number->c_str());
    return 0;
}

int log_claims_mode(const record_options& o) {
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    const auto open = store ? (*store)->claims() : result<std::vector<transfer_entry>>(store.status());
    if (!open) {
        std::fprintf(stderr, "%s\n", printable(open.error()).c_str());
        return 1;
    }
    if (open->empty()) {
        std::printf("no open claims: every write in the record has its result\n");
        return 0;
    }
    print_claims(*open);
    std::printf("The pager of each may hold its addresses: check it with --verify FILE, then --log-release ADDRESS\n");
    return 0;
}

int log_release_mode(const record_options& o, const std::string& address) {
    auto number = address_digits(address);
    if (!number) return not_an_address("--log-release", address);
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    const auto freed = store ? (*store)->release(*number, login_name(), utc_now_iso())
                             : result<std::vector<transfer_entry>>(store.status());
    if (!freed) {
        std::fprintf(stderr, "%s\n", printable(freed.error()).c_str());
        return 1;
    }
    if (freed->empty()) {
        std::fprintf(stderr, "no open claim holds %s\n", number->c_str());
        return 1;
    }
    std::printf("released %zu %s on %s:\n", freed->size(), freed->size() == 1 ? "claim" : "claims", number->c_str());
    print_claims(*freed);
    return 0;
}

}  // namespace pgm
