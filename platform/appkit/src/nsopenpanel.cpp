/*
 * Asks for existing files or folders and keeps those that pass the panel's own rules. Candidates
 * come from an installed responder or, without one, from a Qt dialog built from the panel's
 * settings, so these must be set before runModal. Both routes end in accept, which filters the
 * candidates and fills the chosen list.
 */
#include "platform/nsopenpanel.h"

#include "qtstrings.h"

#include "platform/nsapplication.h"

#include <QFileDialog>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace platform {
namespace {

NSOpenPanel::TestResponder& openTestResponder() {
    // One responder serves all open panels in the process and stays until it is replaced.
    static NSOpenPanel::TestResponder responder;
    return responder;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel() { return std::shared_ptr<NSOpenPanel>(new NSOpenPanel); }

NSOpenPanel::TestResponder NSOpenPanel::setTestResponder(TestResponder responder) {
    // The former responder is handed back, so a caller can restore it afterwards.
    return std::exchange(openTestResponder(), std::move(responder));
}

bool NSOpenPanel::allowsURL(const NSURL& url) const {
    std::error_code ignored;
    // Folders are settled first and their names are not matched against the types. If the path
    // cannot be examined, the error is swallowed and the path is judged as a file.
    if (std::filesystem::is_directory(url.path(), ignored)) return directories;
    if (!files) return false;
    if (types.empty()) return true;
    const std::string extension = std::filesystem::path(url.path()).extension().string();
    // The extension includes its dot, so a name ending in a bare dot yields "." and counts as
    // having none.
    if (extension.size() < 2) return false;
    // Types are compared without the dot and without regard to case: "take.WAV" matches "wav".
    const std::string type = lowercase(extension.substr(1));
    return std::any_of(types.begin(), types.end(), [&](const std::string& allowed) { return lowercase(allowed) == type; });
}

NSModalResponse NSOpenPanel::runModal() {
    chosen.clear();
    std::vector<std::shared_ptr<NSURL>> candidates;
    if (const auto& responder = openTestResponder()) {
        // On this route no dialog is made; the responder supplies both the answer and the
        // candidates, which still have to pass accept.
        const NSModalResponse response = responder(*this, candidates);
        return accept(response, std::move(candidates));
    }

    NSApplication::shared();
    QFileDialog dialog;
    dialog.setWindowTitle(toQString(panelTitle));
    dialog.setSizeGripEnabled(resizeIndicator);
    // Qt's own dialog, so that the filter and the options below hold on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, !createDirectories);
    if (directory) dialog.setDirectory(toQString(directory->path()));
    if (directories && !files) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!types.empty() && files) {
        QStringList patterns;
        for (const auto& type : types) patterns << QStringLiteral("*.") + toQString(type);
        // The types "wav" and "aif" give "Allowed files (*.wav *.aif)".
        dialog.setNameFilter(QStringLiteral("Allowed files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // The selection is collected even after a cancel; accept drops it because of the response.
    for (const QString& file : dialog.selectedFiles()) candidates.push_back(NSURL::fileURLWithPath(file.toStdString()));
    return accept(confirmed ? NSModalResponseOK : NSModalResponseCancel, std::move(candidates));
}

NSModalResponse NSOpenPanel::accept(NSModalResponse response, std::vector<std::shared_ptr<NSURL>> candidates) {
    chosen.clear();
    if (response != NSModalResponseOK) return NSModalResponseCancel;
    // A name typed into the dialog passes Qt's filter; this one it does not.
    for (auto& url : candidates)
        if (url && allowsURL(*url)) chosen.push_back(std::move(url));
    // In single choice the first allowed candidate wins, even if a responder supplied several.
    if (!multiple && chosen.size() > 1) chosen.resize(1);
    // OK promises at least one chosen URL, so a confirmed selection with nothing allowed in it
    // counts as a cancel.
    return chosen.empty() ? NSModalResponseCancel : NSModalResponseOK;
}

} // namespace platform
