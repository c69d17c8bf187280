#include "readproblem.h"

#include "ffmpegsupport.h"

#include <cerrno>
#include <cstdio>

namespace platform::readproblem {

namespace {

// Codes that say the library does not support what the file holds, rather than that it is wrong.
bool unsupported(int code) { return code == AVERROR_PATCHWELCOME || code == AVERROR(ENOSYS); }

// Where in the audio: "at the start of its audio", "after 1.20 s of audio".
std::string where(std::int64_t frames, double rate) {
    return frames > 0 ? "after " + duration(frames, rate) + " of audio" : "at the start of its audio";
}

} // namespace

std::string withLibraryText(const std::string& words, int code) {
    return words + " (FFmpeg: " + ffmpeg::errorText(code) + ")";
}

std::string duration(std::int64_t frames, double rate) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

std::string openFailed(int code) {
    if (code == AVERROR(ENOENT)) return withLibraryText("there is no such file", code);
    if (code == AVERROR(EACCES) || code == AVERROR(EPERM))
        return withLibraryText("the file may not be read (no permission)", code);
    if (code == AVERROR(EISDIR)) return withLibraryText("it is a folder, not a file", code);
    if (code == AVERROR(ENOMEM)) return withLibraryText("there is not enough memory to open the file", code);
    if (code == AVERROR(EIO)) return withLibraryText("the file could not be read from its disk", code);
    // Anything else: nothing in the file was recognised as audio of a known type.
    return withLibraryText("the file is not an audio file of a type that can be played, or it is damaged", code);
}

std::string streamsUnreadable(int code) {
    if (code == AVERROR(ENOMEM)) return withLibraryText("there is not enough memory to open the file", code);
    return withLibraryText("the file is damaged or cut short: what it holds cannot be made out", code);
}

std::string noAudioStream(int code, unsigned audioStreams, unsigned otherMediaStreams, const std::string& encoding) {
    if (code == AVERROR_DECODER_NOT_FOUND)
        return withLibraryText("the file's audio is in an unsupported encoding, " + encoding, code);
    // The library passes over an audio stream that states no sample rate or no channels.
    if (audioStreams > 0)
        return withLibraryText("the file is damaged or cut short: its audio stream states no sample rate or no channels",
                               code);
    if (otherMediaStreams > 0)
        return withLibraryText("the file has no audio stream: it holds only video, pictures or text", code);
    // Nothing recognisable at all: a container that breaks off before it says what it holds.
    return withLibraryText("the file is damaged or cut short: no audio stream can be made out in it", code);
}

std::string decoderRefused(int code, const std::string& encoding) {
    if (unsupported(code))
        return withLibraryText("the file's audio is in an unsupported form of the " + encoding + " encoding", code);
    if (code == AVERROR(ENOMEM)) return withLibraryText("there is not enough memory to decode the file", code);
    return withLibraryText("the file is damaged: the settings of its " + encoding + " audio are invalid", code);
}

std::string decodingFailed(int code, std::int64_t frames, double rate, const std::string& encoding) {
    const std::string when = where(frames, rate);
    if (unsupported(code))
        return withLibraryText("the file's audio uses an unsupported feature of the " + encoding + " encoding " + when,
                               code);
    if (code == AVERROR(ENOMEM)) return withLibraryText("there is not enough memory to decode the file", code);
    if (code == AVERROR(EIO)) return withLibraryText("the file could not be read from its disk " + when, code);
    return withLibraryText("the file is damaged or cut short " + when, code);
}

std::string cutShort(std::int64_t frames, std::int64_t stated, double rate) {
    return "the file is cut short: it ends after " + duration(frames, rate) + " of audio (" + std::to_string(frames) +
           " of the " + std::to_string(stated) + " frames its header states)";
}

} // namespace platform::readproblem
