// The record is read for the jobs and written by every transfer; every column that comes from the
// file is escaped, as any outside text.
#include "jobs/record_jobs.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "model/outcome.h"
#include "text/printable.h"
#include "os/files.h"
#include "os/local_time.h"
#include "os/station.h"

namespace pgm {

namespace {

// The number as it is stored: seven digits, leading zeros added.
std::optional<std::string> address_digits(const std::string& s) {
    // An empty text, an eighth character or a sign, space or letter gives nothing, so callers must
    // test the result before they use it.
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // "4000" has four digits, so three zeros go in front and it becomes "0004000". The jobs
    // compare addresses as text, so an unpadded number would not match.
    return std::string(7 - s.size(), '0') + s;
}

// Shared by the search and the release, so that both answer a bad address with the same text and
// the usage code 2.
int not_an_address(const char* option, const std::string& address) {
    std::fprintf(stderr, "%s takes an address of up to seven digits, not %s\n", option, printable(address).c_str());
    return 2;
}

// One open claim a line, under a header: when, which program and write, the batch, the station
// that made it (a shared record has many), its four addresses and the file. Every column comes
// from the record: escaped, as any outside text.
void print_claims(const std::vector<transfer_entry>& claims) {
    // The column widths here repeat those of the row format below; change both together or the
    // table no longer lines up.
    std::printf("%-5s %-24s %-8s %-10s %-27s %-20s %-31s %s\n", "id", "time (UTC)", "program", "operation", "batch",
                "station (login)", "addresses", "file");
    for (const auto& e : claims) {
        std::string numbers;
        for (const auto& a : e.addresses) numbers += (numbers.empty() ? "" : ",") + a.number;
        const std::string who = (e.station.empty() ? "-" : e.station) + " (" + e.login + ")";
        std::printf("%-5lld %-24s %-8s %-10s %-27s %-20s %-31s %s\n", static_cast<long long>(e.id),
                    printable(e.time_utc).c_str(), printable(e.program).c_str(),
                    std::string(record_text(e.operation)).c_str(),
                    e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), printable(who).c_str(),
                    printable(numbers).c_str(), e.file.empty() ? "-" : printable(e.file).c_str());
    }
}

// The filter with its times as record times; a usage error's text when a time is none.
struct time_window {
    // A bound left empty switches its own test off in takes(), so an empty window takes every
    // entry.
    std::string since, until;  // record times; empty: no limit
    std::string batch_id;
    // The window is half open: an entry exactly at `since` is in, one exactly at `until` is out.
    // Times are compared as text, which gives time order only while both sides are in the same
    // record form.
    bool takes(const transfer_entry& e) const {
        return (since.empty() || e.time_utc >= since) && (until.empty() || e.time_utc < until) &&
               (batch_id.empty() || e.batch_id == batch_id);
    }
};
// Stops at the first option that is no time and returns its message, with the operator's text
// already escaped; callers can print it as it is.
result<time_window> window_of(const record_filter& f) {
    time_window w;
    w.batch_id = f.batch_id;
    // Both options run through one body. The tuple carries pointers into `f` and `w`, so a
    // converted time lands directly in the window, and the flag tells record_time_of which end is
    // being converted.
    for (auto [text, end, into, option] : {std::tuple{&f.since, false, &w.since, "--since"},
                                           std::tuple{&f.until, true, &w.until, "--until"}}) {
        if (text->empty()) continue;
        auto t = record_time_of(*text, end);
        if (!t)
            return outcome::failure(std::string(option) + " takes a date (2026-12-25), a date and time (2026-12-25 "
                                    "21:04), today or yesterday, in local time; not " + printable(*text));
        *into = *t;
    }
    return w;
}

// The entries of `all` the window takes, in their order.
std::vector<transfer_entry> taken(std::vector<transfer_entry> all, const time_window& w) {
    // Filters the caller's moved-in vector in place. erase_if keeps the order of what remains,
    // which the summary needs for its first and last times.
    std::erase_if(all, [&](const transfer_entry& e) { return !w.takes(e); });
    return all;
}

// The record a job reads, or why there is none to read.
result<std::unique_ptr<transfer_record>> open_for_reading(const record_options& o) {
    // The context is needed only for its failure: it dies here, and the store lives on through the
    // returned owner. With --no-log, open_record gives no store and no failure, so that message
    // has to be chosen here.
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
    // Only a reading job needs the file to be there already; a transfer passes this test because
    // opening may create it.
    if (use == record_use::reads_only && !path_exists(path))
        return "no record at " + path + " (it is made by the first transfer; --log names another file)";
    // Applies to an explicit path alone. For "logs/a.db" the folder "logs" must exist; a bare
    // "a.db" has an empty parent, meaning the current folder, and is let through.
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

// What a listing job has read: the entries of its window, oldest first; or, its message printed,
// the exit code (2 for a filter or a record that cannot be had, 1 for a read that failed).
struct listing {
    std::vector<transfer_entry> entries;
    time_window window;
    int failed = 0;
};

// The common front half of the listing jobs. `read` gets the open record and returns its entries
// or a failure; the caller must look at `failed` first, since the entries stay empty when it is
// not 0.
template <class Read>
listing read_listing(const record_options& o, const record_filter& f, Read read) {
    listing l;
    // The filter is converted before the record is opened, so a mistyped date is reported without
    // touching the store.
    const auto window = window_of(f);
    if (!window) {
        std::fprintf(stderr, "%s\n", window.error().c_str());
        l.failed = 2;
        return l;
    }
    l.window = *window;
    auto store = open_for_reading(o);
    if (!store) {
        l.failed = cannot_read(store.status());
        return l;
    }
    auto got = read(**store);
    if (!got) {
        std::fprintf(stderr, "%s\n", printable(got.error()).c_str());
        // The record was opened but could not be read, hence 1 and not the setup code 2.
        l.failed = 1;
        return l;
    }
    // The window is applied here, after the read, so the store's own queries need not know of it.
    l.entries = taken(std::move(*got), l.window);
    return l;
}

}  // namespace

// The returned pointer owns the store, while ctx.store only points at it: the caller must keep the
// owner alive as long as the context is used. A null return is a failure only when ctx.opened says
// so.
std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx, record_use use) {
    // Both fields are reset before the first return, so a reused context can't show an earlier
    // run's store or failure.
    ctx.store = nullptr;
    ctx.opened = {};
    if (o.off) return nullptr;
    const std::string path = o.path.empty() ? default_log_path() : o.path;
    // Asked of the option's text and not of the resolved path. A server record skips the file
    // checks below, which make sense only for a path on disk.
    const bool server = is_server_record(o.path);
    if (!server && !path.empty()) {
        // Must come before the opening, which could otherwise create the record that a dry run is
        // meant to leave absent.
        if (use == record_use::looks_if_there && !path_exists(path)) return nullptr;
        if (auto why = refused_place(o, path, use)) {
            ctx.opened = outcome::failure(*why);
            return nullptr;
        }
    }
    auto store = server ? open_server_record(o.path) : open_sqlite_record(path);
    if (!store) {
        ctx.opened = store.status();
        return nullptr;
    }
    // Taken before the owner is moved out; moving a unique_ptr does not move the object, so the
    // address stays good.
    ctx.store = store->get();
    return std::move(*store);
}

