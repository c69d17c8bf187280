// The open panel's filter and the test seams that answer the panel and the alert.
#include "platform/nsalert.h"
#include "platform/nsapplication.h"
#include "platform/nsopenpanel.h"
#include "platform/nssavepanel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

// The process id keeps test programs running side by side apart. Tests in one process share the
// path, which works because each removes it at its end. The entry folder.wav is a folder whose
// name alone would pass the audio filter.
struct TempFiles {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("appkit-panel-" + std::to_string(::getpid()));
    TempFiles() { std::filesystem::create_directories(root / "folder.wav"); }
    ~TempFiles() { std::filesystem::remove_all(root); }
    // Really creates the file, with one byte in it. The stream is a temporary, closed at the end
    // of its statement, so the file is complete before its URL is made.
    std::shared_ptr<NSURL> file(const std::string& name) const {
        std::ofstream(root / name) << "x";
        return NSURL::fileURLWithPath((root / name).string());
    }
};

std::shared_ptr<NSOpenPanel> audioPanel() {
    auto panel = NSOpenPanel::openPanel();
    panel->setAllowedFileTypes({"aac", "aif", "aiff", "caf", "m4a", "mp3", "wav"});
    return panel;
}

TEST(NSOpenPanel, ItsFilterTakesTheAllowedTypesInAnyCaseAndNoFolders) {
    TempFiles files;
    const auto panel = audioPanel();
    struct Row {
        const char* name;
        bool allowed;
    };
    // Only the last extension counts: song.wav.txt is a txt and is refused. A file named just wav
    // has no extension at all, and SONG.MP3 matches mp3 despite its case.
    for (const Row& row : {Row{"song.wav", true}, Row{"SONG.MP3", true}, Row{"a.aiff", true}, Row{"notes.txt", false},
                           Row{"wav", false}, Row{"song.wav.txt", false}, Row{"noextension", false}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(panel->allowsURL(*files.file(row.name)), row.allowed);
    }
    const auto folder = NSURL::fileURLWithPath((files.root / "folder.wav").string());
    // The name ends in an allowed type, so the refusal comes from its being a folder; the same URL
    // passes once folders may be chosen.
    EXPECT_FALSE(panel->allowsURL(*folder));
    panel->setCanChooseDirectories(true);
    EXPECT_TRUE(panel->allowsURL(*folder));
    panel->setCanChooseFiles(false);
    // Turning files off refuses even a file of an allowed type, so the type is not the only
    // condition.
    EXPECT_FALSE(panel->allowsURL(*files.file("song.wav")));
}

// The responder stands in for the user's click, not for the panel's own rules: what it chooses is
// still filtered, and its OK can turn into a Cancel.
TEST(NSOpenPanel, TheResponderSeesTheConfiguredPanelAndTheFilterStillApplies) {
    TempFiles files;
    const auto text = files.file("notes.txt");
    const auto song = files.file("song.wav");
    const auto other = files.file("other.mp3");
    std::string seenTitle;
    std::vector<std::shared_ptr<NSURL>> answer;
    NSModalResponse response = NSModalResponseOK;
    // Captures the answer and the response by reference, so the steps below change them between
    // runs without installing it again.
    NSOpenPanel::setTestResponder([&](const NSOpenPanel& panel, std::vector<std::shared_ptr<NSURL>>& chosen) {
        seenTitle = panel.title();
        chosen = answer;
        return response;
    });
    const auto panel = audioPanel();
    panel->setTitle("Choose");

    // The responder says OK, but the filter drops its only file; with nothing left the panel
    // reports Cancel and has no URLs.
    answer = {text};
    EXPECT_EQ(panel->runModal(), NSModalResponseCancel) << "a text file cannot be confirmed";
    EXPECT_TRUE(panel->URLs().empty());
    EXPECT_EQ(seenTitle, "Choose");

    // Of the three, notes.txt is filtered out first; song.wav and other.mp3 remain, and a single
    // selection keeps the first, song.wav. With multiple selection the same answer gives both.
    answer = {text, song, other};
    EXPECT_EQ(panel->runModal(), NSModalResponseOK);
    ASSERT_EQ(panel->URLs().size(), 1u) << "a single selection";
    EXPECT_EQ(*panel->URLs()[0], *song);
    panel->setAllowsMultipleSelection(true);
    EXPECT_EQ(panel->runModal(), NSModalResponseOK);
    EXPECT_EQ(panel->URLs().size(), 2u);

    // The answer still holds files, so the empty list shows that Cancel discards them and that the
    // two URLs of the run before do not linger.
    response = NSModalResponseCancel;
    EXPECT_EQ(panel->runModal(), NSModalResponseCancel);
    EXPECT_TRUE(panel->URLs().empty());
    // Unset because the responder refers to this test's locals.
    NSOpenPanel::setTestResponder(nullptr);
}

TEST(NSAlert, TheObserverSeesTheAlertAndAnswersForAButton) {
    std::vector<std::string> seen;
    // Setting an observer returns the one it replaces; the check below that it is empty shows that
    // no earlier test left one behind.
    const auto previous = NSAlert::setTestObserver([&](const NSAlert& alert) {
        seen = {alert.messageText(), alert.informativeText()};
        for (const auto& title : alert.buttonTitles()) seen.push_back(title);
        // Not the first button, so the check on runModal shows that the observer's answer is
        // passed through, not a default.
        return NSAlertSecondButtonReturn;
    });
    EXPECT_FALSE(previous);
    NSAlert alert;
    alert.setMessageText("Error");
    alert.setInformativeText("Details");
    alert.addButtonWithTitle("Ok");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
    EXPECT_EQ(seen, (std::vector<std::string>{"Error", "Details", "Ok", "Cancel"}));
    NSAlert::setTestObserver(nullptr);
}

} // namespace

