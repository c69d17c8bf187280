// NSOpenPanel: the modal dialog in which a person chooses files or folders to open (a Qt file
// dialog). Configure it, runModal, then read URLs when the response is NSModalResponseOK.
//
// The panel's filter: with allowedFileTypes set, only files whose extension (without the dot,
// ignoring case) is one of them can be chosen; folders only with canChooseDirectories, files only
// with canChooseFiles. What the filter refuses is never in URLs; when nothing chosen passes it,
// the response is NSModalResponseCancel. All is [main-thread], with an NSApplication made.
#pragma once

#include "platform/nsurl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;

class NSOpenPanel {
public:
    static std::shared_ptr<NSOpenPanel> openPanel();

    const std::string& title() const { return panelTitle; }
    void setTitle(std::string title) { panelTitle = std::move(title); }
    bool showsResizeIndicator() const { return resizeIndicator; }
    void setShowsResizeIndicator(bool shows) { resizeIndicator = shows; }
    bool canChooseFiles() const { return files; }
    void setCanChooseFiles(bool can) { files = can; }
    bool allowsMultipleSelection() const { return multiple; }
    void setAllowsMultipleSelection(bool allows) { multiple = allows; }
    bool canChooseDirectories() const { return directories; }
    void setCanChooseDirectories(bool can) { directories = can; }
    bool canCreateDirectories() const { return createDirectories; }
    void setCanCreateDirectories(bool can) { createDirectories = can; }
    // Empty: every file.
    const std::vector<std::string>& allowedFileTypes() const { return types; }
    void setAllowedFileTypes(std::vector<std::string> allowedFileTypes) { types = std::move(allowedFileTypes); }
    // The folder the panel shows first; null: the dialog's own choice.
    const std::shared_ptr<NSURL>& directoryURL() const { return directory; }
    void setDirectoryURL(std::shared_ptr<NSURL> url) { directory = std::move(url); }

    // Whether the filter lets url be chosen (it looks at the file system for folders).
    bool allowsURL(const NSURL& url) const;

    // Shows the panel and waits for the person: NSModalResponseOK with URLs set, or
    // NSModalResponseCancel with URLs empty.
    NSModalResponse runModal();
    // The chosen locations, in order; at most one without allowsMultipleSelection.
    const std::vector<std::shared_ptr<NSURL>>& URLs() const { return chosen; }

    // [test seam] Answers runModal in place of a person: called with the configured panel, it
    // returns the response and fills the locations the person would choose (the filter and the
    // single selection still apply). Empty (the default): the real dialog. Returns the one before.
    using TestResponder =
        std::function<NSModalResponse(const NSOpenPanel& panel, std::vector<std::shared_ptr<NSURL>>& chosen)>;
    static TestResponder setTestResponder(TestResponder responder);

private:
    NSOpenPanel() = default;
    NSModalResponse accept(NSModalResponse response, std::vector<std::shared_ptr<NSURL>> candidates);

    std::string panelTitle;
    bool resizeIndicator = true;
    bool files = true;
    bool multiple = false;
    bool directories = false;
    bool createDirectories = false;
    std::vector<std::string> types;
    std::shared_ptr<NSURL> directory;
    std::vector<std::shared_ptr<NSURL>> chosen;
};

} // namespace platform
