// Every transfer runs to its end unless a stop is asked for; a pager that did not take the data
// shows only in the comparison of what was read back.
#include "commands/pager_io.h"

#include <cstdio>
#include <string>

#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "editor/address_steps.h"
#include "bus/at24c01.h"
#include "bus/bus_bracket.h"
#include "bus/pcf5001.h"
#include "commands/commands.h"
#include "commands/progress.h"
#include "screen/draw.h"
#include "screen/message_line.h"

namespace pgm {

namespace {

bool supply_missing(programmer& p) {
    if (power_detect(p.bus) != 0) return false;
    dispcommsg(p, msgno::no_supply);
    p.st.commode = p.prof.supply_error_ends ? com::end_after_key : com::result_shown;
    return true;
}

// The percentage after the message text; taken away again so that the result lands right
// after the message.
// With --fast it also names the speed of the attempt, the only sign of a repeat on the screen.
// A percentage is drawn on the virtual screen at once and on the terminal inside a later wait,
// whose length it then takes from instead of adding to a phase of the bus: the first long wait,
// or else the wait that brings the next percentage, so none is left out. Whatever changes the
// message line first shows what is due.
class message_line_progress final : private wait_listener {
public:
    explicit message_line_progress(programmer& p) : p_(p), listening_(p_.clk.add_wait_listener(*this)) {}
    ~message_line_progress() { p_.clk.remove_wait_listener(*this); }
    message_line_progress(const message_line_progress&) = delete;
    message_line_progress& operator=(const message_line_progress&) = delete;

    void after_message(const char* speed = "") {
        x_ = p_.scr().cursor().x;
        speed_ = speed;
    }
    void show(unsigned percent) {
        // One still waiting for its wait (a poll of the fast bus counts its nominal length at
        // its end, with no wait to match) goes out now: none is left out.
        catch_up();
        std::uint8_t attr = p_.scr().attr();
        char text[24];
        std::snprintf(text, sizeof text, " %3u%%%s", percent, speed_.c_str());
        gotoxy(p_, x_, 24);
        color(p_, 2);
        cputs(p_, text);
        gotoxy(p_, x_, 24);
        p_.scr().set_attr(attr);
        due_ = true;
        until_next_ = 0;  // until told otherwise: the next wait
        if (!listening_) catch_up();
    }
    // The ticks of waiting before the next percentage is drawn.
    void next_percent_in(std::uint64_t counts) { until_next_ = counts; }
    void remove() {
        catch_up();
        std::uint8_t attr = p_.scr().attr();
        gotoxy(p_, x_, 24);
        cputs(p_, std::string(5 + speed_.size(), ' ').c_str());
        gotoxy(p_, x_, 24);
        p_.scr().set_attr(attr);
    }
    // The percentage drawn last, on the terminal now if it is not there yet.
    void catch_up() {
        if (!due_) return;
        due_ = false;
        p_.con.present();
    }

private:
    // A long wait has room for drawing; a shorter one is taken only when it is the last chance.
    void waiting(std::uint16_t counts) override {
        if (!due_) return;
        if (counts >= long_wait_counts || counts >= until_next_) return catch_up();
        until_next_ -= counts;
    }

    programmer& p_;
    bool listening_;
    bool due_ = false;
    std::uint64_t until_next_ = 0;
    int x_ = 2;
    std::string speed_;
};

// A transfer cut short by a stop: never "ok!", whatever was compared so far.
void stopped_result(programmer& p) {
    color(p, 2);
    cputs(p, "fail!");
    color(p, 1);
    p.st.commode = com::result_shown;
}

void tell_transfer(programmer& p, const transfer_report& r) {
    if (p.on_transfer) p.on_transfer(r);
}

}  // namespace

encode_result encode_for_pager(programmer& p) {
    deflt5001warray3(p.warray3);
    return conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3});
}

// Each step ends at a safe point (a stop condition sent, a frame ended); a stop asked for during
// one is taken before the next, and the bracket then ends as after a whole transfer.
void read_stores(programmer& p, iface_ctx& bus) {
    if (stop_requested(bus)) return;
    rd_page(bus, 0, p.databufin);
    pcf_array* const arrays[] = {&p.rarray1, &p.rarray2, &p.rarray3};
    for (std::uint16_t n = 1; n <= 3 && !stop_requested(bus); ++n) rd_array(bus, n, *arrays[n - 1]);
}

poll_result send_stores(programmer& p, iface_ctx& bus) {
    reset_5001(bus);
    if (stop_requested(bus)) return poll_result::done;
    ini_pin(bus);
    if (stop_requested(bus)) return poll_result::done;
    const poll_result pages = wr_page(bus, 0, p.databufout);
    const pcf_array* const arrays[] = {&p.warray1, &p.warray2, &p.warray3};
    for (std::uint16_t n = 1; n <= 3 && !stop_requested(bus); ++n) wr_array(bus, n, *arrays[n - 1]);
    return pages;
}

