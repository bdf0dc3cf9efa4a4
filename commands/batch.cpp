// The batch waits on the supply line alone: a pager is in when the supply has been steady for half
// a second, and out when it has been gone for a tenth. Between transfers, and only there, it looks
// whether the operator asked to stop.
#include "commands/batch.h"

#include <algorithm>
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

// The stepped configuration as F3 saves it (the bits the pager's decoder carried over are not
// kept), into FILE in one atomic replace.
outcome save_stepped(programmer& p, const std::string& file) {
    const encode_result code = encode_for_file(p);
    if (code != encode_result::done)
        return outcome::failure("the next addresses (" + address_list(p.cfg) +
                                ") cannot be written: " + encoder_problem(p.prof, code));
    if (!save_file_atomic(file, config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)))
        return outcome::failure(file + ": write file error! (the stepped addresses " + address_list(p.cfg) +
                                " are not saved)");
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

outcome keep_fixed_base(programmer& p, const std::string& file) {
    if (p.prof.partner_rules || p.cfg.wri_format == 0) return {};
    const std::string side = file + ".base";
    if (const loaded_file kept = load_file(side, 256)) {
        address_rules_state r = p.rules;
        if (parse_base(std::string(kept.bytes.begin(), kept.bytes.end()), r) && base_fits(p.cfg, r)) {
            p.rules = r;
            return {};
        }
    }
    get_init_frame(p);  // as a load in the full screen takes it
    const std::string text = base_text(p.rules);
    if (!save_file_atomic(side, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return outcome::failure(side + ": write file error! (the public addresses' base cannot be kept)");
    return {};
}

namespace {

// The summary line, and the batch's exit code.
int finish_batch(const programmer& p, const batch_options& o, batch_reporter& out, batch_summary& s,
                 std::uint64_t start) {
    s.next = address_list(p.cfg);
    s.total_ns = p.clk.now_ns() - start;
    std::string used;
    if (s.used.size() > 12)
        used = s.used.front() + " .. " + s.used.back() + " (" + std::to_string(s.used.size()) + ")";
    else
        for (const auto& u : s.used) used += (used.empty() ? "" : ", ") + u;
    if (!s.problem.empty()) out.say(s.problem);
    out.result(std::string(s.stopped ? "batch stopped: " : !s.problem.empty() ? "batch ended early: " : "batch done: ") +
               std::to_string(s.verified) + " verified, " + std::to_string(s.failed) + " failed; addresses used: " +
               (used.empty() ? "none" : used) + "; next address: " + number_of(p.cfg.address[0]) + " (" + s.next +
               ")");
    if (s.stopped) return o.count == 0 && s.problem.empty() ? 0 : 1;
    return s.problem.empty() ? 0 : 1;
}

// Whether the file's stepping rule moves the addresses on; not in a clone run (NORMAL format).
bool steps_on(programmer& p) {
    const PagerConfig cfg = p.cfg;
    const address_rules_state rules = p.rules;
    const EditorState st = p.st;
    step_after_verified_write(p);
    const bool moved = std::memcmp(&cfg.address, &p.cfg.address, sizeof cfg.address) != 0;
    p.cfg = cfg;
    p.rules = rules;
    p.st = st;
    return moved;
}

// The record's guard before a pager. An address an open claim or an earlier run of this batch
// file holds is stepped past by the file's own rule, each named; one that another write used is
// refused. False, with `s` saying why, when the batch ends here.
bool guard_next_addresses(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out,
                          batch_summary& s) {
    const reuse_rules rules{.used_allowed = o.allow_reuse, .repeats = !steps_on(p)};
    // A rule that steps round in a circle of held addresses must not step for ever.
    constexpr int most_skipped = 1000;
    for (int skipped = 0;; ++skipped) {
        const auto reuse = find_address_reuse(rec, p.cfg, rules);
        if (!reuse) {
            s.problem = reuse.error() + "; the batch stops before the next pager";
            return false;
        }
        if (!*reuse) return true;
        const address_reuse& r = **reuse;
        if (r.hold == address_hold::used) {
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
    // Each pager's claim is the check after the first.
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

// What a pager's transfer means for the batch: counted, and on ok the addresses stepped and saved
// into FILE. False when the batch ends here.
bool take_result(programmer& p, const batch_options& o, batch_reporter& out, batch_summary& s,
                 const std::string& which, const write_result& r, const transfer_report& report,
                 const outcome& recorded) {
    if (r.stopped) {
        // Ended at a safe point with the lines idle; the pager holds part of it.
        ++s.failed;
        s.stopped = true;
        out.result(which + ": interrupted; take the pager out, its addresses stay for the next pager");
        if (!recorded) s.problem = recorded.error();
        return false;
    }
    if (r.verified) {
        ++s.verified;
        s.used.push_back(number_of(p.cfg.address[0]));
        out.result(which + ": ok (" + address_list(p.cfg) + ")");
        const PagerConfig before = p.cfg;
        step_after_verified_write(p);
        const outcome saved = std::memcmp(&before.address, &p.cfg.address, sizeof before.address) != 0
                                  ? save_stepped(p, o.file)
                                  : outcome();
        if (!saved) {
            s.problem = saved.error();
            return false;
        }
    } else {
        ++s.failed;
        out.result(which + ": fail (" + std::to_string(report.differences) +
                   " bytes read back different); the addresses stay for the next pager");
    }
    if (!recorded) {
        s.problem = recorded.error() + "; the batch stops: no pager is programmed that cannot be recorded";
        return false;
    }
    return true;
}

// The next pager from its insertion to its removal. False when the batch ends here.
bool one_pager(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s) {
    const std::string of = o.count == 0 ? "" : " of " + std::to_string(o.count);
    const std::string which = "pager " + std::to_string(s.verified + 1) + of;
    out.say(which + ": insert a pager (" + address_list(p.cfg) + ")");
    std::uint64_t t = p.clk.now_ns();
    if (!wait_for_supply(p, o, s, true, inserted_ns)) return false;
    s.insert_wait_ns += p.clk.now_ns() - t;
    // The claim is committed before the first line moves.
    if (const outcome claimed = claim_write(rec, p, record_operation::batch); !claimed) {
        s.problem = claimed.error() + "; the batch stops: no pager is programmed that cannot be recorded";
        return false;
    }
    t = p.clk.now_ns();
    const write_result r = write_pager(p, out);
    const std::uint64_t took = p.clk.now_ns() - t;
    s.transfer_ns += took;
    const transfer_report report = write_report(p, record_operation::batch, r, took);
    const outcome recorded = record_transfer(rec, make_entry(p, rec, report));
    if (!take_result(p, o, out, s, which, r, report, recorded)) return false;
    out.say(r.verified ? "take the pager out" : "take the pager out; put it back, or another, to try again");
    t = p.clk.now_ns();
    if (!wait_for_supply(p, o, s, false, removed_ns)) return false;
    s.removal_wait_ns += p.clk.now_ns() - t;
    return true;
}

}  // namespace

int run_batch(programmer& p, record_context& rec, const batch_options& o, batch_reporter& out, batch_summary& s) {
    const std::uint64_t start = p.clk.now_ns();
    while (o.count == 0 || s.verified < o.count)
        if (!next_pager_allowed(p, rec, o, out, s) || !one_pager(p, rec, o, out, s)) break;
    return finish_batch(p, o, out, s, start);
}

}  // namespace pgm
