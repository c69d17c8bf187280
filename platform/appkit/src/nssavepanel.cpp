/*
 * Asks where to save and settles the final path, without creating or writing the file. The
 * candidate comes from an installed responder or from a Qt dialog built from the panel's settings,
 * so these must be set before runModal. Either way accept has the last word: it refuses unusable
 * paths and completes the extension.
 */
#include "platform/nssavepanel.h"

#include "qtstrings.h"

#include "platform/nsapplication.h"

#include <QFileDialog>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace platform {
namespace {

NSSavePanel::TestResponder& saveTestResponder() {
    // Kept apart from the open panel's responder, so each kind of panel can be answered
    // separately.
    static NSSavePanel::TestResponder responder;
    return responder;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from the second
    // text as the first one has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::shared_ptr<NSSavePanel> NSSavePanel::savePanel() { return std::shared_ptr<NSSavePanel>(new NSSavePanel); }

// Returns the responder that was in place, so that it can be put back.
NSSavePanel::TestResponder NSSavePanel::setTestResponder(TestResponder responder) {
    return std::exchange(saveTestResponder(), std::move(responder));
}

NSModalResponse NSSavePanel::runModal() {
    // A result from an earlier run must not outlive a cancel in this one.
    chosen.reset();
    std::shared_ptr<NSURL> candidate;
    if (const auto& responder = saveTestResponder()) {
        const NSModalResponse response = responder(*this, candidate);
        // The responder's candidate takes the same route as the dialog's, so the extension is
        // completed for it too.
        return accept(response, std::move(candidate));
    }

    NSApplication::shared();
    QFileDialog dialog;
    dialog.setWindowTitle(toQString(panelTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, !createDirectories);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Unlike opening, saving has to accept a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (directory) dialog.setDirectory(toQString(directory->path()));
    if (!name.empty()) dialog.selectFile(toQString(name));
    if (!types.empty()) {
        QStringList patterns;
        for (const auto& type : types) patterns << QStringLiteral("*.") + toQString(type);
        dialog.setNameFilter(QStringLiteral("Allowed files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    const QStringList files = dialog.selectedFiles();
    // After a cancel or an empty selection the candidate stays null, which accept treats as a
    // cancel.
    if (confirmed && !files.isEmpty()) candidate = NSURL::fileURLWithPath(fromQString(files.front()));
    return accept(confirmed ? NSModalResponseOK : NSModalResponseCancel, std::move(candidate));
}

NSModalResponse NSSavePanel::accept(NSModalResponse response, std::shared_ptr<NSURL> candidate) {
    chosen.reset();
    if (response != NSModalResponseOK || !candidate) return NSModalResponseCancel;
    std::string path = candidate->path();
    std::error_code ignored;
    // An existing folder cannot be the target of a save, so it ends as a cancel, as an empty path
    // does.
    if (path.empty() || std::filesystem::is_directory(path, ignored)) return NSModalResponseCancel;
    if (!types.empty()) {
        const std::string extension = std::filesystem::path(path).extension().string();
        const bool allowed = extension.size() > 1 && std::any_of(types.begin(), types.end(), [&](const std::string& type) {
                                 return sameIgnoringCase(type, extension.substr(1));
                             });
        // The first type is the default and is appended, not swapped in. With types "wav" and
        // "aif", "mix" becomes "mix.wav", "mix.AIF" stays as it is and "mix.mp3" becomes
        // "mix.mp3.wav".
        if (!allowed) path += "." + types.front();
    }
    chosen = NSURL::fileURLWithPath(path);
    return NSModalResponseOK;
}

} // namespace platform
