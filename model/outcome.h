// The result of one of our operations that can fail: success, or the reason in words, ready to
// be shown after the program's name. Operations whose outcome follows a fixed convention of the
// device or the file (1/0 bytes, encoder codes, transfers that always run to the end) keep it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pgm {

class [[nodiscard]] outcome {
public:
    outcome() = default;  // success
    static outcome failure(std::string why) {
        outcome o;
        o.error_ = std::move(why);
        return o;
    }

    explicit operator bool() const noexcept { return !error_.has_value(); }
    // The reason; empty on success.
    const std::string& error() const noexcept {
        static const std::string none;
        return error_ ? *error_ : none;
    }

private:
    std::optional<std::string> error_;
};

}  // namespace pgm
