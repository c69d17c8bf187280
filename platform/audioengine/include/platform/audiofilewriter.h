// AudioFileWriter: encodes planar float audio into a file of one of the seven types the engine
// reads, chosen by the file name's extension. The engine's file output renders through it; tests
// write their inputs with it.
//
//   extension     container     codec
//   .wav          WAVE          16-bit PCM (32-bit float with floatSamples)
//   .aif, .aiff   AIFF          16-bit PCM, big-endian
//   .caf          CAF           16-bit PCM
//   .m4a          MPEG-4 audio  AAC (its priming and padding stated in the file: gapless)
//   .aac          ADTS          AAC (nothing stated: a reader sees the encoder's lead of 1024 frames)
//   .mp3          MPEG layer 3  MP3 with an information frame stating its delay and padding
//
// One thread at a time uses a writer; it allocates as it goes and is not for a render thread.
#pragma once

#include "platform/audiotypes.h"
#include "platform/nserror.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class AudioFileWriter {
public:
    struct Settings {
        double sampleRate = 48000;
        AUAudioChannelCount channels = 2;
        // .wav only: 32-bit float samples instead of 16-bit integers.
        bool floatSamples = false;
        // Lossy types: bits per second; 0 chooses 64 kb/s per channel (at most 320 kb/s for mp3).
        std::int64_t bitRate = 0;
    };

    // Creates (or replaces) the file at path; null with an NSCocoaErrorDomain error naming the file
    // and the reason: an extension that is none of the seven, a rate or channel count the type's
    // codec does not take (mp3: 1 or 2 channels up to 48 kHz), a folder that cannot be written.
    // [any-thread]
    static std::unique_ptr<AudioFileWriter> create(const std::string& path, const Settings& settings,
                                                   NSError* outError);
    // Finishes the file when finish() was not called; errors are then lost.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends frames frames, channels[c] holding channel c; false with an error when encoding or
    // writing failed (the file is then unusable). [the writer's thread]
    bool write(const float* const* channels, AUAudioFrameCount frames, NSError* outError);
    // Encodes what the codec still holds and completes the file (its header's lengths). Later writes
    // fail. [the writer's thread]
    bool finish(NSError* outError);

    // [the writer's thread]
    std::int64_t framesWritten() const;
    const std::string& path() const;
    // "WAVE (16-bit PCM)", "MPEG-4 audio (AAC)", ...
    std::string typeDescription() const;

    // Whether the extension of path is one of the seven. [any-thread]
    static bool canWriteType(const std::string& path);

    struct Implementation;

private:
    explicit AudioFileWriter(std::unique_ptr<Implementation> implementation);
    std::unique_ptr<Implementation> impl;
};

} // namespace platform
