/*
 * Opens an audio file for reading and delivers its frames into buffers from a position that can be
 * moved. Opening decodes the file once from start to end, which proves it readable and gives its
 * exact length; that decoder is then dropped. Reads use a second decoder, opened on the first read
 * and kept between reads. The frame position is where the caller wants to read, the decoder's
 * position is where decoding stands, and readIntoBuffer brings the two together before it delivers
 * anything.
 */
#include "platform/avaudiofile.h"

#include "audiofiledecoder.h"

#include "platform/nslog.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

// Accepts a null url, because initForReading reports a missing URL through here too.
NSError readError(const std::shared_ptr<NSURL>& url, std::int64_t code, const std::string& reason) {
    const std::string name = url ? url->path() : std::string("(no file)");
    return NSError::errorWithDescription(NSCocoaErrorDomain, code, "cannot read \"" + name + "\": " + reason);
}

// Decodes everything that is left, counting frames; -1 with the reason on failure.
std::int64_t decodeToEnd(AudioFileDecoder& decoder, std::string& reason) {
    constexpr std::uint32_t chunk = 8192;
    // The scratch channels are overwritten by every chunk; just the count matters, so memory stays
    // the same however long the file is.
    std::vector<std::vector<float>> scratch(decoder.channelCount(), std::vector<float>(chunk));
    std::vector<float*> pointers;
    for (auto& channel : scratch) pointers.push_back(channel.data());
    for (;;) {
        const std::int64_t got = decoder.read(pointers.data(), chunk, reason);
        if (got < 0) return -1;
        // No frames without an error means the end of the stream, and the decoder's position is
        // then the total length.
        if (got == 0) return decoder.position();
    }
}

} // namespace

std::shared_ptr<AVAudioFile> AVAudioFile::initForReading(const std::shared_ptr<NSURL>& fileURL, NSError* outError) {
    auto refuse = [&](std::int64_t code, const std::string& reason) -> std::shared_ptr<AVAudioFile> {
        if (outError) *outError = readError(fileURL, code, reason);
        return nullptr;
    };
    if (!fileURL) return refuse(NSFileReadNoSuchFileError, "no file given");
    std::error_code error;
    // This overload reports through error and does not throw; a status that cannot be obtained
    // makes exists() false below.
    const auto status = std::filesystem::status(fileURL->path(), error);
    if (!std::filesystem::exists(status)) return refuse(NSFileReadNoSuchFileError, "there is no such file");
    if (std::filesystem::is_directory(status)) return refuse(NSFileReadCorruptFileError, "it is a folder, not a file");
    if (!std::filesystem::is_regular_file(status))
        return refuse(NSFileReadCorruptFileError, "it is not a file but a device or a pipe");
    if (std::filesystem::file_size(fileURL->path(), error) == 0) return refuse(NSFileReadCorruptFileError, "the file is empty");

    std::string reason;
    auto scan = AudioFileDecoder::open(fileURL->path(), reason);
    if (!scan) return refuse(NSFileReadCorruptFileError, reason);
    if (scan->channelCount() > AVAudioFormat::kMaxChannelCount)
        return refuse(NSFileReadCorruptFileError, "the file has " + std::to_string(scan->channelCount()) +
                                                      " channels, more than the " +
                                                      std::to_string(AVAudioFormat::kMaxChannelCount) +
                                                      " that can be played");
    // Beyond these a resampler's buffers would grow without bound.
    if (!(scan->sampleRate() >= 1000 && scan->sampleRate() <= 768000))
        return refuse(NSFileReadCorruptFileError, "the file's sample rate of " +
                                                      std::to_string(static_cast<long>(scan->sampleRate())) +
                                                      " Hz is outside the 1000 to 768000 Hz that can be played");
    // The length comes from decoding and not from the file's header, so damage in the middle
    // refuses the file here and not during playback. The count of silenced samples taken below
    // also needs this complete pass.
    const std::int64_t length = decodeToEnd(*scan, reason);
    if (length < 0) return refuse(NSFileReadCorruptFileError, reason);
    if (length == 0) return refuse(NSFileReadCorruptFileError, "the file holds no audio: its audio stream is empty");

    std::shared_ptr<AVAudioFile> file(new AVAudioFile());
    file->fileURL = fileURL;
    file->format = AVAudioFormat::initStandardFormatWithSampleRate(scan->sampleRate(), scan->channelCount());
    if (!file->format) return refuse(NSFileReadCorruptFileError, "the file's format cannot be played");
    file->frames = length;
    file->type = scan->containerName() + " (" + scan->codecName() + ")";
    file->silenced = scan->silencedSamples();
    // Said once for the file, now that it has been read through; every read and every player
    // delivers those samples as silence without a word.
    if (file->silenced > 0)
        NSLog("audio file \"%@\": %@ %@ not a number or infinite; %@ as silence", fileURL->path(), file->silenced,
              file->silenced == 1 ? "sample is" : "samples are", file->silenced == 1 ? "it plays" : "they play");
    return file;
}