void read_pager(programmer& p, iface_ctx& bus) {
    reset_5001(bus);
    // A stop during the reset ends the read as every stopped transfer ends, with release_pin.
    if (stop_requested(bus)) return release_pin(bus);
    const bus_bracket held(bus);
    read_stores(p, bus);
}

unsigned store_differences(const programmer& p) {
    unsigned n = 0;
    for (std::size_t i = 0; i < p.prof.readback_length; ++i) n += p.databufout[i] != p.databufin[i];
    for (std::size_t i = 0; i < p.warray1.size(); ++i)
        n += (p.warray1[i] != p.rarray1[i]) + (p.warray2[i] != p.rarray2[i]) + (p.warray3[i] != p.rarray3[i]);
    return n;
}

namespace {

// A decoder that does not drive its data line reads as one level throughout.
bool arrays_one_value(const programmer& p) {
    const std::uint8_t first = p.rarray1[0];
    for (const pcf_array* a : {&p.rarray1, &p.rarray2, &p.rarray3})
        for (std::uint8_t bit : *a)
            if (bit != first) return false;
    return true;
}

unsigned image_differences(const programmer& p) {
    unsigned n = 0;
    for (std::size_t i = 0; i < p.prof.readback_length; ++i) n += p.databufout[i] != p.databufin[i];
    return n;
}

// A bus fault spoils a byte or a page; a memory that refuses writes leaves every changed byte as
// it was, which is more than one page of a whole image.
constexpr unsigned one_page = 8;

transfer_result write_end(const write_result& r) {
    return r.stopped ? transfer_result::interrupted : r.verified ? transfer_result::ok : transfer_result::fail;
}
transfer_timing speed_timing(bus_speed s) { return s == bus_speed::fast ? transfer_timing::fast : transfer_timing::design; }
}  // namespace

failure_cause read_cause(const programmer& p) {
    if (p.lpt.failed()) return failure_cause::interface_lost;
    if (p.bus.address_naks != 0) return failure_cause::no_acknowledge;
    if (arrays_one_value(p)) return failure_cause::decoder_silent;
    return failure_cause::none;
}

failure_cause write_cause(const programmer& p, const write_result& r) {
    if (r.stopped || r.verified) return failure_cause::none;
    if (p.lpt.failed()) return failure_cause::interface_lost;
    if (p.bus.address_naks != 0) return failure_cause::no_acknowledge;
    const bool arrays_verified = p.warray1 == p.rarray1 && p.warray2 == p.rarray2 && p.warray3 == p.rarray3;
    if (!arrays_verified && arrays_one_value(p)) return failure_cause::decoder_silent;
    if (image_differences(p) > one_page) return failure_cause::kept_old_contents;
    return failure_cause::read_back_differs;
}

std::string cause_words(failure_cause c, unsigned differences) {
    switch (c) {
    case failure_cause::none: return {};
    case failure_cause::no_supply: return "no supply";
    case failure_cause::no_acknowledge: return "the memory did not acknowledge (no pager, or a cable fault)";
    case failure_cause::kept_old_contents: return "the memory acknowledged but kept its old contents (write-protected?)";
    case failure_cause::decoder_silent: return "the decoder did not answer";
    case failure_cause::read_back_differs: {
        std::string s = std::to_string(differences);
        s += differences == 1 ? " byte read back different" : " bytes read back different";
        return s;
    }
    case failure_cause::stopped: return "stopped";
    case failure_cause::interface_lost: return "the interface stopped answering (an adapter unplugged?)";
    }
    return {};
}

transfer_report write_report(programmer& p, record_operation operation, const write_result& r, std::uint64_t duration_ns) {
    transfer_report t{operation, write_end(r), duration_ns, r.stopped ? 0 : store_differences(p), true, speed_timing(r.timing)};
    t.cause = write_cause(p, r);
    return t;
}

void step_after_verified_write(programmer& p) {
    std::uint8_t f = p.cfg.wri_format;
    if (p.prof.partner_rules) {
        if (f == 1) update_all_addr(p, 0, 1, true);
        if (f == 2) update_all_addr(p, 0, 8, true);
    } else if (f != 0) {
        update_all_addr(p, 0, 0, true);
    }
}

bool stores_verified(programmer& p) {
    return verifybuf(p.bus, p.databufin, p.databufout) == 1 && cmp38(p.warray1, p.rarray1) == 1 &&
           cmp38(p.warray2, p.rarray2) == 1 && cmp38(p.warray3, p.rarray3) == 1;
}

