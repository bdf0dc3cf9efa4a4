// 16-bit PC BIOS key codes as the keyboard service returns them: scan code in the high byte,
// character in the low byte (0 for keys without a character). Compared whole, as the PC did.
#pragma once

#include <cstdint>

namespace pgm::key {

inline constexpr std::uint16_t esc = 0x011B;
inline constexpr std::uint16_t enter = 0x1C0D;
inline constexpr std::uint16_t tab = 0x0F09;
inline constexpr std::uint16_t backspace = 0x0E08;
inline constexpr std::uint16_t space = 0x3920;
inline constexpr std::uint16_t f1 = 0x3B00;
inline constexpr std::uint16_t f2 = 0x3C00;
inline constexpr std::uint16_t f3 = 0x3D00;
inline constexpr std::uint16_t f4 = 0x3E00;
inline constexpr std::uint16_t up = 0x4800;
inline constexpr std::uint16_t down = 0x5000;
inline constexpr std::uint16_t left = 0x4B00;
inline constexpr std::uint16_t right = 0x4D00;
inline constexpr std::uint16_t pgup = 0x4900;
inline constexpr std::uint16_t pgdn = 0x5100;
inline constexpr std::uint16_t home = 0x4700;
inline constexpr std::uint16_t end = 0x4F00;
inline constexpr std::uint16_t insert = 0x5200;
inline constexpr std::uint16_t del = 0x5300;
inline constexpr std::uint16_t slash = 0x352F;
inline constexpr std::uint16_t kp_plus = 0x4E2B;
inline constexpr std::uint16_t kp_minus = 0x4A2D;
inline constexpr std::uint16_t kp_star = 0x372A;
inline constexpr std::uint16_t ctrl_j = 0x240A;
inline constexpr std::uint16_t ctrl_k = 0x250B;
inline constexpr std::uint16_t ctrl_l = 0x260C;
inline constexpr std::uint16_t upper_y = 0x1559;
inline constexpr std::uint16_t lower_y = 0x1579;
inline constexpr std::uint16_t digit_0 = 0x0B30;
inline constexpr std::uint16_t digit_1 = 0x0231;
inline constexpr std::uint16_t kp_0_numlock = 0x5230;  // keypad 0 and 1 with NumLock on
inline constexpr std::uint16_t kp_1_numlock = 0x4F31;

// The code of a printable ASCII character typed on a US PC keyboard (shifted where needed),
// or 0 for a byte that no single key produces.
std::uint16_t of_char(char c);

}  // namespace pgm::key
