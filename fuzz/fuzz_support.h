// What the fuzz targets share: bytes turned into BIOS key codes, a console that hands them out
// and stops the loop when they run out, a private scratch folder, and the checks that abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "state/programmer.h"
#include "profiles/variant_profile.h"

namespace pgm::fuzz {

// Thrown by wait_key when the input has no key left; caught by the target, never by the program.
struct input_exhausted {};

// The three deliverables; a byte picks one by its value modulo 3.
const VariantProfile& profile_of(std::uint8_t pick);

struct fuzz_key {
    std::uint16_t code;
    bool typed_ahead;  // already waiting when the program looks (key_waiting), so a flush takes it
};

// One key per byte: printable ASCII as typed, 0xF0..0xFF followed by two bytes a raw 16-bit
// code, 0x7F marks the next key typed ahead, every other byte one of the keys the programs
// name (0x80 Esc, 0x81 Enter, 0x85 F1 ...).
std::vector<fuzz_key> keys_of(std::span<const std::uint8_t> bytes);

// Keys are typed one at a time, each when the program waits for it, unless marked typed ahead:
// the programs flush waiting keys at every message, so a console that reported every key left
// as waiting would lose the whole input at the first message.
class fuzz_console final : public console {
public:
    explicit fuzz_console(std::vector<fuzz_key> keys) : keys_(std::move(keys)) {}

    // File names typed while `p` asks for one lose their '/', so every save and load stays in
    // the scratch folder (the current directory).
    void watch(const programmer& p) { prog_ = &p; }

    std::uint16_t wait_key() override;
    bool key_waiting() override { return next_ < keys_.size() && keys_[next_].typed_ahead; }
    void beep() override {}

    // A key that brings outside data (F2 reads the pager, F4 loads a file) has been handed out.
    bool outside_data() const { return outside_data_; }

private:
    std::vector<fuzz_key> keys_;
    std::size_t next_ = 0;
    const programmer* prog_ = nullptr;
    bool outside_data_ = false;
};

// A folder of our own under /dev/shm (or /tmp), removed at exit. While an `inside` lives it is
// the current directory, so the names a run saves and loads stay in it; clear() empties it
// between inputs so no run sees another's files.
class scratch_folder {
public:
    scratch_folder();
    const std::string& path() const { return path_; }
    void clear() const;

    class inside {
    public:
        explicit inside(const scratch_folder& f);
        ~inside();
        inside(const inside&) = delete;
        inside& operator=(const inside&) = delete;

    private:
        int back_ = -1;
    };

private:
    std::string path_;
};

// For LLVMFuzzerInitialize: an absolute -artifact_prefix (the current directory) unless one is
// given, so a crash found while a run is inside its scratch folder is kept where it is looked for.
void absolute_artifact_prefix(int* argc, char*** argv);

// Aborts with a message unless the cursor is on the screen (column 81 is where output past the
// last column leaves it).
void check_screen(const programmer& p, const char* where);

// Tracks the mail-drop invariants of an editing run from the defaults: active lengths total at
// most 100, no active drop of length 00, address 1 private. Call after every key with the
// editor state from before it.
class drop_invariants {
public:
    void after_key(const programmer& p, const EditorState& before);

private:
    // A length reads 00 while its entry is half done (a tens 0 over a units 0). kaprog and
    // kaprog01 let the cursor leave it so (mprog refuses); such a drop keeps its 00 until it
    // gets a length, and is not counted against the editors.
    std::uint16_t left_at_zero_ = 0;  // one bit per drop
};

[[noreturn]] void fail(const char* what, const programmer& p);
// The same for a check that has no programmer to describe.
[[noreturn]] void fail(const char* what);

}  // namespace pgm::fuzz
