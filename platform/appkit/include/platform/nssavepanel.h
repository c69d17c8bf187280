// NSSavePanel: the modal dialog in which a person names a file to save to (a Qt file dialog).
// Configure it, runModal, then read URL when the response is NSModalResponseOK.
//
// With allowedFileTypes set, a name without one of those extensions (ignoring case) gets the
// first one appended. A chosen location that is a folder is refused (NSModalResponseCancel).
// All is [main-thread], with an NSApplication made.
#pragma once

#include "platform/nsopenpanel.h"
#include "platform/nsurl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSSavePanel {
public:
    static std::shared_ptr<NSSavePanel> savePanel();

    const std::string& title() const { return panelTitle; }
    void setTitle(std::string title) { panelTitle = std::move(title); }
    // The file name offered at first.
    const std::string& nameFieldStringValue() const { return name; }
    void setNameFieldStringValue(std::string value) { name = std::move(value); }
    bool canCreateDirectories() const { return createDirectories; }
    void setCanCreateDirectories(bool can) { createDirectories = can; }
    // Empty: any name as typed.
    const std::vector<std::string>& allowedFileTypes() const { return types; }
    void setAllowedFileTypes(std::vector<std::string> allowedFileTypes) { types = std::move(allowedFileTypes); }
    // The folder the panel shows first; null: the dialog's own choice.
    const std::shared_ptr<NSURL>& directoryURL() const { return directory; }
    void setDirectoryURL(std::shared_ptr<NSURL> url) { directory = std::move(url); }

    // Shows the panel and waits for the person: NSModalResponseOK with URL set, or
    // NSModalResponseCancel with URL null.
    NSModalResponse runModal();
    // The chosen location (with the extension rule above applied); null until chosen.
    const std::shared_ptr<NSURL>& URL() const { return chosen; }

    // [test seam] Answers runModal in place of a person: called with the configured panel, it
    // returns the response and sets the location the person would choose (the rules above still
    // apply). Empty (the default): the real dialog. Returns the one before.
    using TestResponder = std::function<NSModalResponse(const NSSavePanel& panel, std::shared_ptr<NSURL>& chosen)>;
    static TestResponder setTestResponder(TestResponder responder);

private:
    NSSavePanel() = default;
    NSModalResponse accept(NSModalResponse response, std::shared_ptr<NSURL> candidate);

    std::string panelTitle;
    std::string name;
    bool createDirectories = true;
    std::vector<std::string> types;
    std::shared_ptr<NSURL> directory;
    std::shared_ptr<NSURL> chosen;
};

} // namespace platform
