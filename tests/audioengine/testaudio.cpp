/*
 * Builds what the engine tests run on: audio files synthesised from a sample function, copies
 * damaged at byte level, and two small audio units with predictable output. A file goes from
 * writeAudioFile, perhaps through truncatedCopy or corruptedCopy, to readWhole. A unit takes its
 * settings from static next... members while it is initialised, so a test sets those before making
 * the unit. Its render block ends each successful render with UnitProbe::report, which carries
 * results off the render thread by writing plain memory first and publishing an atomic after it.
 */
#include "testaudio.h"

#include "platform/audiofilewriter.h"
#include "platform/auaudiounitbus.h"
#include "platform/nsarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

using namespace platform;

namespace enginetest {

// ---- Files ---------------------------------------------------------------------------------------------

std::filesystem::path writeAudioFile(const std::filesystem::path& path, double rate, std::uint32_t channels,
                                     std::int64_t frames, SampleFunction sample, bool floatSamples) {
    AudioFileWriter::Settings settings;
    settings.sampleRate = rate;
    settings.channels = channels;
    settings.floatSamples = floatSamples;
    NSError error;
    auto writer = AudioFileWriter::create(path.string(), settings, &error);
    if (!writer) {
        ADD_FAILURE() << error.description();
        return {};
    }
    // Written in uneven pieces, as a render would hand them over.
    constexpr std::int64_t piece = 1000;
    // One buffer per channel, reused for every piece. The pointers gathered below stay valid
    // because the vectors are not resized after this.
    std::vector<std::vector<float>> block(channels, std::vector<float>(piece));
    std::vector<const float*> pointers;
    for (auto& channel : block) pointers.push_back(channel.data());
    // The last piece is cut to what remains: 2500 frames go out as 1000, 1000 and 500. With zero
    // frames nothing is written, but the file is still finished.
    for (std::int64_t start = 0; start < frames; start += piece) {
        const std::int64_t count = std::min(piece, frames - start);
        // The sample function gets the frame's position in the file, start + i, not in the piece,
        // so a sine runs on without a jump where two pieces meet.
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::int64_t i = 0; i < count; ++i) block[c][static_cast<std::size_t>(i)] = sample(c, start + i, rate);
        if (!writer->write(pointers.data(), static_cast<AUAudioFrameCount>(count), &error)) {
            ADD_FAILURE() << error.description();
            return {};
        }
    }
    // The path is handed out only after finish has succeeded, so a caller that gets a non-empty
    // path has a completed file.
    if (!writer->finish(&error)) {
        ADD_FAILURE() << error.description();
        return {};
    }
    return path;
}

namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path writeBytes(const std::filesystem::path& file, const std::vector<char>& bytes) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before its path is returned.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

} // namespace

// The new size is rounded down: 1001 bytes at 0.5 leave 500. The fraction belongs between 0 and 1,
// since a larger one would pad the copy with zero bytes. The copy lands beside the source, so name
// must differ from the source's own name or the source is overwritten.
std::filesystem::path truncatedCopy(const std::filesystem::path& file, double fraction, const std::string& name) {
    auto bytes = bytesOf(file);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    return writeBytes(file.parent_path() / name, bytes);
}

// Keeps the size and the first half, and overwrites at most 400 bytes from the middle on: bytes
// 500 to 899 of a 1000-byte file, but only 300 to 599 of a 600-byte one.
std::filesystem::path corruptedCopy(const std::filesystem::path& file, const std::string& name) {
    auto bytes = bytesOf(file);
    // The fixed seed gives the same damage on every run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    std::uint32_t noise = 12345;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 400 && i < bytes.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(noise >> 24);
    }
    return writeBytes(file.parent_path() / name, bytes);
}

// Has two kinds of failure. A file that cannot be opened returns with a null file and the error
// set, without failing the test, so that callers can expect a refusal. A read that fails later
// does fail the test and returns the samples gathered so far.
DecodedFile readWhole(const std::filesystem::path& path) {
    DecodedFile decoded;
    decoded.file = AVAudioFile::initForReading(NSURL::fileURLWithPath(path.string()), &decoded.error);
    if (!decoded.file) return decoded;
    const auto format = decoded.file->processingFormat();
    // One empty vector per channel is made up front, so a file without frames still reports its
    // channel count.
    decoded.channels.assign(format->channelCount(), {});
    // An uneven buffer size, so that reads end inside the decoder's frames.
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, 1237);
    for (;;) {
        if (!decoded.file->readIntoBuffer(buffer, &decoded.error)) {
            ADD_FAILURE() << decoded.error.description();
            break;
        }
        // A successful read that delivers no frames marks the end of the file. It is tested after
        // the error check, so a failed read is not taken for the end.
        if (buffer->frameLength() == 0) break;
        for (std::uint32_t c = 0; c < format->channelCount(); ++c)
            decoded.channels[c].insert(decoded.channels[c].end(), buffer->floatChannelData()[c],
                                       buffer->floatChannelData()[c] + buffer->frameLength());
    }
    return decoded;
}

