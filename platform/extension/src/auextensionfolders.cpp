/*
 * Builds the ordered list of folders that are searched for extensions: the main bundle's plug-ins,
 * the entries of the path variable, the folder under home, then the system folders. The order is a
 * priority, since registerExtensions keeps the first copy of a component it meets. A path is
 * listed once, with the kind under which it first appeared.
 */
#include "platform/auextensionfolders.h"

#include "platform/nsurl.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

std::string AUExtensionFolderKindName(AUExtensionFolderKind kind) {
    switch (kind) {
    case AUExtensionFolderKind::builtIn: return "built-in";
    case AUExtensionFolderKind::extra: return AUExtensionPathVariable;
    case AUExtensionFolderKind::user: return "user";
    case AUExtensionFolderKind::system: return "system";
    }
    return "unknown";
}

std::vector<AUExtensionFolder> AUExtensionSearchFolders(const std::shared_ptr<NSBundle>& mainBundle,
                                                        const char* extensionPath, const char* home) {
    std::vector<AUExtensionFolder> folders;
    const auto add = [&folders](std::string_view path, AUExtensionFolderKind kind) {
        const auto url = NSURL::fileURLWithPath(path);
        if (!url) return;
        // Compares with the path NSURL gives back, which is also the one stored, and not with the
        // text passed in.
        const bool listed = std::any_of(folders.begin(), folders.end(),
                                        [&](const AUExtensionFolder& folder) { return folder.path == url->path(); });
        if (!listed) folders.push_back({url->path(), kind});
    };

    if (mainBundle) {
        if (const auto plugIns = mainBundle->builtInPlugInsURL()) add(plugIns->path(), AUExtensionFolderKind::builtIn);
    }
    if (extensionPath) {
        const std::string_view list(extensionPath);
        // Empty entries are skipped: "/a::/b" adds "/a" at 0 to 2, nothing at 3, then "/b" from 4.
        // There find returns npos, min turns it into the size 6, and start becomes 7, which ends
        // the loop.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) add(list.substr(start, colon - start), AUExtensionFolderKind::extra);
            start = colon + 1;
        }
    }
    if (home && *home) add(std::string(home) + "/" + AUExtensionUserFolderName, AUExtensionFolderKind::user);
    for (const char* system : AUExtensionSystemFolders) add(system, AUExtensionFolderKind::system);
    return folders;
}

std::vector<AUExtensionFolder> AUExtensionStandardSearchFolders() {
    // getenv returns null for an unset variable; the function called here tests both pointers
    // before use.
    return AUExtensionSearchFolders(NSBundle::mainBundle(), std::getenv(AUExtensionPathVariable), std::getenv("HOME"));
}

} // namespace platform
