/*
 * Holds a file path and gives its parts or its percent-encoded file URL. fileURLWithPath completes
 * a relative path with the current directory, and the constructor cuts trailing slashes, so
 * lastPathComponent can take whatever follows the last slash.
 */
#include "platform/nsurl.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// The size test keeps the root: "/a//" becomes "/a", but "//" stops at "/".
void dropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

} // namespace

NSURL::NSURL(std::string absolutePath) : filePath(std::move(absolutePath)) { dropTrailingSlashes(filePath); }

std::shared_ptr<NSURL> NSURL::fileURLWithPath(std::string_view path) {
    if (path.empty()) return nullptr;
    if (path.front() == '/') return std::make_shared<NSURL>(std::string(path));
    std::error_code error;
    const auto current = std::filesystem::current_path(error);
    if (error) return nullptr;
    return std::make_shared<NSURL>((current / std::filesystem::path(path)).string());
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(std::string_view component) const {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    while (!component.empty() && component.back() == '/') component.remove_suffix(1);
    // A component that was empty or only slashes gives a new URL with the same path.
    if (component.empty()) return std::make_shared<NSURL>(filePath);
    std::string path = filePath;
    // The root already ends in a slash; without this test "/" and "a" would give "//a".
    if (path.empty() || path.back() != '/') path += '/';
    path.append(component);
    return std::make_shared<NSURL>(std::move(path));
}

std::string NSURL::lastPathComponent() const {
    const auto slash = filePath.rfind('/');
    if (filePath == "/" || slash == std::string::npos) return filePath;
    return filePath.substr(slash + 1);
}

std::string NSURL::absoluteString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : filePath) {
        // A plain char may be negative, which would index outside digits; byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            text += c;
        } else {
            text += '%';
            text += digits[byte >> 4];
            text += digits[byte & 0xf];
        }
    }
    return text;
}

} // namespace platform
