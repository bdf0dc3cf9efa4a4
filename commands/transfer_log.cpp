// Entries name the addresses as the pager holds them, with their type and activation from the
// configuration's msgtype and pnenable.
#include "commands/transfer_log.h"

#include <algorithm>

#include "model/config_file_layout.h"
#include "text/printable.h"
#include "os/station.h"

namespace pgm {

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
    e.batch_id = c.batch_id;
    e.operation = r.operation;
    e.file = c.file;
    if (r.result != transfer_result::supply) {
        // The 370 bytes as a configuration file would hold them.
        const auto bytes = r.wrote ? config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)
                                   : config_file_bytes(p.databufin, p.rarray1, p.rarray2, p.rarray3);
        e.sha256 = sha256_hex(bytes);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const Structaddr& a = p.cfg.address[i];
        e.addresses[i] = {number_of(a), a.msgtype == 1 ? address_type::public_address : address_type::private_address,
                          a.pnenable == 1 ? address_activation::active : address_activation::inactive};
    }
    e.result = r.result;
    e.duration_ms = static_cast<std::int64_t>(r.duration_ns / 1'000'000);
    e.differences = r.differences;
    e.timing = r.timing;
    return e;
}

outcome record_transfer(record_context& c, transfer_entry e) {
    // Without a store, `opened` fails when a record was asked for and succeeds when none was.
    outcome stored = c.store != nullptr ? c.store->append(e) : c.opened;
    if (!stored) {
        if (std::find(c.problems.begin(), c.problems.end(), stored.error()) == c.problems.end())
            c.problems.push_back(stored.error());
        c.unrecorded.push_back(std::move(e));
    }
    return stored;
}

void record_every_transfer(programmer& p, record_context& c) {
    // What fails is kept in c.unrecorded for the end of the run.
    p.on_transfer = [&p, &c](const transfer_report& r) { static_cast<void>(record_transfer(c, make_entry(p, c, r))); };
}

std::string unrecorded_report(const record_context& c) {
    if (c.unrecorded.empty()) return {};
    std::string out;
    for (const auto& m : c.problems) out += printable(m) + "\n";
    out += std::to_string(c.unrecorded.size()) + (c.unrecorded.size() == 1 ? " transfer was" : " transfers were") +
           " not recorded; here as JSON, one a line:\n";
    for (const auto& e : c.unrecorded) out += entry_json(e) + "\n";
    return out;
}

result<std::optional<address_reuse>> find_address_reuse(record_context& c, const PagerConfig& cfg) {
    if (c.store == nullptr) return std::optional<address_reuse>();
    for (std::size_t i = 0; i < 4; ++i) {
        const Structaddr& a = cfg.address[i];
        // Address 1 is always the pager's own; the others only when private and listened to.
        if (i != 0 && !(a.msgtype == 0 && a.pnenable == 1)) continue;
        const std::string number = number_of(a);
        const result<std::vector<transfer_entry>> found = c.store->find(number);
        if (!found) return found.status();
        for (auto it = found->rbegin(); it != found->rend(); ++it) {
            if (!it->verified_write() || (!c.batch_id.empty() && it->batch_id == c.batch_id)) continue;
            for (std::size_t j = 0; j < 4; ++j)
                if (it->addresses[j].number == number && (j == 0 || it->addresses[j].activation == address_activation::active))
                    return std::optional(address_reuse{number, *it});
        }
    }
    return std::optional<address_reuse>();
}

std::string describe(const address_reuse& r) {
    const transfer_entry& e = r.earlier;
    std::string s = "address " + r.number + " was already written to a pager that verified: " + e.time_utc + ", " +
                    std::string(record_text(e.operation));
    s += e.file.empty() ? ", no file" : ", file " + e.file;
    s += e.batch_id.empty() ? ", no batch" : ", batch " + e.batch_id;
    return s + " (record entry " + std::to_string(e.id) + ")";
}

}  // namespace pgm
