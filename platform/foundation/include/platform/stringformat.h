// stringWithFormat: printf-style formatting that checks its arguments at run time.
//
// The platform's log and string formats use %@ for "an object's description". Here every
// argument is converted first, by its C++ type, so that a format can never read the wrong
// thing: %@ takes any argument (strings as they are, numbers in decimal, objects with a
// description(), also through std::shared_ptr, null as "(null)"); %s takes the same. The
// conversions d i u o x X c f F e E g G a A p take numbers (a length modifier such as l, ll, z
// or hh only sets the integer width the value is cut to); flags, width and precision, also as
// *, work as with printf. An argument of another kind prints as its text, a conversion without
// an argument prints "(missing)", and an unknown conversion (%n too) is copied as it stands.
//
//     stringWithFormat("currentPreset Factory: %ld, %@", preset->number(), preset->name())
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// One argument of a format, converted by its type.
class FormatArgument {
public:
    enum class Kind { signedInteger, unsignedInteger, real, text, pointer };

    FormatArgument(bool flag) : kind(Kind::signedInteger), signedValue(flag ? 1 : 0) {}
    template <std::signed_integral Integer>
    FormatArgument(Integer number) : kind(Kind::signedInteger), signedValue(number) {}
    template <std::unsigned_integral Integer>
        requires(!std::same_as<Integer, bool>)
    FormatArgument(Integer number) : kind(Kind::unsignedInteger), unsignedValue(number) {}
    template <class Enumeration>
        requires std::is_enum_v<Enumeration>
    FormatArgument(Enumeration value) : FormatArgument(static_cast<std::underlying_type_t<Enumeration>>(value)) {}
    template <std::floating_point Real>
    FormatArgument(Real number) : kind(Kind::real), realValue(static_cast<double>(number)) {}
    // A null C string prints "(null)".
    FormatArgument(const char* text);
    FormatArgument(char* text) : FormatArgument(static_cast<const char*>(text)) {}
    FormatArgument(std::string_view text) : kind(Kind::text), textValue(text) {}
    FormatArgument(const std::string& text) : kind(Kind::text), textValue(text) {}
    FormatArgument(std::nullptr_t) : kind(Kind::pointer) {}
    // Objects with a description(), by value or through a shared pointer (null gives "(null)").
    template <class Object>
        requires requires(const Object& object) {
            { object.description() } -> std::convertible_to<std::string>;
        }
    FormatArgument(const Object& object) : kind(Kind::text), textValue(object.description()) {}
    template <class Object>
        requires requires(const Object& object) {
            { object.description() } -> std::convertible_to<std::string>;
        }
    FormatArgument(const std::shared_ptr<Object>& object)
        : kind(Kind::text), textValue(object ? std::string(object->description()) : "(null)"), pointerValue(object.get()) {}
    // Other pointers print as addresses.
    template <class Pointee>
        requires(!std::same_as<std::remove_cv_t<Pointee>, char>)
    FormatArgument(Pointee* pointer) : kind(Kind::pointer), pointerValue(pointer) {}

    Kind kind;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    double realValue = 0;
    std::string textValue;
    const volatile void* pointerValue = nullptr;
};

// [any-thread] The text of format with arguments put in.
std::string formatWithArguments(std::string_view format, std::span<const FormatArgument> arguments);

// [any-thread]
template <class... Arguments>
std::string stringWithFormat(std::string_view format, const Arguments&... arguments) {
    const FormatArgument converted[] = {FormatArgument(arguments)..., FormatArgument(nullptr)};
    return formatWithArguments(format, std::span<const FormatArgument>(converted, sizeof...(Arguments)));
}

} // namespace platform
