// The shortest decimal text that reads back as the same double.
#pragma once

#include <charconv>
#include <string>

namespace platform {

inline std::string realText(double real) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    return std::string(buffer, result.ptr);
}

} // namespace platform
