// The batch waits on the supply line alone: a pager is in when the supply has been steady for half
// a second, and out when it has been gone for a tenth. Between transfers, and only there, it looks
// whether the operator asked to stop. FILE is read back before every pager and every save, so a
// file put in its place is never overwritten.
#include "commands/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "codec/address.h"
#include "editor/address_steps.h"
#include "bus/at24c01.h"
#include "bus/lines.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "os/files.h"
#include "os/station.h"
#include "profiles/message_text.h"

namespace pgm {

namespace {

constexpr std::uint16_t poll_counts = 11932;  // 10 ms between looks at the supply
constexpr std::uint64_t inserted_ns = 500'000'000;
constexpr std::uint64_t removed_ns = 100'000'000;

// Until the supply has been present (or absent) for `steady_ns` without a break; false when the
// operator stopped first (s.stopped) or the supply will never come (or go) as wanted (s.problem).
bool wait_for_supply(programmer& p, const batch_options& o, batch_summary& s, bool present, std::uint64_t steady_ns) {
    std::uint64_t since = p.clk.now_ns();
    for (;;) {
        if (o.stop != nullptr && o.stop->stop_requested()) {
            s.stopped = true;
            return false;
        }
        const std::uint64_t now = p.clk.now_ns();
        if ((power_detect(p.bus) != 0) != present) {
            since = now;
            if (o.outlook != nullptr)
                if (std::string never = o.outlook->never(present); !never.empty()) {
                    s.problem = std::move(never);
                    return false;
                }
        } else if (now - since >= steady_ns) {
            return true;
        }
        delayusingrtc(p.bus, poll_counts);
    }
}

// FILE.lock's second line: "stepped by a batch: " and the SHA-256 of the FILE that batch saved.
constexpr std::string_view stepped_note = "stepped by a batch: ";
// More than any configuration file: a longer FILE is compared by its first 4096 bytes.
constexpr std::size_t watched_bytes = 4096;

std::string lock_text(const batch_file& f) { return f.holder + "\n" + f.stepped; }

// FILE holds what the batch last read or saved there. When not, another file was put in its
// place, and the batch leaves it as it is.
outcome file_unchanged(const std::string& file, const batch_file& f) {
    const loaded_file now = load_file(file, watched_bytes);
    if (!now)
        return outcome::failure(file + ": " + now.result.error() + " (the batch last found it holding " + f.holds + ")");
    if (now.bytes != f.bytes)
        return outcome::failure(file + " changed under the batch (another file was put in its place?); "
                                "the batch leaves it as it is");
    return {};
}

// The stepped configuration as F3 saves it (the bits the pager's decoder carried over are not
// kept), into FILE in one atomic replace, once FILE is seen to hold what the batch left there.
outcome save_stepped(programmer& p, const std::string& file, batch_file& f) {
    const encode_result code = encode_for_file(p);
    if (code != encode_result::done)
        return outcome::failure("the next addresses (" + address_list(p.cfg) +
                                ") cannot be written: " + encoder_problem(p.prof, code));
    if (const outcome same = file_unchanged(file, f); !same) {
        f.behind = file + " was replaced, so the batch saved nothing more into it";
        return same;
    }
    const auto bytes = config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3);
    if (const outcome saved = save_file_atomic(file, bytes); !saved)
        return outcome::failure(file + ": write file error! (" + saved.error() + ")");
    f.bytes.assign(bytes.begin(), bytes.end());
    f.holds = address_list(p.cfg);
    if (f.lock.held()) {
        // Only FILE.base's check reads it, at the next start; without it that check is as lenient
        // as for a fresh file, so a failure here is no reason to stop.
        f.stepped = std::string(stepped_note) + sha256_hex(f.bytes) + "\n";
        static_cast<void>(f.lock.rewrite(lock_text(f)));
    }
    return {};
}

// "frame0 jump1 jump2 jump3 base1 base2 base3"
std::string base_text(const address_rules_state& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%u %u %u %u %.7s %.7s %.7s\n", r.frame0, r.jump_frame1, r.jump_frame2,
                  r.jump_frame3, r.fix_pub_addr1.data(), r.fix_pub_addr2.data(), r.fix_pub_addr3.data());
    return text;
}