TempFolder::TempFolder() {
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
    // writable string, and pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "audioengine-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// ---- Units -------------------------------------------------------------------------------------------

void UnitProbe::report(const AudioBufferList& output, AUAudioFrameCount frames) {
    renders.fetch_add(1, std::memory_order_relaxed);
    renderedChannels.store(output.mNumberBuffers, std::memory_order_relaxed);
    // The position is loaded here and stored back below as two separate steps, so a probe must be
    // fed by one thread at a time.
    const std::size_t at = recordedFrames.load(std::memory_order_relaxed);
    const std::size_t capacity = recorded.empty() ? 0 : recorded[0].size();
    // Recording stops when the memory is full: with room for 1000 frames and 900 taken, a block of
    // 512 adds 100 and later blocks add none. The position never passes the capacity as long as
    // recorded keeps its size, so the subtraction cannot wrap.
    const std::size_t count = std::min<std::size_t>(frames, capacity - at);
    for (std::uint32_t c = 0; c < output.mNumberBuffers && c < recorded.size(); ++c)
        std::copy_n(static_cast<const float*>(output.buffer(c).mData), count, recorded[c].begin() + static_cast<long>(at));
    // Stored with release order after the samples, so a thread that loads the new count with
    // acquire order also sees the samples it covers.
    recordedFrames.store(at + count, std::memory_order_release);

    // The hook is armed at the end of a block, after that block has rendered. With blocksToWatch
    // at 3 it is armed as block 1 reports and read as block 3 reports, so it spans the renders of
    // blocks 2 and 3.
    const int wanted = blocksToWatch.load(std::memory_order_acquire);
    if (wanted > 0 && !watched.load(std::memory_order_relaxed)) {
        if (!hook) hook.emplace(); // arms counting on this thread from now on
        if (++blocksWatched == wanted) {
            // The counts are copied out before reset destroys the hook, and watched is set last
            // with release order, so a thread that sees it true with acquire order can read both
            // counts.
            allocations.store(hook->allocations());
            locks.store(hook->locks());
            hook.reset();
            watched.store(true, std::memory_order_release);
        }
    }
}

namespace {

// Makes an array of a single 48 kHz bus. The unit is passed as a weak pointer because it holds the
// array itself, and a strong one kept there would form a cycle.
std::shared_ptr<AUAudioUnitBusArray> busArray(AUAudioUnit& unit, AUAudioUnitBusType type, std::uint32_t channels = 2) {
    auto bus = AUAudioUnitBus::initWithFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, channels), nullptr);
    return AUAudioUnitBusArray::initWithAudioUnit(unit.weak_from_this(), type, {bus});
}

} // namespace

// The type code aufx stands for an effect and aumu, below, for an instrument. registerTestUnits
// registers each class under its description.
const AudioComponentDescription GainUnit::description{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString("gAin"),
                                                      UTGetOSTypeFromString("Tsts"), 0, 0};
const AudioComponentDescription ToneUnit::description{UTGetOSTypeFromString("aumu"), UTGetOSTypeFromString("tOne"),
                                                      UTGetOSTypeFromString("Tsts"), 0, 0};

// Each next... setting is exchanged for its default as it is read, so it applies to one instance
// and cannot leak into the next. If the base class refuses, the settings stay in place for the
// following attempt. The statics are not synchronised, so set them and make the unit in order.
bool GainUnit::initWithComponentDescription(const AudioComponentDescription& which,
                                            AudioComponentInstantiationOptions options, NSError* outError) {
    if (!AUAudioUnit::initWithComponentDescription(which, options, outError)) return false;
    // Without a prepared probe the unit makes its own, so the render block can report without a
    // null check.
    probe = nextProbe ? std::exchange(nextProbe, nullptr) : std::make_shared<UnitProbe>();
    capabilities = std::exchange(nextCapabilities, nullptr);
    refusesResources = std::exchange(nextRefusesResources, false);
    const std::uint32_t channels = std::exchange(nextChannels, 2);
    inputs = busArray(*this, AUAudioUnitBusTypeInput, channels);
    outputs = busArray(*this, AUAudioUnitBusTypeOutput, channels);
    return true;
}

