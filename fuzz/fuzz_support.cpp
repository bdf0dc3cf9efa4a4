// The shared parts of the fuzz targets. A failed check prints what broke and aborts, so
// libFuzzer keeps the input as a crash.
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"

namespace pgm::fuzz {

namespace {

// keys_of picks from this table by a byte modulo its size, so reordering, adding or removing an
// entry changes which keys a saved input replays.
constexpr std::array<std::uint16_t, 28> named_keys{
    key::esc,   key::enter, key::tab,    key::backspace, key::space,    key::f1,       key::f2,
    key::f3,    key::f4,    key::up,     key::down,      key::left,     key::right,    key::pgup,
    key::pgdn,  key::home,  key::end,    key::insert,    key::del,      key::slash,    key::kp_plus,
    key::kp_minus, key::kp_star, key::ctrl_j, key::ctrl_k, key::ctrl_l, key::upper_y, key::lower_y,
};

// The two stored characters as a number, with any non-digit counted as 0: "4" followed by a blank
// gives 40.
int length_of(const Structpbox& b) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    return digit(b.length[0]) * 10 + digit(b.length[1]);
}

// Compares characters, not the value: a blank field is not zero here although length_of gives 0
// for it.
bool is_zero(const Structpbox& b) { return b.length[0] == '0' && b.length[1] == '0'; }

}  // namespace

const VariantProfile& profile_of(std::uint8_t pick) {
    static constexpr const VariantProfile* all[] = {&kaprog_profile, &mprog_profile, &kaprog01_profile};
    return *all[pick % 3];
}

// Every byte string maps to some key sequence, so no input is rejected; a key takes one byte, or
// three for a raw code.
std::vector<fuzz_key> keys_of(std::span<const std::uint8_t> bytes) {
    std::vector<fuzz_key> keys;
    keys.reserve(bytes.size());
    bool ahead = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        std::uint16_t code;
        // A prefix that marks the next key as ahead. Repeated prefixes count once, and one at the
        // end of the input has no effect.
        if (b == 0x7F) {
            ahead = true;
            continue;
        } else if (b >= 0x20 && b <= 0x7E) {
            code = key::of_char(static_cast<char>(b));
        } else if (b >= 0xF0 && i + 2 < bytes.size()) {
            // High byte first: F0 3B 00 gives code 0x3B00. With fewer than two bytes left, the F0
            // falls through to the table below.
            code = static_cast<std::uint16_t>(bytes[i + 1] << 8 | bytes[i + 2]);
            i += 2;
        } else {
            // 0x9D is 29 after the subtraction, and 29 % 28 picks entry 1, enter.
            code = named_keys[static_cast<std::size_t>(b >= 0x80 ? b - 0x80 : b) % named_keys.size()];
        }
        keys.push_back({code, ahead});
        ahead = false;
    }
    return keys;
}

std::uint16_t fuzz_console::wait_key() {
    if (prog_ != nullptr) check_screen(*prog_, "before a key");
    // Running out of keys is the normal end of an input. The throw leaves the program's key loop
    // from whatever depth it was waiting at.
    if (next_ == keys_.size()) throw input_exhausted{};
    std::uint16_t k = keys_[next_++].code;
    // While a file name is being typed, a slash becomes an underscore, so the name cannot lead
    // into another folder. Only the low byte is compared, which catches the slash under any high
    // byte.
    if (prog_ != nullptr && prog_->st.work == work_mode::command && (prog_->st.commode == com::save_name || prog_->st.commode == com::load_name) &&
        (k & 0xFF) == '/')
        k = key::of_char('_');
    if (k == key::f2 || k == key::f4) outside_data_ = true;
    return k;
}

namespace {

// Not recursive: unlink fails on a subfolder, which stays. A folder that cannot be opened is
// passed over silently.
void empty_folder(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") ::unlink((path + "/" + e->d_name).c_str());
    }
    ::closedir(d);
}

// At namespace scope because the function given to atexit can capture nothing.
std::string folder_to_remove;

}  // namespace

