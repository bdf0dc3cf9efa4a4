// Entries name the addresses as the pager holds them, with their type and activation from the
// configuration's msgtype and pnenable. A write is claimed before it starts and settled into the
// same entry after, so a crash in between leaves an open claim that the guard counts as used.
#include "commands/transfer_log.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "model/config_file_layout.h"
#include "text/printable.h"
#include "os/station.h"

namespace pgm {

// Turns transfers into record entries and decides whether an address may be written again. A write
// passes through find_address_reuse and claim_write before it starts, and record_transfer
// afterwards settles its result into the claimed entry. The record_context carries the state
// between these steps: the open claim, the holder that refused one, and what could not be stored
// or started. The remaining functions word those findings for the operator. Without a store the
// reuse check finds nothing, and the other steps answer with `opened`.
std::string number_of(const Structaddr& a) { return std::string(a.pn.data(), std::find(a.pn.begin(), a.pn.begin() + 7, '\0')); }

std::string address_list(const PagerConfig& cfg) {
    std::string s;
    for (const auto& a : cfg.address) s += (s.empty() ? "" : ", ") + number_of(a);
    return s;
}

transfer_entry make_entry(const programmer& p, const record_context& c, const transfer_report& r) {
    transfer_entry e;
    e.time_utc = utc_now_iso();
    e.program = std::string(p.prof.program);
    e.model = std::string(p.prof.model);
    e.version = std::string(p.prof.version);
    e.port = c.port;
    e.login = c.login;
    e.station = c.station;
    e.batch_id = c.batch_id;
    e.operation = r.operation;
    e.file = c.file;
    // A supply failure gets no hash. Otherwise `wrote` chooses between the stores sent and the
    // stores read, so the hash covers the image of this transfer's own direction.
    if (r.result != transfer_result::supply) {
        // The 370 bytes as a configuration file would hold them.
        const auto bytes = r.wrote ? config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)
                                   : config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3);
        e.sha256 = sha256_hex(bytes);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const Structaddr& a = p.cfg.address[i];
        // Only the value 1 counts as public or as active; any other value is recorded as private
        // or inactive.
        e.addresses[i] = {number_of(a), a.msgtype == 1 ? address_type::public_address : address_type::private_address,
                          a.pnenable == 1 ? address_activation::active : address_activation::inactive};
    }
    e.result = r.result;
    // Whole milliseconds, rounded down: 1,999,999 ns is recorded as 1.
    e.duration_ms = static_cast<std::int64_t>(r.duration_ns / 1'000'000);
    e.differences = r.differences;
    e.timing = r.timing;
    e.list_row = c.list_row;
    e.list_columns = c.list_columns;
    // The results that carry their cause in themselves; a fail names its own.
    e.cause = r.result == transfer_result::supply        ? failure_cause::no_supply
              : r.result == transfer_result::interrupted ? failure_cause::stopped
              : r.result == transfer_result::fail        ? r.cause
                                                         : failure_cause::none;
    return e;
}

outcome claim_write(record_context& c, const programmer& p, record_operation operation, claim_terms terms) {
    // Cleared first, so that after a failure a filled c.taken can only come from this claim and
    // not from an earlier refusal.
    c.taken.reset();
    if (c.store == nullptr) return c.opened;
    // The unknown result is what marks the entry as an open claim for find_address_reuse until
    // record_transfer settles it.
    transfer_entry e = make_entry(p, c, {operation, transfer_result::unknown, 0, 0, true});
    if (outcome o = c.store->claim_addresses(e, terms, c.taken); !o) return o;
    // Set only once the claim is stored; a nonzero value makes record_transfer settle this entry
    // instead of appending a second one.
    c.claim = e.id;
    return {};
}

