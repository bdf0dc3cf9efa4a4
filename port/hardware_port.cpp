// What the real-port backends share; each backend parses and opens its own port names.
#include "port/hardware_port.h"

namespace pgm {

hardware_port::~hardware_port() = default;

bool numbered_name(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return false;
    for (char c : text.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace pgm
