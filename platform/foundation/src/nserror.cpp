/*
 * Builds errors that carry their text in the user info dictionary, renders them as text and
 * compares them by content.
 */
#include "platform/nserror.h"

namespace platform {

NSError NSError::errorWithDescription(std::string domain, std::int64_t code, std::string description) {
    return NSError(std::move(domain), code,
                   NSDictionary::dictionaryWithEntries({{NSLocalizedDescriptionKey, std::move(description)}}));
}

std::string NSError::localizedDescription() const {
    if (errorUserInfo) {
        if (const auto* text = errorUserInfo->objectForKey(NSLocalizedDescriptionKey).string()) return *text;
    }
    // Reached without user info or without a string under the key; domain D and code 4 end in "(D
    // error 4.)".
    return "The operation couldn\u2019t be completed. (" + errorDomain + " error " + std::to_string(errorCode) + ".)";
}

std::string NSError::description() const {
    return "Error Domain=" + errorDomain + " Code=" + std::to_string(errorCode) + " \"" + localizedDescription() + "\"";
}

bool operator==(const NSError& left, const NSError& right) {
    if (left.errorDomain != right.errorDomain || left.errorCode != right.errorCode) return false;
    // Null and empty user info count as the same. Past the next test both pointers are non-null,
    // so they can be dereferenced.
    const auto empty = [](const std::shared_ptr<NSDictionary>& info) { return !info || info->count() == 0; };
    if (empty(left.errorUserInfo) || empty(right.errorUserInfo))
        return empty(left.errorUserInfo) && empty(right.errorUserInfo);
    return left.errorUserInfo->isEqualToDictionary(*right.errorUserInfo);
}

} // namespace platform
