// AudioFileDecoder: one pass of FFmpeg decoding over an audio file, as planar 32-bit float at the
// file's own rate and channel count, frames in order from the first.
//
// Gapless: the encoder delay and padding that the container states (an MPEG-4 edit list, an MP3
// information frame) are skipped, so the frames are the ones that were encoded. A stream whose
// container states its length exactly (PCM types, MPEG-4, MP3 with an information frame) never
// yields more than that length, and ending short of it is an error ("truncated"), never a quietly
// short file. Every failure is one reason text in a user's words (see readproblem.h); nothing a
// file holds can crash the decoder.
//
// Samples that are not finite numbers (NaN or infinite, as a damaged float file can hold) are
// delivered as 0 and counted.
//
// One thread at a time uses a decoder (the player's feeder, or the caller of AVAudioFile's read).
// It allocates and is not for a render thread.
#pragma once

#include "ffmpegsupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AudioFileDecoder {
public:
    // Opens path and finds its audio stream; null with the reason. [any-thread]
    static std::unique_ptr<AudioFileDecoder> open(const std::string& path, std::string& reason);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // [the decoder's thread]
    double sampleRate() const { return rate; }
    std::uint32_t channelCount() const { return static_cast<std::uint32_t>(layout.nb_channels); }
    // The file's channel layout (a default order when the file states none).
    const AVChannelLayout& channelLayout() const { return layout; }
    // The length the container states, in frames, with the padding it marks for discarding; -1 when
    // it states none that is exact (ADTS, MP3 without an information frame).
    std::int64_t statedLength() const { return stated; }
    // "wav", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", ...
    std::string containerName() const;
    std::string codecName() const;

    // Decodes up to frames frames into channels (channelCount() pointers); answers the frames
    // written, 0 at the end, -1 on failure with the reason. After the end or a failure it answers
    // the same again. [the decoder's thread]
    std::int64_t read(float* const* channels, std::uint32_t frames, std::string& reason);
    // Frames read so far. [the decoder's thread]
    std::int64_t position() const { return delivered; }
    // Samples decoded so far that were not finite numbers and were delivered as 0 (counted when
    // decoded, a little ahead of read). [the decoder's thread]
    std::int64_t silencedSamples() const { return silenced; }

private:
    AudioFileDecoder() = default;
    // Decodes the next frame of audio into the pending samples; false at the end or on failure.
    bool decodeMore(std::string& reason);
    bool convertFrame(std::string& reason);

    std::string path;
    ffmpeg::InputContext input;
    ffmpeg::CodecContext decoder;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    ffmpeg::Resampler converter; // the decoder's sample format to planar float, same rate and layout
    AVChannelLayout layout{};
    int streamIndex = -1;
    double rate = 0;
    std::int64_t stated = -1;
    std::int64_t delivered = 0;
    std::int64_t decoded = 0;        // frames converted into pending so far (after the stated trim)
    std::int64_t discardedAtEnd = 0; // padding the container marked, which the decoder drops
    std::int64_t silenced = 0;       // non-finite samples replaced with 0
    std::vector<std::vector<float>> pending; // per channel
    std::size_t pendingStart = 0;            // first undelivered frame in pending
    bool inputEnded = false;   // the demuxer has no more packets, the decoder was told
    bool decoderEnded = false; // the decoder has given its last frame
    bool ended = false;
    std::string failure;
};

} // namespace platform
