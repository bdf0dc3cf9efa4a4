// Whole files in and out for the tests that check what the programs wrote or read, and the
// fresh folder each of those tests works in.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pgm::test {

// A new folder /tmp/<tag>XXXXXX, removed with all it holds when the object goes. The name is
// short, so paths in it fit the 42 characters of a file name typed on the message line.
class temp_folder {
public:
    explicit temp_folder(std::string_view tag) {
        std::string templ = "/tmp/" + std::string(tag) + "XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot make a folder " + templ + ": " + std::strerror(errno));
        path_ = templ;
    }
    ~temp_folder() {
        // A test may have taken the write permission away to provoke an error.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_all(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    write_all(p, std::span<const std::uint8_t>(bytes));
}

}  // namespace pgm::test
