// The result of one of our operations that can fail: success, or the reason in words, ready to
// be shown after the program's name. Operations whose outcome follows a fixed convention of the
// device or the file (1/0 bytes, encoder codes, transfers that always run to the end) keep it.
#pragma once

#include <cassert>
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

// An operation that gives a value when it succeeds: the value, or the outcome that says why there
// is none. `return value;` and `return outcome::failure(why);` both make one.
template <class T>
class [[nodiscard]] result {
public:
    result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
    // Only a failure: a success without its value would leave nothing to read.
    result(outcome failed) : status_(std::move(failed)) { assert(!status_); }  // NOLINT
    static result failure(std::string why) { return result(outcome::failure(std::move(why))); }

    explicit operator bool() const noexcept { return value_.has_value(); }
    const std::string& error() const noexcept { return status_.error(); }
    const outcome& status() const noexcept { return status_; }

    // The value; only after a success.
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    outcome status_;
};

}  // namespace pgm
