// Where audio-unit extensions (folders named <something>.appex) are installed, in the order they
// are searched:
//
//   1. built-in:  the host program's own built-in plug-ins folder,
//                 NSBundle::mainBundle()->builtInPlugInsURL() (<host>.app/Contents/PlugIns)
//   2. extra:     each folder of the environment variable AUV3_EXTENSION_PATH, colon-separated,
//                 in its order (empty entries are skipped, relative ones taken from the current
//                 folder)
//   3. user:      $HOME/.auv3 (none when HOME is unset or empty)
//   4. system:    /usr/local/lib/auv3, then /usr/lib/auv3
//
// A folder listed twice is searched once, at its first place. When two extensions offer the same
// component (type, subtype, manufacturer), the one in the earlier folder is taken.
//
// Tests and hosts with their own idea pass any list of folders to the runtime
// (audiounitextensions.h); AUExtensionSearchFolders makes the standard list from given values,
// so that nothing needs the real home folder or environment.
#pragma once

#include "platform/nsbundle.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* AUExtensionPathVariable = "AUV3_EXTENSION_PATH";
// Under the home folder.
inline constexpr const char* AUExtensionUserFolderName = ".auv3";
inline constexpr const char* AUExtensionSystemFolders[] = {"/usr/local/lib/auv3", "/usr/lib/auv3"};

enum class AUExtensionFolderKind { builtIn, extra, user, system };

struct AUExtensionFolder {
    std::string path;
    AUExtensionFolderKind kind = AUExtensionFolderKind::extra;

    friend bool operator==(const AUExtensionFolder&, const AUExtensionFolder&) = default;
};

// "built-in", "AUV3_EXTENSION_PATH", "user", "system". [any-thread]
std::string AUExtensionFolderKindName(AUExtensionFolderKind kind);

// The standard list (above) for a main bundle (may be null: no built-in folder), the value of
// AUV3_EXTENSION_PATH and the home folder (either may be null or empty). The built-in folder is
// listed when the main bundle has one; the others also when they do not exist (yet): they are
// looked at when the runtime searches. [any-thread]
std::vector<AUExtensionFolder> AUExtensionSearchFolders(const std::shared_ptr<NSBundle>& mainBundle,
                                                        const char* extensionPath, const char* home);

// The standard list of this process: its main bundle, its AUV3_EXTENSION_PATH and HOME. [any-thread]
std::vector<AUExtensionFolder> AUExtensionStandardSearchFolders();

} // namespace platform
