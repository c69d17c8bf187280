// NSError: a small value type that tells what failed, by domain and code. [any-thread]
//
//     if (outError) *outError = NSError::errorWithDomain(NSOSStatusErrorDomain, -10868, nullptr);
#pragma once

#include "platform/nsdictionary.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Domains.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";

// The user-information key whose string is the error's localizedDescription.
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";

// Codes of NSCocoaErrorDomain that this layer reports.
inline constexpr std::int64_t NSFileReadNoSuchFileError = 260;
inline constexpr std::int64_t NSFileReadUnknownError = 256;
inline constexpr std::int64_t NSFileReadCorruptFileError = 259;
inline constexpr std::int64_t NSFileWriteUnknownError = 512;
inline constexpr std::int64_t NSExecutableLoadError = 3587;
inline constexpr std::int64_t NSPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t NSPropertyListWriteInvalidError = 3852;

class NSError {
public:
    // The empty error (no domain, code 0), for out-parameters that a failure fills.
    NSError() = default;
    NSError(std::string domain, std::int64_t code, std::shared_ptr<NSDictionary> userInfo = nullptr)
        : errorDomain(std::move(domain)), errorCode(code), errorUserInfo(std::move(userInfo)) {}

    static NSError errorWithDomain(std::string domain, std::int64_t code, std::shared_ptr<NSDictionary> userInfo) {
        return NSError(std::move(domain), code, std::move(userInfo));
    }
    // An error whose user information holds only a description.
    static NSError errorWithDescription(std::string domain, std::int64_t code, std::string description);

    const std::string& domain() const { return errorDomain; }
    std::int64_t code() const { return errorCode; }
    // Null when the error was made without user information.
    const std::shared_ptr<NSDictionary>& userInfo() const { return errorUserInfo; }

    // The user information's NSLocalizedDescriptionKey string, or
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    // Error Domain=<domain> Code=<code> "<localizedDescription>"
    std::string description() const;

    // Same domain, code and user information (compared by contents).
    friend bool operator==(const NSError& left, const NSError& right);

private:
    std::string errorDomain;
    std::int64_t errorCode = 0;
    std::shared_ptr<NSDictionary> errorUserInfo;
};

} // namespace platform