namespace {

// Every row sets up a fresh panel, so neither a chosen URL nor a setting carries over from the row
// before.
TEST(NSSavePanel, TheResponderSeesTheSettingsAndTheChosenNameGetsAnAllowedExtension) {
    TempFiles files;
    struct Row {
        const char* typed; // null: cancelled
        const char* saved; // null: nothing chosen
    };
    const std::string folder = files.root.string();
    // An allowed extension is kept in any case, so STATE.PLIST stays as typed. Another one is
    // added to, not replaced: notes.txt becomes notes.txt.plist. The name folder.wav is an
    // existing folder here and is refused, although the responder answers OK.
    for (const Row& row : {Row{"state", "state.plist"}, Row{"STATE.PLIST", "STATE.PLIST"}, Row{"notes.txt", "notes.txt.plist"},
                           Row{"folder.wav", nullptr}, Row{nullptr, nullptr}}) {
        SCOPED_TRACE(row.typed ? row.typed : "cancelled");
        const auto panel = NSSavePanel::savePanel();
        panel->setTitle("Save");
        panel->setAllowedFileTypes({"plist"});
        panel->setDirectoryURL(NSURL::fileURLWithPath(folder));
        panel->setNameFieldStringValue("suggested.plist");
        std::string seen;
        const auto previous = NSSavePanel::setTestResponder([&](const NSSavePanel& shown, std::shared_ptr<NSURL>& chosen) {
            seen = shown.title() + "|" + shown.directoryURL()->path() + "|" + shown.nameFieldStringValue();
            // Cancelled rows return after noting what was shown, so the settings are checked for
            // them as well.
            if (!row.typed) return NSModalResponseCancel;
            chosen = NSURL::fileURLWithPath(folder + "/" + row.typed);
            return NSModalResponseOK;
        });
        const NSModalResponse response = panel->runModal();
        // Put back straight after the run, before the ASSERT below can leave the test: the
        // responder refers to locals of this loop.
        NSSavePanel::setTestResponder(previous);
        EXPECT_EQ(seen, "Save|" + folder + "|suggested.plist");
        if (!row.saved) {
            EXPECT_EQ(response, NSModalResponseCancel);
            // A refused folder and a cancelled panel look the same to the caller: Cancel and a
            // null URL.
            EXPECT_EQ(panel->URL(), nullptr);
            continue;
        }
        EXPECT_EQ(response, NSModalResponseOK);
        ASSERT_NE(panel->URL(), nullptr);
        EXPECT_EQ(panel->URL()->path(), folder + "/" + row.saved);
    }
}

} // namespace
