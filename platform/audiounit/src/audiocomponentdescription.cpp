#include "platform/audiocomponentdescription.h"

namespace platform {

OSType UTGetOSTypeFromString(std::string_view text) {
    if (text.size() != 4) return 0;
    OSType code = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A byte above 0x7F is part of a multi-byte character: the text is not four characters.
        if (byte > 0x7F) return 0;
        code = (code << 8) | byte;
    }
    return code;
}

std::string UTCreateStringForOSType(OSType code) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(code >> (8 * (3 - i)));
        if (byte >= 0x20 && byte < 0x7F) text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    return text;
}

} // namespace platform
