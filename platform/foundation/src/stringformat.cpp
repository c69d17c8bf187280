/*
 * Expands a printf-like format from a list of typed arguments instead of C varargs.
 * formatWithArguments copies plain text and collects each conversion's flags, width, precision and
 * length; convert then chooses the C type from the letter and the argument's kind and lets
 * snprintf do the layout. Because the length modifier is rebuilt here and not passed through, the
 * value handed to snprintf has the size its format names. Arguments are used from left to right, a
 * "*" takes one as well, and surplus ones are ignored.
 */
#include "platform/stringformat.h"

#include "realtext.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

// The pointer is kept beside the copied text so that %p can print the address; a null string reads
// as "(null)".
FormatArgument::FormatArgument(const char* text)
    : kind(Kind::text), textValue(text ? text : "(null)"), pointerValue(text) {}

namespace {

// One conversion of the format: the parts printf understands, rebuilt from what was read.
struct Conversion {
    std::string flags;
    std::string width;     // digits, or empty
    std::string precision; // "." and digits, or empty
    // Says how many low bits of an integer count. The value is still printed as a 64-bit one,
    // after being cut to this width.
    int integerBits = 32;  // from the length modifier
    char conversion = 0;
};

// Runs snprintf twice: first to measure, then to write. The extra byte is for the terminating
// null, which snprintf always writes, and is cut off at the end. An error or an empty result gives
// an empty string. The values must have exactly the types that the conversion names.
std::string printed(const std::string& conversion, auto... values) {
    const int size = std::snprintf(nullptr, 0, conversion.c_str(), values...);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), conversion.c_str(), values...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Keeps the low bits and extends their sign, so 200 printed with %hhd gives -56.
std::int64_t cutSigned(std::uint64_t bits, int width) {
    switch (width) {
    case 8: return static_cast<std::int8_t>(bits);
    case 16: return static_cast<std::int16_t>(bits);
    case 32: return static_cast<std::int32_t>(bits);
    default: return static_cast<std::int64_t>(bits);
    }
}

// Width 64 is handled apart because shifting a 64-bit value by 64 is undefined. For -1 at width 32
// the mask leaves 4294967295.
std::uint64_t cutUnsigned(std::uint64_t bits, int width) {
    return width >= 64 ? bits : bits & ((std::uint64_t{1} << width) - 1);
}

// The argument as text, for %@, %s and arguments of the wrong kind.
std::string textOf(const FormatArgument& argument) {
    switch (argument.kind) {
    case FormatArgument::Kind::signedInteger: return std::to_string(argument.signedValue);
    case FormatArgument::Kind::unsignedInteger: return std::to_string(argument.unsignedValue);
    case FormatArgument::Kind::real: return realText(argument.realValue);
    case FormatArgument::Kind::text: return argument.textValue;
    case FormatArgument::Kind::pointer:
        return argument.pointerValue ? printed("%p", const_cast<const void*>(argument.pointerValue)) : "(null)";
    }
    return {};
}

// Integer conversions share this 64-bit pattern and cut it afterwards. Text counts as 0 here, so
// callers that want it shown must test for it first.
std::uint64_t bitsOf(const FormatArgument& argument) {
    switch (argument.kind) {
    case FormatArgument::Kind::signedInteger: return static_cast<std::uint64_t>(argument.signedValue);
    case FormatArgument::Kind::unsignedInteger: return argument.unsignedValue;
    case FormatArgument::Kind::real: {
        const double real = argument.realValue;
        // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
        // answered before the casts.
        if (std::isnan(real)) return 0;
        if (real <= -0x1p63) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
        if (real >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
        // Negative numbers go through the signed type, so -1.5 becomes the bits of -1; others go
        // straight to unsigned, which keeps values from 2^63 up.
        return real < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(real)) : static_cast<std::uint64_t>(real);
    }
    case FormatArgument::Kind::pointer: return reinterpret_cast<std::uintptr_t>(argument.pointerValue);
    case FormatArgument::Kind::text: return 0;
    }
    return 0;
}

// Reads a "*" width or precision. Unsigned values are capped before the cast to signed, or 2^64 -
// 1 would turn into -1 and look like a negative width.
int intOf(const FormatArgument& argument) {
    const std::int64_t value = argument.kind == FormatArgument::Kind::unsignedInteger
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(argument.unsignedValue, INT_MAX))
                                   : static_cast<std::int64_t>(bitsOf(argument));
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Width and precision work as for %s: "%.3s" with "abcdef" gives "abc". Text after an embedded
// null is not printed, since a C string is passed.
std::string asText(const Conversion& conversion, const std::string& text) {
    return printed("%" + conversion.flags + conversion.width + conversion.precision + "s", text.c_str());
}

std::string convert(const Conversion& conversion, const FormatArgument& argument) {
    const std::string head = "%" + conversion.flags + conversion.width + conversion.precision;
    const char c = conversion.conversion;
    const bool isText = argument.kind == FormatArgument::Kind::text;
    switch (c) {
    case '@':
    case 's': return asText(conversion, textOf(argument));
    case 'd':
    case 'i':
        // Text given to a number conversion is shown as it is, with the same width and precision;
        // its digits are not parsed.
        if (isText) return asText(conversion, argument.textValue);
        return printed(head + "lld", static_cast<long long>(cutSigned(bitsOf(argument), conversion.integerBits)));
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (isText) return asText(conversion, argument.textValue);
        return printed(head + "ll" + c,
                       static_cast<unsigned long long>(cutUnsigned(bitsOf(argument), conversion.integerBits)));
    case 'c':
        if (isText) return asText(conversion, argument.textValue);
        // Only the low byte is used, and it is passed as int because that is what %c takes.
        return printed(head + "c", static_cast<int>(static_cast<unsigned char>(bitsOf(argument))));
    case 'p':
        // Text without a pointer has no address to print, so the text itself is shown.
        if (argument.kind == FormatArgument::Kind::text && !argument.pointerValue)
            return asText(conversion, argument.textValue);
        return printed(head + "p", reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bitsOf(argument))));
    default: { // f F e E g G a A
        double real = 0;
        switch (argument.kind) {
        case FormatArgument::Kind::real: real = argument.realValue; break;
        case FormatArgument::Kind::signedInteger: real = static_cast<double>(argument.signedValue); break;
        case FormatArgument::Kind::unsignedInteger: real = static_cast<double>(argument.unsignedValue); break;
        // Text and pointers have no reading as a real, so they are printed as text.
        default: return asText(conversion, textOf(argument));
        }
        return printed(head + c, real);
    }
    }
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string formatWithArguments(std::string_view format, std::span<const FormatArgument> arguments) {
    static constexpr std::string_view conversions = "@sdiuoxXcpfFeEgGaA";
    std::string result;
    std::size_t next = 0;
    // Once the list is used up this gives null and next stays where it is.
    const auto nextArgument = [&]() -> const FormatArgument* {
        return next < arguments.size() ? &arguments[next++] : nullptr;
    };

    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            result.append(format.substr(i));
            break;
        }
        result.append(format.substr(i, percent - i));
        std::size_t at = percent + 1;
        // A "%%" takes no argument and must be caught before flags and width are read.
        if (at < format.size() && format[at] == '%') {
            result += '%';
            i = at + 1;
            continue;
        }

        Conversion conversion;
        // Set when a "*" finds no argument. Parsing still goes on to the conversion letter, so the
        // scan resumes after it and the whole conversion becomes "(missing)".
        bool missing = false;
        while (at < format.size() && isFlag(format[at])) conversion.flags += format[at++];
        if (at < format.size() && format[at] == '*') {
            ++at;
            if (const FormatArgument* width = nextArgument()) {
                const int value = intOf(*width);
                // As in printf, a negative width means left alignment: -8 becomes the flag "-" and
                // the width 8. INT_MIN has no positive counterpart, so INT_MAX stands in for it.
                if (value < 0) conversion.flags += '-';
                conversion.width = std::to_string(value == INT_MIN ? INT_MAX : std::abs(value));
            } else {
                missing = true;
            }
        } else {
            while (at < format.size() && isDigit(format[at])) conversion.width += format[at++];
        }
        if (at < format.size() && format[at] == '.') {
            ++at;
            // A "." with no digits after it stays as it is, which printf reads as precision zero.
            conversion.precision = ".";
            if (at < format.size() && format[at] == '*') {
                ++at;
                if (const FormatArgument* precision = nextArgument()) {
                    const int value = intOf(*precision);
                    // A negative precision counts as none, as with printf.
                    conversion.precision = value < 0 ? "" : "." + std::to_string(value);
                } else {
                    missing = true;
                }
            } else {
                while (at < format.size() && isDigit(format[at])) conversion.precision += format[at++];
            }
        }
        // The double letters are tested before the single ones, or "hh" would be taken as "h"
        // followed by an unknown letter. The index is at most format.size() here, as substr
        // requires.
        if (format.substr(at, 2) == "hh") {
            conversion.integerBits = 8;
            at += 2;
        } else if (format.substr(at, 2) == "ll") {
            conversion.integerBits = 64;
            at += 2;
        } else if (at < format.size()) {
            switch (format[at]) {
            case 'h': conversion.integerBits = 16; ++at; break;
            case 'l':
            case 'q':
            case 'j':
            case 'z':
            case 't': conversion.integerBits = 64; ++at; break;
            // Skipped without effect, since real arguments are held and printed as double.
            case 'L': ++at; break;
            default: break;
            }
        }
        if (at >= format.size() || conversions.find(format[at]) == std::string_view::npos) {
            // Not a conversion we know (or the format ends): copy it as it stands.
            const std::size_t end = std::min(at + 1, format.size());
            // "%5y" is copied whole, and a "%" at the very end stays a "%". An argument already
            // taken by a "*" is not given back.
            result.append(format.substr(percent, end - percent));
            i = end;
            continue;
        }
        conversion.conversion = format[at];
        i = at + 1;
        const FormatArgument* argument = missing ? nullptr : nextArgument();
        result += argument ? convert(conversion, *argument) : "(missing)";
    }
    return result;
}

} // namespace platform