bool parse_base(const std::string& text, address_rules_state& r) {
    unsigned f0 = 0, j1 = 0, j2 = 0, j3 = 0;
    char b1[8] = {}, b2[8] = {}, b3[8] = {};
    if (std::sscanf(text.c_str(), "%u %u %u %u %7[0-9] %7[0-9] %7[0-9]", &f0, &j1, &j2, &j3, b1, b2, b3) != 7) return false;
    if (f0 > 7 || j1 > 7 || j2 > 7 || j3 > 7 || std::strlen(b1) != 7 || std::strlen(b2) != 7 || std::strlen(b3) != 7)
        return false;
    r.frame0 = static_cast<std::uint16_t>(f0);
    r.jump_frame1 = static_cast<std::uint16_t>(j1);
    r.jump_frame2 = static_cast<std::uint16_t>(j2);
    r.jump_frame3 = static_cast<std::uint16_t>(j3);
    std::memcpy(r.fix_pub_addr1.data(), b1, 7);
    std::memcpy(r.fix_pub_addr2.data(), b2, 7);
    std::memcpy(r.fix_pub_addr3.data(), b3, 7);
    r.base_taken = true;
    return true;
}

// Whether the addresses can have come from the base by whole steps: every stepped address inside
// its block, its frame moved as far as address 1's.
bool base_fits(const PagerConfig& c, const address_rules_state& r) {
    auto value = [](const chars<8>& pn) { return asc_to_int(pn.data()); };
    const unsigned shift = (value(c.address[0].pn) % 8 + 8 - r.frame0) % 8;
    const chars<8>* bases[] = {&r.fix_pub_addr1, &r.fix_pub_addr2, &r.fix_pub_addr3};
    const std::uint16_t jumps[] = {r.jump_frame1, r.jump_frame2, r.jump_frame3};
    const int stepped = c.wri_format == 1 ? 3 : 1;
    for (int n = 0; n < stepped; ++n) {
        const std::uint32_t v = value(c.address[n + 1].pn), base = value(*bases[n]);
        if (v > base || base - v > 7 || (v % 8 + 8 - jumps[n]) % 8 != shift) return false;
    }
    return true;
}

}  // namespace

std::string write_format_name(const VariantProfile& prof, std::uint8_t wri_format) {
    for (const auto& f : prof.page2_fields)
        if (f.field == fld::wri_format && wri_format < f.table.size()) return left_trimmed(f.table[wri_format]);
    return std::to_string(wri_format);
}