write_result send_and_verify(programmer& p, const write_view& view) {
    const std::uint64_t start = p.clk.now_ns();
    write_result r;
    auto send = [&p, &r](iface_ctx& bus) { r.poll_gave_up = send_stores(p, bus) == poll_result::gave_up; };
    auto read_back = [&p](iface_ctx& bus) { read_stores(p, bus); };
    // One attempt is one bracket: send_stores takes the lines, the read-back runs inside, and
    // the caller's bus_release gives them back however the attempt ends (the end, a stop, a view
    // that throws).
    auto attempt = [&](const write_result* failed) {
        // The cause of a failure comes from the attempt that gives the result.
        p.bus.address_naks = 0;
        r.timing = p.bus.speed;
        r.repeated = failed != nullptr;
        if (view.sending) view.sending(p.bus.speed, failed);
        progress_meter meter(ideal_counts(p.prof, send, p.bus.speed) + ideal_counts(p.prof, read_back, p.bus.speed),
                             [&view, &meter](unsigned pc) {
                                 if (view.progress) view.progress(pc);
                                 if (view.next_percent_in) view.next_percent_in(meter.counts_to_next());
                             });
        with_meter(p.bus, meter, send);
        if (!p.bus.stopped) {
            if (view.verifying) view.verifying(p.bus.speed);
            with_meter(p.bus, meter, read_back);
            r.verified = !p.bus.stopped && stores_verified(p);
        }
        r.took_ns = p.clk.now_ns() - start;
    };
    {
        const bus_release closed(p.bus);
        attempt(nullptr);
    }
    if (!r.verified && !p.bus.stopped && p.bus.speed == bus_speed::fast) {
        // The repeat starts from the idle lines, as a first write would. Its lines are released
        // once the timing asked for is back, as the first attempt's are.
        const write_result fast = r;
        const bus_release closed(p.bus);
        const scoped_assign design(p.bus.speed, bus_speed::design);
        attempt(&fast);
        r.poll_gave_up = fast.poll_gave_up;
    }
    r.stopped = p.bus.stopped;
    return r;
}

void read_from_pager(programmer& p) {
    if (supply_missing(p)) {
        tell_transfer(p, {record_operation::f2, transfer_result::supply, 0, 0, false});
        return;
    }
    dispcommsg(p, msgno::reading);
    auto read = [&p](iface_ctx& bus) { read_pager(p, bus); };
    message_line_progress shown(p);
    shown.after_message();
    progress_meter meter(ideal_counts(p.prof, read), [&shown, &meter](unsigned pc) {
        shown.show(pc);
        shown.next_percent_in(meter.counts_to_next());
    });
    const std::uint64_t start = p.clk.now_ns();
    p.bus.address_naks = 0;
    {
        // Reads have no comparison to catch a misread, so they keep the design timing.
        const scoped_assign design(p.bus.speed, bus_speed::design);
        with_meter(p.bus, meter, read);
    }
    shown.remove();
    if (p.bus.stopped) {
        // A read cut short is not decoded: the pages keep what they showed.
        tell_transfer(p, {record_operation::f2, transfer_result::interrupted, p.clk.now_ns() - start, 0, false});
        stopped_result(p);
        return;
    }
    comchkcs(p);
    // The screen shows what was read, as it always has; the record says when it was no pager's.
    transfer_report done{record_operation::f2, transfer_result::ok, p.clk.now_ns() - start, 0, false};
    done.cause = read_cause(p);
    if (done.cause != failure_cause::none) done.result = transfer_result::fail;
    tell_transfer(p, done);
}

write_result write_to_pager(programmer& p) {
    if (supply_missing(p)) {
        tell_transfer(p, {record_operation::f1, transfer_result::supply, 0, 0, true});
        return {};
    }
    dispcommsg(p, msgno::writing);
    encode_result code = encode_for_pager(p);
    if (code != encode_result::done) {
        encoder_error(p, code);
        return {};
    }
    // Refused by the record (its claim not stored, or an open claim on an address): nothing is
    // sent, and the screen ends it as a write cut short; the reason is told when the program ends.
    if (p.before_write && !p.before_write(record_operation::f1)) {
        stopped_result(p);
        return {};
    }
    message_line_progress shown(p);
    // The speed is named only when --fast was asked for; otherwise the line is as it always was.
    const bool fast_asked = p.bus.speed == bus_speed::fast;
    auto speed_word = [fast_asked](bus_speed s) { return !fast_asked ? "" : s == bus_speed::fast ? " fast" : " normal"; };
    write_view view;
    view.sending = [&](bus_speed s, const write_result* failed) {
        shown.catch_up();
        if (failed != nullptr) dispcommsg(p, msgno::writing);
        shown.after_message(speed_word(s));
    };
    view.verifying = [&](bus_speed s) {
        shown.remove();
        dispcommsg(p, msgno::verifying);
        shown.after_message(speed_word(s));
    };
    view.progress = [&shown](unsigned pc) { shown.show(pc); };
    view.next_percent_in = [&shown](std::uint64_t counts) { shown.next_percent_in(counts); };
    const write_result r = send_and_verify(p, view);
    shown.remove();
    tell_transfer(p, write_report(p, record_operation::f1, r, r.took_ns));
    if (r.stopped) {
        stopped_result(p);
        return r;
    }
    color(p, 2);
    if (r.verified) {
        cputs(p, "ok!");
        step_after_verified_write(p);
    } else {
        cputs(p, "fail!");
    }
    color(p, 1);
    p.st.commode = com::result_shown;
    return r;
}

}  // namespace pgm
