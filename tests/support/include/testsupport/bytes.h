// Text as the bytes of a state blob, a stream or a file, for tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

} // namespace testsupport