scratch_folder::scratch_folder() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp replaces the six X characters in place, so afterwards this string holds the real
    // name.
    std::string templ = std::string(base) + "/pgfz-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("fuzz scratch folder");
        std::abort();
    }
    path_ = templ;
    // libFuzzer ends through exit() after its last run.
    folder_to_remove = path_;
    std::atexit([] {
        empty_folder(folder_to_remove);
        ::rmdir(folder_to_remove.c_str());
    });
}

void scratch_folder::clear() const { empty_folder(path_); }

// Keeps the old working folder as a descriptor, which the destructor can return to without knowing
// its path.
scratch_folder::inside::inside(const scratch_folder& f) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (back_ < 0 || ::chdir(f.path().c_str()) != 0) {
        std::perror("fuzz scratch folder");
        std::abort();
    }
}

scratch_folder::inside::~inside() {
    if (::fchdir(back_) != 0) std::abort();
    ::close(back_);
}

// Must run before the working folder changes, since getcwd supplies the prefix; otherwise crash
// files would land in the scratch folder and be deleted with it. A prefix or exact path given by
// the caller wins.
void absolute_artifact_prefix(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        std::string_view a = (*argv)[i];
        if (a.starts_with("-artifact_prefix=") || a.starts_with("-exact_artifact_path=")) return;
    }
    // Static because argv points into both after the return.
    static std::string flag;
    static std::vector<char*> args;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return;
    flag = std::string("-artifact_prefix=") + cwd + "/";
    args.assign(*argv, *argv + *argc);
    args.push_back(flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

[[noreturn]] void fail(const char* what, const programmer& p) {
    std::fprintf(stderr, "fuzz check failed: %s (%.*s, mode %d submode %d digit %d work %d commode %d)\n", what,
                 static_cast<int>(p.prof.program.size()), p.prof.program.data(), p.st.mode, p.st.submode,
                 p.st.digit, static_cast<int>(p.st.work), static_cast<int>(p.st.commode));
    std::abort();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void check_screen(const programmer& p, const char* where) {
    const cell_pos c = p.con.screen().cursor();
    // Positions count from 1, and one column past the right edge is allowed.
    if (c.x < 1 || c.x > vscreen::cols + 1 || c.y < 1 || c.y > vscreen::rows) {
        std::fprintf(stderr, "cursor at (%d, %d) %s\n", c.x, c.y, where);
        fail("cursor off the screen", p);
    }
}

// Call after each key with the state from before it; left_at_zero_ carries over between calls, one
// bit per drop.
void drop_invariants::after_key(const programmer& p, const EditorState& before) {
    int total = 0;
    for (std::size_t j = 0; j < 12; ++j) {
        const Structpbox& b = p.cfg.pubbox[j];
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << j);
        // An entry in progress: the tens digit typed, the units digit still to come.
        const bool typing_before = before.mode == 4 && before.submode == j && before.digit == 1;
        const bool on_it_now = p.st.mode == 4 && p.st.submode == j;
        const bool typing_now = on_it_now && p.st.digit == 1;
        // A bit is set when the cursor leaves a drop after its tens digit with the length at 00,
        // in profiles without the zero refusal. Any other length clears it.
        if (!is_zero(b))
            left_at_zero_ = static_cast<std::uint16_t>(left_at_zero_ & ~bit);
        else if (!p.prof.zero_length_refusal && typing_before && !on_it_now)
            left_at_zero_ = static_cast<std::uint16_t>(left_at_zero_ | bit);
        // Comes after the bit update, so inactive drops are tracked too and are judged correctly
        // once activated.
        if (b.active != 1) continue;
        total += length_of(b);
        if (is_zero(b) && !typing_now && (left_at_zero_ & bit) == 0) {
            std::fprintf(stderr, "drop %zu\n", j);
            fail("an active mail drop of length 00", p);
        }
    }
    // Lengths 60 and 40 pass; 60 and 41 fail.
    if (total > 100) {
        std::fprintf(stderr, "total %d\n", total);
        fail("active mail drops longer than 100 in all", p);
    }
    if (p.cfg.address[0].msgtype != 0) fail("address 1 is not private", p);
}

}  // namespace pgm::fuzz
