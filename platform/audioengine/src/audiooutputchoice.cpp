/*
 * Converts an output selection to and from text, and reads one from the process environment.
 * fromEnvironment passes one variable through fromText and takes a length limit from another; a
 * value that is refused is logged and the default stays in force, so the caller has no failure to
 * handle.
 */
#include "platform/audiooutputchoice.h"

#include "platform/nslog.h"

#include <cstdlib>

namespace platform {

std::optional<AudioOutputChoice> AudioOutputChoice::fromText(std::string_view text, std::string& reason) {
    AudioOutputChoice choice;
    if (text == "default") return choice;
    if (text == "null") {
        choice.kind = Kind::null;
        return choice;
    }
    // The size test refuses a bare prefix: "file:" has exactly 5 characters and falls through to
    // the error, while "file:a" gives the path "a".
    if (text.substr(0, 5) == "file:" && text.size() > 5) {
        choice.kind = Kind::file;
        choice.path = std::string(text.substr(5));
        return choice;
    }
    if (text.substr(0, 7) == "record:" && text.size() > 7) {
        choice.kind = Kind::record;
        choice.path = std::string(text.substr(7));
        return choice;
    }
    if (text.substr(0, 7) == "device:" && text.size() > 7) {
        choice.kind = Kind::device;
        choice.deviceName = std::string(text.substr(7));
        return choice;
    }
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about literal strings assigned here.
    std::string message(1, '"');
    message.append(text).append("\" is none of default, null, device:<name>, record:<path>, file:<path>");
    reason = std::move(message);
    return std::nullopt;
}

AudioOutputChoice AudioOutputChoice::fromEnvironment() {
    AudioOutputChoice choice;
    if (const char* text = std::getenv("MOX3_AUDIO_OUTPUT"); text && *text) {
        std::string reason;
        // Replaces the whole choice, so maximumSeconds has to be set after this; in the other
        // order the limit would be lost.
        if (auto parsed = fromText(text, reason)) choice = *parsed;
        else NSLog("MOX3_AUDIO_OUTPUT: %@; using the default output", reason);
    }
    if (const char* seconds = std::getenv("MOX3_AUDIO_SECONDS"); seconds && *seconds) {
        char* end = nullptr;
        const double value = std::strtod(seconds, &end);
        // strtod stops at the first character it cannot use: "10s" leaves end at the s and is
        // refused, as is "-1".
        if (end && *end == 0 && value >= 0) choice.maximumSeconds = value;
        else NSLog("MOX3_AUDIO_SECONDS: \"%@\" is not a number of seconds; writing until the engine stops",
                   std::string(seconds));
    }
    return choice;
}

// Gives the form that fromText reads. The sample rate, block size and maximumSeconds are not part
// of it.
std::string AudioOutputChoice::text() const {
    switch (kind) {
    case Kind::null: return "null";
    case Kind::file: return "file:" + path;
    case Kind::device: return "device:" + deviceName;
    case Kind::record: return "record:" + path;
    case Kind::systemDefault: break;
    }
    return "default";
}

} // namespace platform
