// The guards of a transfer: the two-wire bracket, closed on every way out of its scope (an
// exception included), and settings of the bus context that are always put back.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "bus/at24c01.h"
#include "bus/lines.h"
#include "port/interface_lines.h"

namespace pgm {

// Gives `place` the value `value` for the guard's lifetime and puts the old one back however the
// scope is left: bus.speed for a repeat at the design timing, bus.observer for a meter.
template <class T>
class scoped_assign {
public:
    scoped_assign(T& place, std::type_identity_t<T> value) : place_(place), old_(std::move(place)) {
        place_ = std::move(value);
    }
    ~scoped_assign() { place_ = std::move(old_); }
    scoped_assign(const scoped_assign&) = delete;
    scoped_assign& operator=(const scoped_assign&) = delete;

private:
    T& place_;
    T old_;
};

// Gives the two-wire lines back (release_pin) on every way out of its scope: the single exit of a
// transfer. Made before a sequence that takes the lines itself (reset_5001, then ini_pin unless a
// stop came first), it also ends a transfer stopped before ini_pin with release_pin, as the
// design ends every stopped transfer. While an exception unwinds, every output line goes back to
// its idle level, and the release tells no observer
// of its waits: the observer may be what threw. Otherwise the observer hears them as any others
// and must not throw then (a destructor's exception ends the program).
class bus_release {
public:
    explicit bus_release(iface_ctx& bus) : bus_(bus), unwinding_(std::uncaught_exceptions()) {}
    ~bus_release() {
        if (std::uncaught_exceptions() > unwinding_) {
            const scoped_assign quiet(bus_.observer, nullptr);
            // The exception may have come in the middle of a decoder frame, which the design's
            // release does not end: the decoder's lines go back to their idle levels first.
            for (const interface_line& l : interface_lines)
                if (is_output(l) && l.id != line_id::reset && l.id != line_id::scl && l.id != line_id::sda)
                    set_line(bus_, l.id, l.idle);
            release_pin(bus_);
        } else {
            release_pin(bus_);
        }
    }
    bus_release(const bus_release&) = delete;
    bus_release& operator=(const bus_release&) = delete;

private:
    iface_ctx& bus_;
    int unwinding_;  // exceptions already in flight when the guard was made
};

// Takes the lines for a transfer (ini_pin) and gives them back (release_pin) on every way out,
// also when ini_pin itself is cut short.
class bus_bracket {
public:
    explicit bus_bracket(iface_ctx& bus) : release_(bus) { ini_pin(bus); }

private:
    bus_release release_;
};

}  // namespace pgm
