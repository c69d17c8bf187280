#include "hosting/plugincall.h"

#include "platform/nslog.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace Orvanne::Mox {
namespace {

// The readable name of the exception being handled, or an empty text when it has none.
std::string currentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return {};
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

// "std::runtime_error: its text", or the type alone for an exception that is not a std::exception.
std::string describeCurrentException() {
    std::string description = currentExceptionType();
    try {
        throw;
    } catch (const std::exception& exception) {
        const char* text = exception.what();
        if (text && *text) description += std::string(description.empty() ? "" : ": ") + text;
    } catch (...) {
    }
    return description.empty() ? "an exception" : description;
}

// Whether this is the 1st, 10th, 100th, ... exception out of `what`.
bool worthLogging(const std::string& what, std::uint64_t& count) {
    static std::mutex mutex;
    static std::map<std::string, std::uint64_t> counts;
    std::lock_guard lock(mutex);
    count = ++counts[what];
    for (std::uint64_t power = 1; power <= count; power *= 10)
        if (power == count) return true;
    return false;
}

} // namespace

void logPluginException(const char* what) noexcept {
    try {
        const std::string call = what ? what : "a call";
        std::uint64_t count = 0;
        if (!worthLogging(call, count)) return;
        const std::string description = describeCurrentException();
        if (count == 1)
            platform::NSLog("plug-in misbehaving: %@ threw %@; taken as that call's failure", call, description);
        else
            platform::NSLog("plug-in misbehaving: %@ threw %@ (%@ times so far); taken as that call's failure", call,
                            description, count);
    } catch (...) {
        // Out of memory while logging: the failure itself is already contained.
    }
}

} // namespace Orvanne::Mox
