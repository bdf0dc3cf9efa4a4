// The virtual text screen: all drawing ends here, clipped to 80 x 25.
#include "term/vscreen.h"

namespace pgm {

void vscreen::clear() {
    cells_.fill(cell{' ', attr_});
    cur_ = {1, 1};
    ++gen_;
}

void vscreen::gotoxy(int x, int y) {
    if (x < 1 || x > cols || y < 1 || y > rows) return;
    cur_ = {x, y};
    ++gen_;
}

void vscreen::put(std::uint8_t ch) {
    if (cur_.x <= cols) {
        cells_[static_cast<std::size_t>((cur_.y - 1) * cols + (cur_.x - 1))] = cell{ch, attr_};
        ++cur_.x;  // may stand at cols + 1 after the last column: further output is dropped
    }
    ++gen_;
}

void vscreen::write(std::string_view text) {
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

cell vscreen::at(int x, int y) const {
    if (x < 1 || x > cols || y < 1 || y > rows) return cell{};
    return cells_[static_cast<std::size_t>((y - 1) * cols + (x - 1))];
}

std::string vscreen::text(int y, int x, int n) const {
    std::string s;
    for (int i = 0; i < n && x + i <= cols; ++i) s.push_back(static_cast<char>(at(x + i, y).ch));
    return s;
}

}  // namespace pgm
