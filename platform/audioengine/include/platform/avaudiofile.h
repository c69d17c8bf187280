// AVAudioFile: an audio file opened for reading, decoded by FFmpeg: aac (ADTS), aif, aiff, caf,
// m4a, mp3 and wav, of any channel count and sample rate. It reads into AVAudioPCMBuffers of its
// processingFormat (non-interleaved float at the file's own rate and channel count).
//
// Opening decodes the file once through, so that its length is exact and a damaged or cut file is
// refused when it is opened, not halfway through playback. Gapless: the encoder delay and padding
// that the container states (MPEG-4 edit lists, MP3 information frames) are not part of the file's
// frames; ADTS states none, so its first 1024 frames are the encoder's lead.
//
// A sample that is not a finite number (NaN or infinite: a damaged float file) is read, and
// played, as 0; opening logs once how many the file holds.
//
// One thread at a time reads a file; a player node that plays it reads it through a decoder of
// its own, so the file's framePosition is the caller's alone.
#pragma once

#include "platform/avaudioformat.h"
#include "platform/avaudiopcmbuffer.h"
#include "platform/nserror.h"
#include "platform/nsurl.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using AVAudioFramePosition = std::int64_t;
using AVAudioFrameCount = std::uint32_t;

class AudioFileDecoder;

class AVAudioFile {
public:
    // Opens and checks url. Null with an NSCocoaErrorDomain error whose description names the file
    // and says in a user's words what is wrong with it, FFmpeg's own text after that where it gave
    // one ("cannot read "song.m4a": the file is damaged or cut short after 1.20 s of audio
    // (FFmpeg: Invalid data found when processing input)"):
    // NSFileReadNoSuchFileError when there is no such file; NSFileReadCorruptFileError when it is
    // empty, not an audio file of a known type, has no audio stream, an unsupported encoding, is
    // damaged, cut short of the length its header states, holds more channels than a format can
    // (AVAudioFormat::kMaxChannelCount) or states a sample rate outside 1000 to 768000 Hz.
    // [any-thread]
    static std::shared_ptr<AVAudioFile> initForReading(const std::shared_ptr<NSURL>& fileURL, NSError* outError);
    ~AVAudioFile();
    AVAudioFile(const AVAudioFile&) = delete;
    AVAudioFile& operator=(const AVAudioFile&) = delete;

    // [any-thread]
    const std::shared_ptr<NSURL>& url() const { return fileURL; }
    // Non-interleaved float at the file's sample rate and channel count. [any-thread]
    const std::shared_ptr<AVAudioFormat>& processingFormat() const { return format; }
    // Frames in the file. [any-thread]
    AVAudioFramePosition length() const { return frames; }
    // "WAVE", "MPEG-4 audio (aac)", ...: the container and codec found, for messages. [any-thread]
    const std::string& typeDescription() const { return type; }
    // Samples in the file that are not finite numbers, which read and play as 0. [any-thread]
    std::int64_t silencedSampleCount() const { return silenced; }

    // Where the next read starts; 0 at first. [the reading thread]
    AVAudioFramePosition framePosition() const { return position; }
    // Moves the next read to position, clamped to 0 .. length(). Moving back decodes from the start
    // again. [the reading thread]
    void setFramePosition(AVAudioFramePosition newPosition);

    // Reads up to buffer's frameCapacity frames from framePosition on; buffer's frameLength becomes
    // the frames read (0 at the end, which is no error) and framePosition advances by it. False
    // with an error (its description names the file) for a null buffer, a buffer of another
    // format, or a file that could no longer be decoded (changed on disk since it was opened).
    // [the reading thread]
    bool readIntoBuffer(const std::shared_ptr<AVAudioPCMBuffer>& buffer, NSError* outError);
    // The same, reading at most frameCount frames.
    bool readIntoBuffer(const std::shared_ptr<AVAudioPCMBuffer>& buffer, AVAudioFrameCount frameCount,
                        NSError* outError);

private:
    AVAudioFile() = default;
    bool fail(NSError* outError, const std::string& reason) const;

    std::shared_ptr<NSURL> fileURL;
    std::shared_ptr<AVAudioFormat> format;
    AVAudioFramePosition frames = 0;
    std::string type;
    std::int64_t silenced = 0;
    AVAudioFramePosition position = 0;
    std::unique_ptr<AudioFileDecoder> reader; // positioned at readerPosition
};

} // namespace platform