AVAudioFile::~AVAudioFile() = default;

bool AVAudioFile::fail(NSError* outError, const std::string& reason) const {
    if (outError) *outError = readError(fileURL, NSFileReadCorruptFileError, reason);
    return false;
}

void AVAudioFile::setFramePosition(AVAudioFramePosition newPosition) {
    // The end itself is allowed: with 1000 frames, -5 becomes 0 and 2000 becomes 1000, where a
    // read succeeds with 0 frames. Keeping position within frames also keeps the remaining count
    // in readIntoBuffer from going negative.
    position = std::clamp<AVAudioFramePosition>(newPosition, 0, frames);
}

bool AVAudioFile::readIntoBuffer(const std::shared_ptr<AVAudioPCMBuffer>& buffer, NSError* outError) {
    // A null buffer is passed on with a count of 0, so that the other overload reports it.
    return readIntoBuffer(buffer, buffer ? buffer->frameCapacity() : 0, outError);
}

// Success can mean fewer frames than asked for, down to none at the end, so callers have to look
// at the buffer's frameLength. On failure neither position nor frameLength changes, and a later
// read tries the same place again.
bool AVAudioFile::readIntoBuffer(const std::shared_ptr<AVAudioPCMBuffer>& buffer, AVAudioFrameCount frameCount,
                                 NSError* outError) {
    if (!buffer) return fail(outError, "no buffer to read into");
    if (!buffer->format() || !(*buffer->format() == *format))
        return fail(outError, "the buffer's format is not the file's processing format");
    std::string reason;
    // The reader decodes forward only: a read elsewhere than where it stands starts it again.
    if (reader && reader->position() > position) reader.reset();
    if (!reader && !(reader = AudioFileDecoder::open(fileURL->path(), reason))) return fail(outError, reason);
    // The file may have been replaced since it was scanned. The channel pointers below are counted
    // by format, so a decoder with more channels would write past them.
    if (reader->channelCount() != format->channelCount()) {
        reader.reset();
        return fail(outError, "the file has changed since it was opened");
    }
    float* const* channels = buffer->floatChannelData();
    // Skips forward by decoding into the caller's own buffer, whose contents the real read then
    // overwrites. From 0 to position 10000 with a capacity of 4096, the steps are 4096, 4096 and
    // 1808 frames.
    while (reader->position() < position) {
        const auto skip = static_cast<std::uint32_t>(
            std::min<std::int64_t>(position - reader->position(), buffer->frameCapacity()));
        const std::int64_t got = reader->read(channels, skip, reason);
        if (got <= 0) {
            reader.reset();
            return fail(outError, got < 0 ? reason : "the file has changed since it was opened");
        }
    }
    // The smallest of the request, the buffer's room and what is left: 512 frames asked for, a
    // capacity of 256 and position 900 of 1000 give 100.
    const auto wanted = static_cast<std::uint32_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(frameCount), buffer->frameCapacity(), frames - position}));
    std::int64_t done = 0;
    while (done < wanted) {
        std::vector<float*> at(format->channelCount());
        // The decoder may return less than asked for, so each round writes after the frames
        // already delivered.
        for (std::size_t c = 0; c < at.size(); ++c) at[c] = channels[c] + done;
        const std::int64_t got = reader->read(at.data(), static_cast<std::uint32_t>(wanted - done), reason);
        if (got < 0) {
            // A decoder that failed is not used again; the next read opens a fresh one and skips
            // forward to position.
            reader.reset();
            return fail(outError, reason);
        }
        // The stream ended before the scanned length; what was decoded so far is still delivered
        // as a success.
        if (got == 0) break;
        done += got;
    }
    buffer->setFrameLength(static_cast<AUAudioFrameCount>(done));
    position += done;
    return true;
}

} // namespace platform