outcome record_transfer(record_context& c, transfer_entry e) {
    // Without a store, `opened` fails when a record was asked for and succeeds when none was.
    outcome stored;
    if (c.store == nullptr) {
        stored = c.opened;
    } else if (c.claim != 0) {
        // The claim is cleared even if settling fails, so the next transfer cannot overwrite this
        // entry. The id stays in `e` and goes with it into `unrecorded`.
        e.id = std::exchange(c.claim, 0);
        stored = c.store->settle(e);
    } else {
        stored = c.store->append(e);
    }
    if (!stored) {
        // Each error text is kept once, while each entry that failed is kept, so ten transfers
        // failing for the same reason give one problem and ten entries.
        if (std::find(c.problems.begin(), c.problems.end(), stored.error()) == c.problems.end())
            c.problems.push_back(stored.error());
        c.unrecorded.push_back(std::move(e));
    }
    return stored;
}

// Both listeners hold `p` and `c` by reference, so the context must outlive every transfer made
// while they are installed.
void record_every_transfer(programmer& p, record_context& c) {
    // What fails is kept in c.unrecorded and c.not_started for the end of the run.
    p.on_transfer = [&p, &c](const transfer_report& r) { static_cast<void>(record_transfer(c, make_entry(p, c, r))); };
    p.before_write = [&p, &c](record_operation operation) {
        const std::string what = std::string(record_text(operation)) + " (" + address_list(p.cfg) + ") was not started: ";
        const auto reuse = find_address_reuse(c, p.cfg, {.used_allowed = true});
        // An unreadable record stops the write just as a held address does, since neither shows
        // that the address is free.
        if (!reuse || *reuse) {
            c.not_started.push_back(what + (reuse ? describe(**reuse) : reuse.error()));
            return false;
        }
        // F1 warns of a used address elsewhere; on a shared record only an open claim refuses.
        if (const outcome claimed = claim_write(c, p, operation, {.over_used = true}); !claimed) {
            // c.taken separates the two refusals: filled, another entry holds the address and is
            // described; empty, the claim itself failed and its error is given.
            c.not_started.push_back(what + (c.taken ? describe(reuse_of(c, *c.taken)) : claimed.error()));
            return false;
        }
        return true;
    };
}

std::string unrecorded_report(const record_context& c) {
    std::string out;
    if (!c.unrecorded.empty()) {
        for (const auto& m : c.problems) out += printable(m) + "\n";
        out += std::to_string(c.unrecorded.size()) + (c.unrecorded.size() == 1 ? " transfer was" : " transfers were") +
               " not recorded; here as JSON, one a line:\n";
        for (const auto& e : c.unrecorded) out += entry_json(e) + "\n";
    }
    for (const auto& m : c.not_started) out += printable(m) + "\n";
    return out;
}

// Goes through all four addresses before settling for a weaker reason; only `used` returns at
// once. If address 1 is held by an earlier run of this batch and address 3 by an open claim, the
// claim on address 3 is returned; a `used` hold on address 4 would displace both.
result<std::optional<address_reuse>> find_address_reuse(record_context& c, const PagerConfig& cfg, reuse_rules rules) {
    if (c.store == nullptr) return std::optional<address_reuse>();
    std::optional<address_reuse> unknown, own;
    for (std::size_t i = 0; i < 4; ++i) {
        const Structaddr& a = cfg.address[i];
        // Address 1 is always the pager's own; the others only when private and listened to.
        if (i != 0 && !(a.msgtype == 0 && a.pnenable == 1)) continue;
        const std::string number = number_of(a);
        const result<std::vector<transfer_entry>> found = c.store->find(number);
        if (!found) return found.status();
        for (auto it = found->rbegin(); it != found->rend(); ++it) {
            const transfer_entry& e = *it;
            // The test for an empty batch_id matters: without it, two writes made outside any
            // batch would compare equal and be taken for the same run.
            if (!e.holds(number) || (!c.batch_id.empty() && e.batch_id == c.batch_id)) continue;
            const bool ours = !c.batch_id.empty() && e.operation == record_operation::batch && e.file == c.file;
            // Stands before the test for unknown results, so a clone run also passes over open
            // claims of its own batch file.
            if (ours && rules.repeats) continue;
            if (e.result == transfer_result::unknown) {
                // The first open claim found is kept and later ones do not replace it; `own` below
                // works the same way.
                if (!unknown) unknown = address_reuse{address_hold::unknown_claim, number, e};
            } else if (e.verified_write() && ours) {
                if (!own) own = address_reuse{address_hold::own_earlier, number, e};
            } else if (e.verified_write() && !rules.used_allowed) {
                return std::optional(address_reuse{address_hold::used, number, e});
            }
        }
    }
    return unknown ? unknown : own;
}

