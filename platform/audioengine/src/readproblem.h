// Why an audio file cannot be read, in the words of the person who chose it: damaged, cut short,
// not an audio file, no audio in it, an encoding that is not supported. Where FFmpeg gave a reason
// of its own, its text follows in parentheses for whoever looks further:
//
//     the file is damaged or cut short after 1.20 s of audio (FFmpeg: Invalid data found when processing input)
//
// Each text completes "cannot read "<file>": ...". [any-thread]
#pragma once

#include <cstdint>
#include <string>

namespace platform::readproblem {

// words, then FFmpeg's text for code: "words (FFmpeg: text)".
std::string withLibraryText(const std::string& words, int code);

// Opening the file (avformat_open_input) failed with code.
std::string openFailed(int code);
// Finding its streams (avformat_find_stream_info) failed with code.
std::string streamsUnreadable(int code);
// No audio stream could be chosen: code from av_find_best_stream; the file's audio streams and its
// video and text streams; the encoding of its first audio stream ("g726", "one with the unknown tag
// 0x7777") for a file whose audio nothing decodes.
std::string noAudioStream(int code, unsigned audioStreams, unsigned otherMediaStreams, const std::string& encoding);
// The decoder for encoding refused to open (avcodec_open2) with code.
std::string decoderRefused(int code, const std::string& encoding);
// Decoding failed with code after frames frames at rate. Where the file breaks off and where it
// was damaged look alike to the library, so the text names both.
std::string decodingFailed(int code, std::int64_t frames, double rate, const std::string& encoding);
// The audio ended after frames frames at rate, short of the stated frames the header states.
std::string cutShort(std::int64_t frames, std::int64_t stated, double rate);
// "1.20 s" for frames frames at rate.
std::string duration(std::int64_t frames, double rate);

} // namespace platform::readproblem