int log_export_mode(const record_options& o, const std::string& format, const record_filter& f) {
    if (format != "csv" && format != "json") {
        std::fprintf(stderr, "--log-export takes csv or json, not %s\n", printable(format).c_str());
        return 2;
    }
    const listing l = read_listing(o, f, [](transfer_record& r) { return r.all(); });
    if (l.failed != 0) return l.failed;
    const std::string text = format == "csv" ? entries_csv(l.entries) : entries_json(l.entries);
    // Written by length and not as a format string, because entries may contain percent signs.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int log_find_mode(const record_options& o, const std::string& address, const record_filter& f) {
    auto number = address_digits(address);
    if (!number) return not_an_address("--log-find", address);
    // Searches with the padded number, the form in which the addresses are stored.
    const listing l = read_listing(o, f, [&number](transfer_record& r) { return r.find(*number); });
    if (l.failed != 0) return l.failed;
    std::size_t writes = 0;
    for (const auto& e : l.entries) {
        // Reads and checks are passed over, as they put no address into a pager.
        if (e.operation == record_operation::f2 || e.operation == record_operation::read_file ||
            e.operation == record_operation::verify)
            continue;
        // The header is printed with the first row, so a search without hits prints only the
        // closing sentence.
        if (writes++ == 0) std::printf("%-5s %-26s %-8s %-10s %-11s %-27s %-4s %s\n", "id", "time", "program", "operation", "result", "batch", "slot", "file");
        int slot = 0;
        // Keeps the first match, counted from 1: an address in the second and fourth places gives
        // 2, because slot is no longer 0 when the fourth is reached. Without a match it stays 0.
        for (int i = 0; i < 4; ++i)
            if (e.addresses[static_cast<std::size_t>(i)].number == *number) slot = slot == 0 ? i + 1 : slot;
        // Every column comes from the file: escaped, as any outside text.
        std::printf("%-5lld %-26s %-8s %-10s %-11s %-27s %-4d %s\n", static_cast<long long>(e.id),
                    printable(local_time_text(e.time_utc)).c_str(), printable(e.program).c_str(), std::string(record_text(e.operation)).c_str(),
                    std::string(record_text(e.result)).c_str(), e.batch_id.empty() ? "-" : printable(e.batch_id).c_str(), slot,
                    e.file.empty() ? "-" : printable(e.file).c_str());
    }
    if (writes == 0) std::printf("no transfer wrote %s\n", number->c_str());
    return 0;
}

