// A strict reader for the programs' VCD traces, and what a trace says about a write to the
// pager: how far it got, how long the programming pulses were, and the lines at its end.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pgm::test {

struct vcd_read {
    std::vector<std::string> names;            // in declaration order
    std::vector<std::uint64_t> times;          // one per timestamp, the closing one included
    std::vector<std::map<std::string, int>> levels;  // the wires after each timestamp
    std::vector<std::string> errors;           // empty: the file is a whole, well-formed VCD
    bool ends_with_timestamp = false;          // the last thing in the file is a "#t" line

    int final_level(const std::string& name) const { return levels.empty() ? -1 : levels.back().at(name); }
};

// Whitespace-separated tokens as the format has them, but every line must be complete (the file
// ends with a newline), every declaration closed by $end, every identifier declared, every value
// a scalar 0/1/x/z, and the timestamps strictly increasing.
inline vcd_read read_vcd_strict(const std::string& text) {
    vcd_read r;
    auto error = [&r](const std::string& e) {
        if (r.errors.size() < 8) r.errors.push_back(e);
    };
    if (text.empty()) {
        error("empty file");
        return r;
    }
    if (text.back() != '\n') error("the file ends inside a line");
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    std::map<std::string, std::string> by_id;
    std::map<std::string, int> now;
    std::size_t i = 0;
    auto until_end = [&](const std::string& what) {
        std::vector<std::string> body;
        while (i < tokens.size() && tokens[i] != "$end") body.push_back(tokens[i++]);
        if (i == tokens.size()) error(what + " without $end");
        else ++i;
        return body;
    };
    bool definitions_done = false;
    while (i < tokens.size() && !definitions_done) {
        const std::string t = tokens[i++];
        if (t == "$version" || t == "$date" || t == "$comment" || t == "$timescale" || t == "$scope" ||
            t == "$upscope") {
            auto body = until_end(t);
            if (t == "$timescale" && body != std::vector<std::string>{"1", "ns"}) error("timescale is not 1 ns");
        } else if (t == "$var") {
            auto body = until_end(t);
            if (body.size() != 4 || body[0] != "wire" || body[1] != "1") {
                error("malformed $var");
                continue;
            }
            if (by_id.contains(body[2])) error("identifier declared twice: " + body[2]);
            by_id[body[2]] = body[3];
            r.names.push_back(body[3]);
            now[body[3]] = -1;  // unknown until dumped
        } else if (t == "$enddefinitions") {
            until_end(t);
            definitions_done = true;
        } else {
            error("unexpected token in the header: " + t);
        }
    }
    if (!definitions_done) error("no $enddefinitions");
    bool have_time = false;
    auto value = [&](const std::string& t) {
        if (t.size() < 2 || std::string("01xzXZ").find(t[0]) == std::string::npos) {
            error("not a scalar value change: " + t);
            return;
        }
        auto id = by_id.find(t.substr(1));
        if (id == by_id.end()) {
            error("undeclared identifier: " + t);
            return;
        }
        if (!have_time) error("a value before the first timestamp");
        now[id->second] = t[0] == '1' ? 1 : t[0] == '0' ? 0 : -1;
    };
    std::string last;
    while (i < tokens.size()) {
        const std::string t = tokens[i++];
        last = t;
        if (t[0] == '#') {
            const std::string digits = t.substr(1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                error("bad timestamp " + t);
                continue;
            }
            const std::uint64_t v = std::stoull(digits);
            if (have_time && v <= r.times.back()) error("timestamp " + t + " does not increase");
            if (have_time) r.levels.push_back(now);
            r.times.push_back(v);
            have_time = true;
        } else if (t == "$dumpvars" || t == "$dumpall" || t == "$dumpon" || t == "$dumpoff") {
            while (i < tokens.size() && tokens[i] != "$end") value(tokens[i++]);
            if (i == tokens.size()) error(t + " without $end");
            else ++i;
            last = "$end";
        } else {
            value(t);
        }
    }
    if (have_time) r.levels.push_back(now);
    r.ends_with_timestamp = !last.empty() && last[0] == '#';
    return r;
}

// How far a write to the pager got, read off the lines alone.
struct write_progress {
    // The furthest phase reached; it never goes back, so the reset at a program's end does not hide it.
    enum phase_t { before, reset, pages, arrays, read_back } phase = before;
    int resets = 0;            // decoder resets begun (p09 low), the one under way at the start included
    int pages_started = 0;     // start conditions inside the bracket before the first pulse
    int pulses = 0;            // mhz_enable pulses (two per array write)
    int array_reads = 0;       // turn-around clocks of the read-back's array frames
    std::vector<std::uint64_t> pulse_ns;  // length of each finished pulse
    bool idle_at_end = false;  // data register 0xB7 and p16 low after the last record

    bool complete() const { return array_reads == 3; }
};

inline const char* phase_name(write_progress::phase_t p) {
    constexpr const char* names[] = {"before", "reset", "pages", "arrays", "read-back"};
    return names[p];
}

// Reads a write's progress one timestamp at a time, so a growing trace can be followed without
// reading it again from the start.
class progress_tracker {
public:
    // The wires after the timestamp `t`, in file order.
    void add(std::uint64_t t, const std::map<std::string, int>& b) {
        if (seen_++ == 0) {
            last_ = b;
            return;
        }
        // A port fresh from power-up has every line low: a reset is then under way from the start.
        if (seen_ == 2 && last_.at("p09") == 0) w_.resets = 1, w_.phase = write_progress::reset;
        const auto& a = last_;
        auto fell = [&](const char* n) { return a.at(n) == 1 && b.at(n) == 0; };
        auto rose = [&](const char* n) { return a.at(n) == 0 && b.at(n) == 1; };
        if (fell("p09")) {
            ++w_.resets;
            if (w_.phase == write_progress::before) w_.phase = write_progress::reset;
        }
        const bool bracket = b.at("reset") == 0;
        if (bracket && fell("sda") && a.at("scl") == 1 && b.at("scl") == 1) {
            if (w_.pulses == 0) {
                ++w_.pages_started;
                w_.phase = write_progress::pages;
            } else if (w_.pulses >= 6) {
                w_.phase = write_progress::read_back;
            }
        }
        if (rose("mhz_enable")) {
            ++w_.pulses;
            pulse_start_ = t;
            if (w_.phase < write_progress::arrays) w_.phase = write_progress::arrays;
        }
        if (fell("mhz_enable")) w_.pulse_ns.push_back(t - pulse_start_);
        if (bracket && w_.phase == write_progress::read_back && fell("data_enable") && b.at("clock") == 1)
            ++w_.array_reads;
        last_ = b;
    }

    write_progress result() const {
        write_progress w = w_;
        if (seen_ == 0) return w;
        const char* data_bits[] = {"reset", "scl", "sda", "clock", "data_enable", "write_data", "mhz_enable", "p09"};
        int data = 0;
        bool known = true;
        for (int bit = 0; bit < 8; ++bit) {
            const int v = last_.at(data_bits[bit]);
            known = known && v >= 0;
            if (v == 1) data |= 1 << bit;
        }
        w.idle_at_end = known && data == 0xB7 && last_.at("p16") == 0;
        return w;
    }

private:
    write_progress w_;
    std::map<std::string, int> last_;
    std::size_t seen_ = 0;
    std::uint64_t pulse_start_ = 0;
};

inline write_progress progress_of(const vcd_read& r) {
    progress_tracker p;
    for (std::size_t k = 0; k < r.levels.size(); ++k) p.add(r.times[k], r.levels[k]);
    return p.result();
}

}  // namespace pgm::test