namespace {
// "2026-12-24T07:05:12.345Z, batch, file b.cfg, batch 20261224T070512.345Z-77 (record entry 3)"
std::string entry_words(const transfer_entry& e) {
    std::string s = e.time_utc + ", " + std::string(record_text(e.operation));
    s += e.file.empty() ? ", no file" : ", file " + e.file;
    s += e.batch_id.empty() ? ", no batch" : ", batch " + e.batch_id;
    return s + " (record entry " + std::to_string(e.id) + ")";
}

// "bench-2 (anna)"
std::string station_words(const transfer_entry& e) {
    return (e.station.empty() ? std::string("?") : e.station) + " (" + e.login + ")";
}
}  // namespace

address_reuse reuse_of(const record_context& c, const address_taken& t) {
    const transfer_entry& e = t.holder;
    // Outside a batch c.batch_id is empty, so a refusal can never be named own_earlier there.
    const bool ours = !c.batch_id.empty() && e.operation == record_operation::batch && e.file == c.file;
    const address_hold hold = e.result == transfer_result::unknown ? address_hold::unknown_claim
                              : ours                               ? address_hold::own_earlier
                                                                   : address_hold::used;
    return {hold, t.number, e};
}

std::string describe(const address_reuse& r) {
    switch (r.hold) {
    case address_hold::unknown_claim:
        return "address " + r.number + " is claimed by a write whose end was never recorded: " + entry_words(r.earlier) +
               "; its pager may hold it: check that pager with --verify, then --log-release " + r.number + " frees it";
    case address_hold::own_earlier:
        return "address " + r.number + " was already written by an earlier run of this batch to a pager that verified: " +
               entry_words(r.earlier);
    // Leaves the switch for the wording below, which also gives the function a return on every
    // path.
    case address_hold::used: break;
    }
    return "address " + r.number + " was already written to a pager that verified: " + entry_words(r.earlier);
}

// The two verified holds are answered first, so everything after them concerns an open claim. This
// batch file's own claim is tested before the shared record: its pager may be on this bench, so
// the operator is told to check it rather than that another station has it.
std::string skipped_line(const record_context& c, const address_reuse& r) {
    const transfer_entry& e = r.earlier;
    const bool ours = e.operation == record_operation::batch && e.file == c.file;
    if (r.hold == address_hold::own_earlier)
        return r.number + ": the pager of an earlier run holds it (verified, record entry " + std::to_string(e.id) +
               "); skipped";
    // Only a shared record lets a batch step past another write's pager.
    if (r.hold == address_hold::used)
        return r.number + ": taken by a pager that verified at station " + station_words(e) + " (" + entry_words(e) +
               "); skipped";
    if (ours) return r.number + ": the pager of the interrupted run may hold it; check it with --verify";
    // Another station's write under way, most likely, on a shared record.
    if (c.store != nullptr && c.store->decides_claims())
        return r.number + ": claimed by station " + station_words(e) + " (" + entry_words(e) + "); skipped";
    return r.number + ": the pager of an unfinished write may hold it (" + entry_words(e) + "); check it with --verify";
}

std::string recorded_file_name(const std::string& file) {
    std::error_code ec;
    // `absolute` depends on the current directory, and normalising works on the text alone: from
    // /work, "jobs/../a.cfg" becomes "/work/a.cfg". Symbolic links are not resolved, so one file
    // reached by two paths has two names. On an error the name is kept as given.
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    return ec ? file : full.lexically_normal().string();
}

}  // namespace pgm