namespace {

// Names the operations that count as writes, so a new kind of write must be added here before the
// summary includes it.
bool is_write(const transfer_entry& e) {
    return e.operation == record_operation::f1 || e.operation == record_operation::write_file ||
           e.operation == record_operation::batch;
}

// "2004000-2004011, 2004100": the numbers, sorted, consecutive ones joined.
std::string ranges_of(const std::set<std::string>& numbers) {
    // The set sorts as text, which equals number order only for numbers of equal width, as the
    // seven-digit form gives. From 2004000, 2004001 and 2004100 the result is "2004000-2004001,
    // 2004100".
    std::string out;
    auto add = [&](const std::string& from, const std::string& to) {
        out += (out.empty() ? "" : ", ") + from + (from == to ? "" : "-" + to);
    };
    std::string from, last;
    for (const std::string& n : numbers) {
        // The test for an empty `last` covers the first number and must stand first, since stoul
        // throws on an empty string.
        if (!last.empty() && std::stoul(n) == std::stoul(last) + 1) {
            last = n;
            continue;
        }
        if (!last.empty()) add(from, last);
        from = last = n;
    }
    // The loop closes a run only when a later number breaks it, so the final run is added here.
    if (!last.empty()) add(from, last);
    return out.empty() ? "none" : out;
}

struct operator_day {
    // `open` counts the writes whose result is still unknown.
    unsigned ok = 0, failed = 0, interrupted = 0, open = 0;
    std::set<std::string> numbers;                 // the private addresses verified pagers got
    std::map<std::string, unsigned> batches;       // batch id -> its writes
    std::string first, last;                       // record times
};

}  // namespace

int log_summary_mode(const record_options& o, const record_filter& f) {
    const listing l = read_listing(o, f, [](transfer_record& r) { return r.all(); });
    if (l.failed != 0) return l.failed;
    const time_window* window = &l.window;
    // The map's key order also sets the output order: by program, then by login.
    std::map<std::pair<std::string, std::string>, operator_day> days;  // (program, login)
    for (const transfer_entry& e : l.entries) {
        if (!is_write(e)) continue;
        operator_day& d = days[{e.program, e.login}];
        // A released claim adds to none of the four totals, but its batch and its times still
        // count below. Results not named here count as failed.
        switch (e.result) {
        case transfer_result::ok: ++d.ok; break;
        case transfer_result::interrupted: ++d.interrupted; break;
        case transfer_result::unknown: ++d.open; break;
        case transfer_result::released: break;
        default: ++d.failed; break;
        }
        // Only a verified write shows that the pager got its addresses. The set drops repeats, so
        // an address written twice is listed once.
        if (e.verified_write())
            for (std::size_t i = 0; i < 4; ++i)
                if (e.holds_private(e.addresses[i].number)) d.numbers.insert(e.addresses[i].number);
        if (!e.batch_id.empty()) ++d.batches[e.batch_id];
        // Relies on the entries coming oldest first: the first one seen sets the start and each
        // later one moves the end.
        if (d.first.empty()) d.first = e.time_utc;
        d.last = e.time_utc;
    }
    std::string span = window->since.empty() ? "the first entry" : local_time_text(window->since);
    span += " to " + (window->until.empty() ? std::string("now") : local_time_text(window->until));
    // The temporary string behind c_str() lives until the whole call ends, so it can be passed on
    // directly.
    std::printf("writes from %s%s\n", span.c_str(),
                window->batch_id.empty() ? "" : (", batch " + printable(window->batch_id)).c_str());
    if (days.empty()) std::printf("no writes\n");
    for (const auto& [who, d] : days) {
        std::printf("%s, operator %s: %u ok, %u failed, %u interrupted%s\n", printable(who.first).c_str(),
                    printable(who.second).c_str(), d.ok, d.failed, d.interrupted,
                    d.open == 0 ? "" : (", " + std::to_string(d.open) + " open claims (--log-claims)").c_str());
        std::printf("  from %s to %s\n", printable(local_time_text(d.first)).c_str(),
                    printable(local_time_text(d.last)).c_str());
        std::printf("  private addresses written: %s\n", printable(ranges_of(d.numbers)).c_str());
        std::string batches;
        for (const auto& [id, n] : d.batches)
            batches += (batches.empty() ? "" : ", ") + id + " (" + std::to_string(n) + (n == 1 ? " pager)" : " pagers)");
        std::printf("  batches: %zu%s%s\n", d.batches.size(), batches.empty() ? "" : ": ", printable(batches).c_str());
    }
    return 0;
}

int log_claims_mode(const record_options& o) {
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    // Claims are read without a time window, so an old one cannot be hidden by a filter.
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
    // Opened as for reading so that a missing record is reported instead of created; release()
    // still changes the one that is there.
    auto store = open_for_reading(o);
    if (!store) return cannot_read(store.status());
    const auto freed = store ? (*store)->release(*number, login_name(), utc_now_iso())
                             : result<std::vector<transfer_entry>>(store.status());
    if (!freed) {
        std::fprintf(stderr, "%s\n", printable(freed.error()).c_str());
        return 1;
    }
    // Nothing to release gives 1, so a script can tell it from a claim that was freed.
    if (freed->empty()) {
        std::fprintf(stderr, "no open claim holds %s\n", number->c_str());
        return 1;
    }
    std::printf("released %zu %s on %s:\n", freed->size(), freed->size() == 1 ? "claim" : "claims", number->c_str());
    print_claims(*freed);
    return 0;
}

}  // namespace pgm