bool GainUnit::allocateRenderResourcesAndReturnError(NSError* outError) {
    // Refuses before the base class is called, so the base does no allocation that would have to
    // be undone.
    if (refusesResources) {
        if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization,
                                                                "the gain unit refuses on purpose");
        return false;
    }
    return AUAudioUnit::allocateRenderResourcesAndReturnError(outError);
}

AUInternalRenderBlock GainUnit::internalRenderBlock() {
    // The channel count is read when the block is made, so a format set on the bus later is not
    // seen by a block that already exists. The block captures this number and a share of the
    // probe, not the unit itself.
    const std::uint32_t inputChannels = inputs->objectAtIndexedSubscript(0)->format()->channelCount();
    return makeBlock<AUInternalRenderBlock>(
        [probe = probe, inputChannels](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                       AUAudioFrameCount frames, NSInteger, AudioBufferList* output,
                                       const AURenderEvent*, const AURenderPullInputBlock& pull) -> OSStatus {
            // In place: the input is pulled into the output's buffers.
            if (!pull || output->mNumberBuffers != inputChannels) return kAudioUnitErr_FormatNotSupported;
            const OSStatus status = (*pull)(flags, time, frames, 0, output);
            // A failed pull is passed on unchanged and is not reported, so the probe's render
            // count covers successful renders only.
            if (status != noErr) return status;
            // The gain is loaded once per block, so a change made by another thread takes effect
            // at a block boundary and applies alike to all channels.
            const float gain = probe->gain.load(std::memory_order_relaxed);
            for (std::uint32_t c = 0; c < output->mNumberBuffers; ++c) {
                auto* samples = static_cast<float*>(output->buffer(c).mData);
                for (AUAudioFrameCount i = 0; i < frames; ++i) samples[i] *= gain;
            }
            probe->report(*output, frames);
            return noErr;
        });
}

bool ToneUnit::initWithComponentDescription(const AudioComponentDescription& which,
                                            AudioComponentInstantiationOptions options, NSError* outError) {
    if (!AUAudioUnit::initWithComponentDescription(which, options, outError)) return false;
    probe = nextProbe ? std::exchange(nextProbe, nullptr) : std::make_shared<UnitProbe>();
    outputs = busArray(*this, AUAudioUnitBusTypeOutput);
    return true;
}

AUInternalRenderBlock ToneUnit::internalRenderBlock() {
    // The level outlives one render, so a held note keeps sounding through blocks without events.
    // It sits behind a shared pointer because a lambda's captured copies are const. Each newly
    // made block starts silent.
    auto level = std::make_shared<float>(0.0f); // render thread only
    return makeBlock<AUInternalRenderBlock>(
        [probe = probe, level](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                               AudioBufferList* output, const AURenderEvent* events,
                               const AURenderPullInputBlock&) -> OSStatus {
            // All events are applied before the output is filled, so the last note event in the
            // list sets the level of the whole block, whatever its time within it.
            for (const AURenderEvent* e = events; e; e = e->head.next) {
                if (e->head.eventType != AURenderEventMIDI) continue;
                // Masking off the low four bits drops the MIDI channel: 0x93, a note-on for the
                // fourth channel, becomes 0x90. A note-on with velocity 0 counts as a note-off, as
                // MIDI defines it, and a note-off for any key silences the unit.
                const std::uint8_t status = e->MIDI.data[0] & 0xF0;
                if (status == 0x90 && e->MIDI.data[2] > 0) *level = 0.25f;
                else if (status == 0x80 || status == 0x90) *level = 0.0f;
            }
            for (std::uint32_t c = 0; c < output->mNumberBuffers; ++c)
                std::fill_n(static_cast<float*>(output->buffer(c).mData), frames, *level);
            probe->report(*output, frames);
            return noErr;
        });
}

void registerTestUnits() {
    // The flag makes repeated calls harmless, so each test may call this without knowing whether
    // another did.
    static std::once_flag once;
    std::call_once(once, [] {
        AUAudioUnit::registerSubclass<GainUnit>(GainUnit::description, "Tests: Gain", 1);
        AUAudioUnit::registerSubclass<ToneUnit>(ToneUnit::description, "Tests: Tone", 1);
    });
}

} // namespace enginetest
