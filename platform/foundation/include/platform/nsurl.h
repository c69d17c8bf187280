// NSURL: the location of a file or folder (file URLs only), held by std::shared_ptr.
// Immutable: every operation is [any-thread].
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NSURL {
public:
    // Use fileURLWithPath; path must be absolute.
    explicit NSURL(std::string absolutePath);

    // [any-thread] A relative path is taken from the current folder; trailing slashes are
    // dropped. Null for an empty path.
    static std::shared_ptr<NSURL> fileURLWithPath(std::string_view path);

    // [any-thread] This location with one more path component: "/a/b" and "c" give "/a/b/c".
    // Slashes around the component are dropped; an empty component gives the same location.
    std::shared_ptr<NSURL> URLByAppendingPathComponent(std::string_view component) const;

    // The file-system path, without trailing slash ("/" for the root).
    const std::string& path() const { return filePath; }
    std::string lastPathComponent() const;
    // file:///a/b%20c
    std::string absoluteString() const;
    std::string description() const { return absoluteString(); }

    friend bool operator==(const NSURL& left, const NSURL& right) { return left.filePath == right.filePath; }

private:
    std::string filePath;
};

} // namespace platform
