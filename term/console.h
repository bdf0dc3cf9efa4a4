// The console seam: the virtual screen the programs draw on, the BIOS-style keyboard they read,
// and the beep. Backends: the ncursesw terminal (term_console) and the scripted test console.
#pragma once

#include <cstdint>

#include "term/vscreen.h"

namespace pgm {

class console {
public:
    vscreen& screen() { return screen_; }
    const vscreen& screen() const { return screen_; }

    // Waits for a key and returns its 16-bit BIOS code (scan code high, character low).
    // Whatever the screen holds is shown before the wait.
    virtual std::uint16_t wait_key() = 0;
    // True when a key is waiting, without taking it.
    virtual bool key_waiting() = 0;
    // The bell.
    virtual void beep() = 0;
    // Shows the screen as it stands, without waiting: progress during a long transfer.
    virtual void present() {}

protected:
    ~console() = default;

private:
    vscreen screen_;
};

}  // namespace pgm