namespace {
// keep_fixed_base, and with `save` false the same without saving FILE.base.
outcome fixed_base(programmer& p, const std::string& file, bool stepped_before, bool save) {
    if (p.prof.partner_rules || p.cfg.wri_format == 0) return {};
    const std::string side = file + ".base";
    const loaded_file kept = load_file(side, 256);
    if (kept) {
        address_rules_state r = p.rules;
        if (!parse_base(std::string(kept.bytes.begin(), kept.bytes.end()), r))
            return outcome::failure(side + ": not a base of public addresses; remove it if " + file +
                                    " starts a new block, so that its addresses give the base");
        if (!base_fits(p.cfg, r))
            return outcome::failure(side + ": the base (" + base_text(r).substr(0, base_text(r).size() - 1) +
                                    ") does not fit the addresses of " + file + " (" + address_list(p.cfg) +
                                    "); remove it if " + file + " starts a new block");
        p.rules = r;
        return {};
    }
    if (stepped_before)
        return outcome::failure(side + ": " + kept.result.error() + ", but a batch has stepped " + file +
                                " before: a base taken from its addresses now would move the public addresses out "
                                "of their block. Put " + side + " back, or remove " + file +
                                ".lock if " + file + " starts a new block");
    get_init_frame(p);  // as a load in the full screen takes it
    const std::string text = base_text(p.rules);
    if (save && !save_file_atomic(side, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return outcome::failure(side + ": write file error! (the public addresses' base cannot be kept)");
    return {};
}
}  // namespace

outcome keep_fixed_base(programmer& p, const std::string& file, bool stepped_before) {
    return fixed_base(p, file, stepped_before, true);
}

outcome look_at_fixed_base(programmer& p, const std::string& file) { return fixed_base(p, file, false, false); }

result<batch_file> lock_batch_file(const std::string& file, std::string_view program) {
    if (!path_exists(file)) return batch_file{};  // no lock file for a typing error: the load names it
    file_lock_result taken = lock_beside(file, std::chrono::milliseconds(0));
    if (taken.in_use) {
        const std::string who = taken.text.substr(0, taken.text.find('\n'));
        return outcome::failure(file + ": another batch is running on this file (" +
                                (who.empty() ? "it has not named itself yet" : who) + "); one batch at a time");
    }
    if (!taken.result) {
        // A folder that takes no new file: a batch cannot step FILE there (the checks before pager
        // 1 stop one that would), so a clone run goes on unlocked.
        if (!can_create(file)) return batch_file{};
        return outcome::failure(file + ": the batch cannot lock it: " + taken.result.error());
    }
    batch_file f;
    f.lock = std::move(taken.lock);
    // The note of the last batch stays until this one saves: it still describes FILE until then.
    if (const std::size_t at = taken.text.find("\n" + std::string(stepped_note)); at != std::string::npos)
        f.stepped = taken.text.substr(at + 1, taken.text.find('\n', at + 1) - at);
    const loaded_file now = load_file(file, watched_bytes);
    f.stepped_before = now && !f.stepped.empty() &&
                       f.stepped == std::string(stepped_note) + sha256_hex(now.bytes) + "\n";
    f.holder = std::string(program) + ", " + this_process() + ", since " + utc_now_iso();
    if (const outcome noted = f.lock.rewrite(lock_text(f)); !noted)
        return outcome::failure(file + ".lock: " + noted.error());
    return f;
}

namespace {

// How the batch ended and what its pagers came to: "batch done: 3 verified, 1 failed, 1 interrupted".
std::string summary_counts(const batch_summary& s) {
    std::string t = s.stopped ? "batch stopped: " : !s.problem.empty() ? "batch ended early: " : "batch done: ";
    t += std::to_string(s.verified) + " verified, " + std::to_string(s.failed) + " failed";
    if (s.interrupted != 0) t += ", " + std::to_string(s.interrupted) + " interrupted";
    return t;
}

// The summary line, and the batch's exit code. "next address" is what FILE holds; when FILE holds
// something else (its save failed, another file was put in its place), the summary says so.
int finish_batch(const programmer& p, const batch_options& o, batch_reporter& out, batch_summary& s,
                 std::uint64_t start) {
    s.next = address_list(p.cfg);
    s.total_ns = p.clk.now_ns() - start;
    std::string used;
    if (s.used.size() > 12)
        used = s.used.front() + " .. " + s.used.back() + " (" + std::to_string(s.used.size()) + ")";
    else
        for (const auto& u : s.used) used += (used.empty() ? "" : ", ") + u;
    const std::string next = number_of(p.cfg.address[0]) + " (" + s.next + ")";
    const std::string& behind = o.held->behind;
    if (!s.problem.empty()) out.say(s.problem);
    out.result(summary_counts(s) + "; addresses used: " +
               (used.empty() ? "none" : used) +
               (behind.empty() ? "; next address: " + next : "; " + behind + "; next free address: " + next));
    if (s.stopped) return o.count == 0 && s.problem.empty() && behind.empty() ? 0 : 1;
    return s.problem.empty() && behind.empty() ? 0 : 1;
}

// The step a verified pager would take, tried on a copy of `p`, which stays as it is.
struct trial_step {
    bool moves;  // the file's rule moves the addresses on (not a clone run): FILE must be saved
    PagerConfig cfg;
    encode_result code;
};
trial_step try_step(const programmer& p) {
    programmer trial(p.prof, p.con, p.lpt, p.clk);
    trial.st = p.st;
    trial.cfg = p.cfg;
    trial.rules = p.rules;
    trial.rarray3 = p.rarray3;
    step_after_verified_write(trial);
    return {std::memcmp(&trial.cfg.address, &p.cfg.address, sizeof p.cfg.address) != 0, trial.cfg,
            encode_for_pager(trial)};
}

// The configuration a verified pager 1 leaves: whether the step changes the addresses, and a
// failure when its addresses do not encode.
result<bool> first_step(const programmer& p) {
    const trial_step t = try_step(p);
    if (t.code != encode_result::done)
        return outcome::failure("after pager 1 the addresses step to " + address_list(t.cfg) +
                                ", which cannot be written: " + encoder_problem(p.prof, t.code));
    return t.moves;
}

// What the batch will need after pager 1, looked at before it: the first step's addresses encode
// and, when the batch steps, FILE can be replaced. FILE as it is now is what the batch watches.
bool ready_for_first_pager(programmer& p, const batch_options& o, batch_summary& s) {
    batch_file& f = *o.held;
    const loaded_file now = load_file(o.file, watched_bytes);
    if (!now) {
        s.problem = o.file + ": " + now.result.error() + "; the batch stops before pager 1";
        return false;
    }
    f.bytes = now.bytes;
    f.holds = address_list(p.cfg);
    const result<bool> steps = first_step(p);
    if (!steps) {
        s.problem = steps.error() + "; the batch stops before pager 1";
        return false;
    }
    if (*steps)
        if (const outcome replaceable = can_replace(o.file, config_file_size); !replaceable) {
            s.problem = o.file + ": the stepped addresses could not be saved there (" + replaceable.error() +
                        "); the batch stops before pager 1";
            return false;
        }
    return true;
}

// Just before a pager is written: FILE still holds what the batch left there. False, with the
// reason in `s`, when it does not; the pager in the interface is not written then.
bool file_still_ours(const batch_options& o, batch_summary& s) {
    const outcome same = file_unchanged(o.file, *o.held);
    if (same) return true;
    s.problem = same.error() + "; the pager in the interface was not written";
    o.held->behind = o.file + " was replaced, so the batch saved nothing more into it";
    return false;
}

// A verified pager whose file save or record entry failed ends the batch: the pager's addresses,
// what was saved and what was not, and the address the next pager may really have.
std::string stopped_after_verified(const programmer& p, const batch_options& o, const std::string& which,
                                   const std::string& written, const outcome& saved, const outcome& recorded) {
    std::string why = !saved ? saved.error() : "";
    if (!recorded) why += (why.empty() ? "" : "; ") + recorded.error();
    std::string kept, lost;
    auto add = [](std::string& to, const std::string& what) { to += (to.empty() ? "" : ", ") + what; };
    add(recorded ? kept : lost, "the record entry" + std::string(recorded ? "" : " (printed at the end as JSON)"));
    add(saved ? kept : lost, saved ? o.file + " (" + o.held->holds + ")" : o.held->behind);
    return which + " verified with " + written + ", but the batch stops: " + why + ". Saved: " +
           (kept.empty() ? "nothing" : kept) + "; not saved: " + lost + ". The next free address is " +
           number_of(p.cfg.address[0]) + " (" + address_list(p.cfg) + ")";
}

// A rule that steps round in a circle of held addresses must not step for ever.
constexpr int most_skipped = 1000;

// The record's guard before a pager. An address an open claim or an earlier run of this batch
// file holds is stepped past by the file's own rule, each named; one that another write used is
// refused, except on a shared record, where stations share out the file's addresses and step past
// each other's. False, with `s` saying why, when the batch ends here.
bool guard_next_addresses(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                          batch_summary& s) {
    const reuse_rules rules{.used_allowed = o.allow_reuse, .repeats = !try_step(p).moves};
    const bool shared = rec.store != nullptr && rec.store->decides_claims();
    for (int skipped = 0;; ++skipped) {
        const auto reuse = find_address_reuse(rec, p.cfg, rules);
        if (!reuse) {
            s.problem = reuse.error() + "; the batch stops before the next pager";
            return false;
        }
        if (!*reuse) return true;
        const address_reuse& r = **reuse;
        if (r.hold == address_hold::used && (!shared || rules.repeats)) {
            s.problem = "pager refused: " + describe(r) + ". A private address belongs to one pager; "
                        "--allow-reuse writes it all the same";
            return false;
        }
        // A clone run does not step: an open claim of another write stops it.
        if (rules.repeats || skipped == most_skipped) {
            s.problem = "pager refused: " + describe(r);
            return false;
        }
        out.result(skipped_line(rec, r));
        step_after_verified_write(p);
    }
}

// Whether the record can take the next pager's entry: before the first pager a real write to it;
// each pager's claim is the check after the first.
bool record_takes_next(record_context& rec, batch_summary& s) {
    if (rec.store != nullptr && s.verified + s.failed == 0) {
        if (const outcome writable = rec.store->writable(); !writable) {
            s.problem = writable.error() + "; the batch stops: no pager is programmed that cannot be recorded";
            return false;
        }
    } else if (rec.store == nullptr && !rec.opened) {
        s.problem = rec.opened.error();
        return false;
    }
    return true;
}

// Whether the next pager may be asked for: no stop asked, the record lets its addresses go to it
// (stepping past those it holds), they encode, and before the first pager the record takes a
// real write. When not, `s` says why.
bool next_pager_allowed(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                        batch_summary& s) {
    if (o.stop != nullptr && o.stop->stop_requested()) {
        s.stopped = true;
        return false;
    }
    if (!guard_next_addresses(p, rec, o, out, s)) return false;
    const encode_result code = encode_for_pager(p);
    if (code != encode_result::done) {
        s.problem = encoder_problem(p.prof, code);
        return false;
    }
    return record_takes_next(rec, s);
}

// The claim of the pager in the interface, committed before the first line moves. A shared record
// refuses an address that another station claimed since the guard looked: stepped past as the
// guard steps, and the stepped addresses claimed. False, with `s` saying why, when the batch ends.
bool claim_next(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s) {
    const claim_terms terms{.over_used = o.allow_reuse, .repeats = !try_step(p).moves};
    for (int skipped = 0;; ++skipped) {
        const outcome claimed = claim_write(rec, p, record_operation::batch, terms);
        if (claimed) return true;
        if (!rec.taken) {
            s.problem = claimed.error() + "; the batch stops: no pager is programmed that cannot be recorded";
            return false;
        }
        const address_reuse r = reuse_of(rec, *rec.taken);
        // A job list's row has its own addresses: it is not stepped to others.
        if (terms.repeats || o.list != nullptr || skipped == most_skipped) {
            s.problem = "pager refused: " + describe(r);
            return false;
        }
        out.result(skipped_line(rec, r));
        step_after_verified_write(p);
        if (!guard_next_addresses(p, rec, o, out, s)) return false;
        if (const encode_result code = encode_for_pager(p); code != encode_result::done) {
            s.problem = encoder_problem(p.prof, code);
            return false;
        }
    }
}

// One write with its read-back, its progress shown as it goes; the lines are released after it.
write_result write_pager(programmer& p, batch_reporter& out) {
    write_view view;
    view.sending = [&out](bus_speed, const write_result* failed) {
        if (failed != nullptr) out.repeating(*failed);
    };
    view.progress = [&out](unsigned pc) { out.progress(pc); };
    const write_result r = send_and_verify(p, view);
    out.progress_done();
    return r;
}

// After a verified write: the step, and the stepped configuration saved into FILE when the step
// changed the addresses. On a failure FILE holds the verified pager's addresses, as the summary says.
outcome step_and_save(programmer& p, const batch_options& o) {
    const PagerConfig before = p.cfg;
    step_after_verified_write(p);
    if (std::memcmp(&before.address, &p.cfg.address, sizeof before.address) == 0) return {};
    const outcome saved = save_stepped(p, o.file, *o.held);
    if (!saved && o.held->behind.empty())
        o.held->behind = o.file + " still holds " + number_of(before.address[0]) + ", already on a pager";
    return saved;
}

// What a pager's transfer means for the batch: counted, and on ok the addresses stepped and saved
// into FILE. False when the batch ends here.
bool take_result(programmer& p, const batch_options& o, batch_reporter& out, batch_summary& s,
                 const std::string& which, const write_result& r, const transfer_report& report,
                 const outcome& recorded) {
    if (r.stopped) {
        // Ended at a safe point with the lines idle; the pager holds part of it.
        ++s.interrupted;
        s.stopped = true;
        out.result(which + ": interrupted; take the pager out, " +
                   (o.list != nullptr ? "the row stays for the next pager" : "its addresses stay for the next pager"));
        if (!recorded) s.problem = recorded.error();
        return false;
    }
    if (r.verified) {
        ++s.verified;
        s.used.push_back(number_of(p.cfg.address[0]));
        const std::string written = address_list(p.cfg);
        const outcome saved = o.list != nullptr ? outcome{} : step_and_save(p, o);
        // Only once FILE is saved: an output cut short cannot cost the save.
        out.result(which + ": ok (" + written + ")");
        if (!saved || !recorded) {
            s.problem = stopped_after_verified(p, o, which, written, saved, recorded);
            return false;
        }
    } else {
        ++s.failed;
        out.result(which + ": fail (" + cause_words(report.cause, report.differences) + "); " +
                   (o.list != nullptr ? "the row goes to the next pager" : "the addresses stay for the next pager"));
    }
    if (!recorded) {
        s.problem = recorded.error() + "; the batch stops: no pager is programmed that cannot be recorded";
        return false;
    }
    return true;
}

// "pager 3 of 5", or with a list "row 3 of 5".
std::string pager_name(const batch_options& o, const batch_summary& s) {
    if (s.row != nullptr) return "row " + std::to_string(s.row->row) + " of " + std::to_string(o.list->rows.back().row);
    const std::string of = o.count == 0 ? "" : " of " + std::to_string(o.count);
    return "pager " + std::to_string(s.verified + 1) + of;
}

// The hook of the pager's result, once that is recorded: its end reported and kept in the entry.
// False when it failed and --hook-required makes that the end of the batch.
bool hook_after_result(record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s,
                       const std::string& which, const transfer_entry& e) {
    const std::optional<hook_run> run = run_pager_hook(o.hooks, e, s.row, o.stop);
    if (!run) return true;
    const std::string ended = run->option + ": " + run->ended;
    out.result(which + ": " + ended);
    if (rec.store != nullptr && e.id != 0)
        if (const outcome noted = rec.store->note_hook(e.id, ended); !noted) out.say(noted.error());
    if (run->ok || !o.hooks.required) return true;
    s.problem = which + ": " + ended + "; the batch stops (--hook-required)";
    return false;
}

// The next pager from its insertion to its removal. False when the batch ends here.
bool one_pager(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s) {
    const std::string which = pager_name(o, s);
    out.say(which + ": insert a pager (" + address_list(p.cfg) + ")");
    std::uint64_t t = p.clk.now_ns();
    if (!wait_for_supply(p, o, s, true, inserted_ns)) return false;
    s.insert_wait_ns += p.clk.now_ns() - t;
    if (!file_still_ours(o, s)) return false;
    if (!claim_next(p, rec, o, out, s)) return false;
    t = p.clk.now_ns();
    const write_result r = write_pager(p, out);
    const std::uint64_t took = p.clk.now_ns() - t;
    s.transfer_ns += took;
    const transfer_report report = write_report(p, record_operation::batch, r, took);
    transfer_entry entry = make_entry(p, rec, report);
    const std::int64_t id = rec.claim;
    const outcome recorded = record_transfer(rec, entry);
    entry.id = recorded ? id : 0;
    const bool go_on = take_result(p, o, out, s, which, r, report, recorded);
    if (!hook_after_result(rec, o, out, s, which, entry) || !go_on) return false;
    out.say(r.verified ? "take the pager out" : "take the pager out; put it back, or another, to try again");
    t = p.clk.now_ns();
    if (!wait_for_supply(p, o, s, false, removed_ns)) return false;
    s.removal_wait_ns += p.clk.now_ns() - t;
    return true;
}

// ---- A job list: one pager per row -------------------------------------------------------------

// The rows the record shows as done, counted from the first: a verified batch write of FILE with
// the row's number and address 1. A failed row goes to the next pager, so done rows come in order.
result<std::size_t> rows_done(record_context& rec, const job_list& list) {
    if (rec.store == nullptr) return std::size_t{0};
    std::size_t n = 0;
    for (const list_row& r : list.rows) {
        const std::string& number = *r.number[0];
        const result<std::vector<transfer_entry>> found = rec.store->find(number);
        if (!found) return found.status();
        const bool done = std::any_of(found->begin(), found->end(), [&](const transfer_entry& e) {
            return e.verified_write() && e.operation == record_operation::batch && e.file == rec.file &&
                   e.list_row == r.row && e.addresses[0].number == number;
        });
        if (!done) break;
        ++n;
    }
    return n;
}

std::string rows_done_line(const job_list& list, std::size_t done) {
    const std::string rows = done == 1 ? "row 1 is" : "rows 1.." + std::to_string(list.rows[done - 1].row) + " are";
    return list.file + ": " + rows + " done in the record" +
           (done == list.rows.size() ? "; every row is done" : "; the batch goes on at row " + std::to_string(list.rows[done].row));
}

// Before the first pager: no private address twice in the list, every row's addresses encode,
// and FILE as it is now is what the batch watches. False, with `s` saying why, when not.
bool ready_for_list(programmer& p, const batch_options& o, const PagerConfig& base, batch_summary& s) {
    const loaded_file now = load_file(o.file, watched_bytes);
    if (!now) {
        s.problem = o.file + ": " + now.result.error() + "; the batch stops before the first pager";
        return false;
    }
    o.held->bytes = now.bytes;
    o.held->holds = address_list(base);
    if (auto shared = shared_private_address(*o.list, base)) {
        s.problem = *shared + "; the batch stops before the first pager";
        return false;
    }
    for (const list_row& r : o.list->rows) {
        p.cfg = with_row(base, r);
        if (const encode_result code = encode_for_pager(p); code != encode_result::done) {
            s.problem = o.list->file + " row " + std::to_string(r.row) + ": the addresses " + address_list(p.cfg) +
                        " cannot be written: " + encoder_problem(p.prof, code) + "; the batch stops before the first pager";
            p.cfg = base;
            return false;
        }
    }
    p.cfg = base;
    return true;
}

// The record's guard for a row: a row cannot step past an address the record holds, so any
// hold stops the batch (a used one unless --allow-reuse).
bool next_row_allowed(programmer& p, record_context& rec, const batch_options& o, batch_summary& s) {
    if (o.stop != nullptr && o.stop->stop_requested()) {
        s.stopped = true;
        return false;
    }
    const auto reuse = find_address_reuse(rec, p.cfg, {.used_allowed = o.allow_reuse});
    if (!reuse) {
        s.problem = reuse.error() + "; the batch stops before the next pager";
        return false;
    }
    if (*reuse) {
        s.problem = pager_name(o, s) + ": pager refused: " + describe(**reuse) +
                    ((*reuse)->hold == address_hold::used
                         ? ". A private address belongs to one pager; --allow-reuse writes it all the same"
                         : "");
        return false;
    }
    if (const encode_result code = encode_for_pager(p); code != encode_result::done) {
        s.problem = encoder_problem(p.prof, code);
        return false;
    }
    return record_takes_next(rec, s);
}

int finish_listed(const programmer& p, const batch_options& o, const PagerConfig& base, batch_reporter& out,
                  batch_summary& s, std::uint64_t start) {
    s.total_ns = p.clk.now_ns() - start;
    const auto& rows = o.list->rows;
    if (!s.problem.empty()) out.say(s.problem);
    const bool all = s.rows_done == rows.size();
    const std::string where =
        all ? "every row done"
            : "next row: " + std::to_string(rows[s.rows_done].row) + " (" + address_list(with_row(base, rows[s.rows_done])) + ")";
    out.result(summary_counts(s) + "; rows done: " +
               std::to_string(s.rows_done) + " of " + std::to_string(rows.size()) + "; " + where);
    if (!s.problem.empty()) return 1;
    return all || (o.count != 0 && s.verified >= o.count) ? 0 : 1;
}

int run_listed_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                     batch_summary& s) {
    const std::uint64_t start = p.clk.now_ns();
    const PagerConfig base = p.cfg;
    const auto& rows = o.list->rows;
    if (ready_for_list(p, o, base, s)) {
        if (const auto done = rows_done(rec, *o.list); !done) {
            s.problem = done.error() + "; the batch stops before the first pager";
        } else {
            s.rows_done = *done;
            if (s.rows_done > 0) out.result(rows_done_line(*o.list, s.rows_done));
        }
        while (s.problem.empty() && s.rows_done < rows.size() && (o.count == 0 || s.verified < o.count)) {
            const list_row& r = rows[s.rows_done];
            s.row = &r;
            p.cfg = with_row(base, r);
            rec.list_row = r.row;
            rec.list_columns = r.columns_json;
            const unsigned before = s.verified;
            const bool go_on = next_row_allowed(p, rec, o, s) && one_pager(p, rec, o, out, s);
            if (s.verified > before) ++s.rows_done;
            if (!go_on) break;
        }
    }
    rec.list_row = 0;
    rec.list_columns.clear();
    s.row = nullptr;
    return finish_listed(p, o, base, out, s, start);
}

// ---- A dry run ---------------------------------------------------------------------------------

// What the record and the encoder say of the addresses in p.cfg: empty when the pager could go.
std::string dry_marks(programmer& p, record_context& rec, const batch_options& o, bool repeats) {
    std::string marks;
    const auto reuse = find_address_reuse(rec, p.cfg, {.used_allowed = o.allow_reuse, .repeats = repeats});
    if (!reuse)
        marks = "the record cannot be read: " + reuse.error();
    else if (*reuse)
        marks = ((*reuse)->hold == address_hold::used ? "held: " : "claimed or held: ") + describe(**reuse);
    if (const encode_result code = encode_for_pager(p); code != encode_result::done)
        marks += (marks.empty() ? "" : "; ") + std::string("refused by the encoder: ") + encoder_problem(p.prof, code);
    return marks;
}

// The stepped batch's pagers: addresses an open claim or an earlier run of FILE holds are stepped
// past as the batch would, each named; any other hold or refusal is marked.
void dry_run_stepped(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                     unsigned& would, unsigned& marked) {
    const bool repeats = !try_step(p).moves;
    // A shared record's stations step past each other's used addresses, as the batch does.
    const bool shared = rec.store != nullptr && rec.store->decides_claims();
    for (unsigned n = 1; n <= o.count; ++n) {
        const std::string which = "pager " + std::to_string(n) + " of " + std::to_string(o.count);
        for (int skipped = 0; !repeats && skipped < most_skipped; ++skipped) {
            const auto reuse = find_address_reuse(rec, p.cfg, {.used_allowed = o.allow_reuse});
            if (!reuse || !*reuse || ((*reuse)->hold == address_hold::used && !shared)) break;
            out.result(skipped_line(rec, **reuse));
            step_after_verified_write(p);
        }
        const std::string marks = dry_marks(p, rec, o, repeats);
        out.result(which + ": " + address_list(p.cfg) + (marks.empty() ? "" : " -- " + marks));
        ++(marks.empty() ? would : marked);
        step_after_verified_write(p);
    }
}

void dry_run_listed(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                    unsigned& would, unsigned& marked) {
    const PagerConfig base = p.cfg;
    const auto& rows = o.list->rows;
    if (auto shared = shared_private_address(*o.list, base)) {
        out.result(*shared);
        ++marked;
    }
    const auto done = rows_done(rec, *o.list);
    if (!done) {
        out.result(done.error());
        ++marked;
        return;
    }
    if (*done > 0) out.result(rows_done_line(*o.list, *done));
    // --count: as many rows as the batch would program.
    const std::size_t end = o.count == 0 ? rows.size() : std::min(rows.size(), *done + o.count);
    for (std::size_t i = *done; i < end; ++i) {
        p.cfg = with_row(base, rows[i]);
        const std::string marks = dry_marks(p, rec, o, false);
        out.result("row " + std::to_string(rows[i].row) + " of " + std::to_string(rows.back().row) + ": " +
                   address_list(p.cfg) + (marks.empty() ? "" : " -- " + marks));
        ++(marks.empty() ? would : marked);
    }
    p.cfg = base;
}

}  // namespace

int run_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s) {
    const std::uint64_t start = p.clk.now_ns();
    batch_file unlocked;
    batch_options with = o;
    if (with.held == nullptr) with.held = &unlocked;
    if (with.list != nullptr) return run_listed_batch(p, rec, with, out, s);
    if (ready_for_first_pager(p, with, s))
        while (with.count == 0 || s.verified < with.count)
            if (!next_pager_allowed(p, rec, with, out, s) || !one_pager(p, rec, with, out, s)) break;
    return finish_batch(p, with, out, s, start);
}

int dry_run_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out) {
    unsigned would = 0, marked = 0;
    if (o.list != nullptr)
        dry_run_listed(p, rec, o, out, would, marked);
    else
        dry_run_stepped(p, rec, o, out, would, marked);
    out.result("dry run: " + std::to_string(would) + (would == 1 ? " pager" : " pagers") + " would be written" +
               (marked == 0 ? "" : ", " + std::to_string(marked) + " marked above would not") +
               "; nothing was written, claimed or recorded");
    return marked == 0 ? 0 : 1;
}

}  // namespace pgm
