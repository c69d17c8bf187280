// The audio engine's costs beside baselines of the same run:
//   - decoding: reading a whole file through AVAudioFile (planar float, gapless trimming, the
//     file's own reader) beside the bare FFmpeg loop over the same file (read, send, receive; no
//     conversion); and opening it, which decodes it once through to check it;
//   - rendering: one engine block (the render plan pulling an audio unit's render block, whose
//     input comes from the stage before it) beside calling that audio unit's render block
//     directly with a pull block of the same input, for blocks of 64, 256 and 1024 frames;
//   - metering: the engine block with the output level meter beside the same block without it.
// Files are written at start into a temporary folder: mp3, m4a and wav, 10 s of stereo 44.1 kHz.
#include "baselineratio.h"

#include "ffmpegsupport.h"
#include "outputlevelmeter.h"
#include "renderplan.h"
#include "unitstage.h"

#include "platform/audiofilewriter.h"
#include "platform/auaudiounitbus.h"
#include "platform/avaudiofile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The benchmark argument is an index into this array, so the order is fixed by the DenseRange(0,
// 2) registrations, the loop in writeFiles, the pair names in main and the legend main prints. A
// new type has to be added to each of them.
const char* const types[] = {"mp3", "m4a", "wav"};
// Empty until writeFiles has run; fileOf gives usable paths only after that.
std::filesystem::path folder;

std::string fileOf(std::int64_t type) { return (folder / (std::string("bench.") + types[type])).string(); }

void writeFiles() {
    // mkdtemp replaces the six X characters in place, hence a modifiable string whose final
    // content is the folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-audioengine-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    // 44100 * 10 makes 441000 frames per channel.
    constexpr int rate = 44100, frames = rate * 10;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        // The channels differ in pitch and level, 440 Hz at 0.5 and 660 Hz at 0.3, so they are
        // neither silent nor identical.
        left[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
        right[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 660 * i / rate));
    }
    const float* channels[] = {left.data(), right.data()};
    for (std::int64_t type = 0; type < 3; ++type) {
        auto writer = AudioFileWriter::create(fileOf(type), {rate, 2, false, 0}, nullptr);
        // The decoding benchmarks depend on these files, so a failure to create, write or finish
        // one ends the program before anything is measured.
        if (!writer || !writer->write(channels, frames, nullptr) || !writer->finish(nullptr)) std::abort();
    }
}

// ---- Decoding ---------------------------------------------------------------------------------------

void BM_BareFFmpegDecode(benchmark::State& state) {
    const std::string path = fileOf(state.range(0));
    // Holds the frame count of one pass. It is reset in each iteration and multiplied by the
    // iteration count at the end, which gives the total without a running sum.
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Must be null, which makes avformat_open_input allocate the context. Opening and closing
        // are inside the timed loop, so they are part of this baseline.
        AVFormatContext* input = nullptr;
        if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) std::abort();
        avformat_find_stream_info(input, nullptr);
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar);
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        frames = 0;
        while (av_read_frame(input, packet) >= 0) {
            // Packets of other streams, such as embedded cover art, are skipped. One packet may
            // yield no frame or several, so the decoder is drained before the next packet is sent;
            // a full decoder would refuse it.
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                while (avcodec_receive_frame(decoder, frame) >= 0) frames += frame->nb_samples;
            // av_read_frame hands over a reference for each packet, including the skipped ones,
            // and it has to be released before the packet is reused.
            av_packet_unref(packet);
        }
        // A null packet starts the flush: frames the decoder still holds back come out now and
        // would be missing from the count otherwise.
        avcodec_send_packet(decoder, nullptr);
        while (avcodec_receive_frame(decoder, frame) >= 0) frames += frame->nb_samples;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Opening the file and allocating the buffer happen before the timed loop, so only the rewind and
// the reads are measured. With 4096 frames at most per read, 441000 frames take at least 108
// reads. The loop ends on a failed read or on one that delivers no frames.
void BM_AVAudioFileRead(benchmark::State& state) {
    auto file = AVAudioFile::initForReading(NSURL::fileURLWithPath(fileOf(state.range(0))), nullptr);
    if (!file) std::abort();
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(file->processingFormat(), 4096);
    for (auto _ : state) {
        // Back to the start: the file's reader begins again, as a player's does for each loop.
        file->setFramePosition(0);
        while (file->readIntoBuffer(buffer, nullptr) && buffer->frameLength() > 0) benchmark::DoNotOptimize(buffer->floatChannelData());
    }
    state.SetItemsProcessed(state.iterations() * file->length());
}

// Each iteration opens the file anew and drops it at the end of the loop body. The items are the
// file's length, although no frame is read here, so that the rate can be set against the bare
// decode of the same file.
void BM_AVAudioFileOpen(benchmark::State& state) {
    const auto url = NSURL::fileURLWithPath(fileOf(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto file = AVAudioFile::initForReading(url, nullptr);
        if (!file) std::abort();
        frames = file->length();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// DenseRange(0, 2) runs the arguments 0, 1 and 2, which end up in the reported names as /0, /1 and
// /2. The millisecond unit changes the displayed times only, not the items per second that the
// ratios use.
BENCHMARK(BM_BareFFmpegDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AVAudioFileRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AVAudioFileOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- Rendering ----------------------------------------------------------------------------------------

// A stereo gain, in place.
class GainUnit : public AUAudioUnit {
public:
    // The buses are made here and not in a constructor because weak_from_this is empty until a
    // shared_ptr owns the object. The base class goes first, and its failure leaves both bus
    // arrays null.
    bool initWithComponentDescription(const AudioComponentDescription& d, AudioComponentInstantiationOptions o,
                                      NSError* e) override {
        if (!AUAudioUnit::initWithComponentDescription(d, o, e)) return false;
        auto format = AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
        inputs = AUAudioUnitBusArray::initWithAudioUnit(weak_from_this(), AUAudioUnitBusTypeInput,
                                                        {AUAudioUnitBus::initWithFormat(format, nullptr)});
        outputs = AUAudioUnitBusArray::initWithAudioUnit(weak_from_this(), AUAudioUnitBusTypeOutput,
                                                         {AUAudioUnitBus::initWithFormat(format, nullptr)});
        return true;
    }
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() override { return inputs; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() override { return outputs; }
    AUInternalRenderBlock internalRenderBlock() override {
        // The block captures nothing, so it keeps no reference to the unit. It calls pull without
        // a null check: whoever renders this unit must supply an input block.
        return makeBlock<AUInternalRenderBlock>([](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                                   AUAudioFrameCount frames, NSInteger, AudioBufferList* output,
                                                   const AURenderEvent*, const AURenderPullInputBlock& pull) {
            // The input is pulled straight into the output buffers and then scaled there, so no
            // second buffer is needed. The constant input of 0.25 leaves as 0.125.
            const OSStatus status = (*pull)(flags, time, frames, 0, output);
            // Each buffer is taken as one channel of frames floats, the non-interleaved layout.
            for (std::uint32_t c = 0; c < output->mNumberBuffers; ++c) {
                auto* samples = static_cast<float*>(output->buffer(c).mData);
                for (AUAudioFrameCount i = 0; i < frames; ++i) samples[i] *= 0.5f;
            }
            return status;
        });
    }

private:
    std::shared_ptr<AUAudioUnitBusArray> inputs, outputs;
};

// Gives a unit ready to render blocks of up to the given number of frames. The maximum has to be
// set before the resources are allocated, since they are sized by it. The caller releases them
// with deallocateRenderResources.
std::shared_ptr<AUAudioUnit> allocatedUnit(AUAudioFrameCount frames) {
    auto unit = AUAudioUnit::create<GainUnit>({}, 0, nullptr);
    unit->setMaximumFramesToRender(frames);
    if (!unit->allocateRenderResourcesAndReturnError(nullptr)) std::abort();
    return unit;
}

// The input both sides render: a constant, copied into the buffers handed over.
void fillInput(float* const* channels, AUAudioFrameCount frames) {
    for (int c = 0; c < 2; ++c) std::fill_n(channels[c], frames, 0.25f);
}

// The end of the stage chain in the engine benchmark. It writes the same values through the same
// helper as the pull block of the direct benchmark, so the input work matches on both sides.
class ConstantStage : public RenderStage {
public:
    std::uint32_t channelCount() const override { return 2; }
    OSStatus render(const AudioTimeStamp&, AUAudioFrameCount frames, float* const* channels) override {
        fillInput(channels, frames);
        return noErr;
    }
    // Nothing here is sized by the block, so there is nothing to prepare for a given frame count.
    bool readyFor(AUAudioFrameCount) override { return true; }
};

// The baseline for the engine block: the same kind of unit, block size and input, without the plan
// and stages around it. The sample memory, buffer list and pull block are made once, outside the
// timed loop.
void BM_DirectRenderBlock(benchmark::State& state) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    auto unit = allocatedUnit(frames);
    std::vector<std::vector<float>> memory(2, std::vector<float>(frames));
    auto list = allocateAudioBufferList(2);
    auto pull = makeBlock<AURenderPullInputBlock>([](AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                                     AUAudioFrameCount count, NSInteger, AudioBufferList* input) {
        float* channels[] = {static_cast<float*>(input->buffer(0).mData), static_cast<float*>(input->buffer(1).mData)};
        fillInput(channels, count);
        return noErr;
    });
    AudioTimeStamp time{};
    // Marks mSampleTime as the valid field of the time stamp; it then moves on by one block per
    // iteration, as in continuous playback.
    time.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        // The buffer list is in-out: a render call may change its sizes or data pointers, so it is
        // filled again for each block. A buffer has one channel of 4-byte floats, 1024 bytes for
        // 256 frames.
        for (int c = 0; c < 2; ++c) list->buffer(static_cast<std::uint32_t>(c)) = {1, frames * 4, memory[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        benchmark::DoNotOptimize((*unit->renderBlock())(&flags, &time, frames, 0, list.get(), nullptr, pull));
        time.mSampleTime += frames;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    unit->deallocateRenderResources();
}

// The engine block; with a level meter (as the engine renders) when metered.
void engineBlock(benchmark::State& state, bool metered) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    auto unit = allocatedUnit(frames);
    std::vector<const UnitStage*> units;
    auto stage = std::make_unique<UnitStage>(unit, std::make_unique<ConstantStage>(), 2, 2, frames);
    // The raw pointer has to be taken before stage is moved into the plan, because the moved-from
    // unique_ptr is null.
    units.push_back(stage.get());
    // Declared before the plan, which receives its address, so the meter is destroyed after it.
    // The rate of 48000 and the two channels match the unit's bus format.
    OutputLevelMeter meter(2, 48000);
    // A null meter is the only difference between the plain and the metered run.
    RenderPlan plan(std::move(stage), units, 2, frames, metered ? &meter : nullptr);
    std::vector<std::vector<float>> device(2, std::vector<float>(frames));
    float* channels[] = {device[0].data(), device[1].data()};
    for (auto _ : state) {
        plan.render(frames, channels);
        benchmark::DoNotOptimize(device[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    unit->deallocateRenderResources();
}

void BM_EngineBlock(benchmark::State& state) { engineBlock(state, false); }
void BM_EngineBlockMetered(benchmark::State& state) { engineBlock(state, true); }

BENCHMARK(BM_DirectRenderBlock)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_EngineBlock)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_EngineBlockMetered)->Arg(64)->Arg(256)->Arg(1024);

} // namespace

// The files must exist before the benchmarks run, and the ratios can be printed only after the
// reporter has seen the results. Initialize takes the library's own flags out of argv, so the
// usual filter options work; a pair with a side filtered out simply prints no ratio.
int main(int argc, char** argv) {
    writeFiles();
    benchmark::Initialize(&argc, argv);
    std::vector<BaselineRatioReporter::Pair> pairs;
    // Names as the runs report them (benchmark name / argument).
    for (const char* type : {"0", "1", "2"}) {
        // The subject comes first, then the baseline. The names must equal the reported ones
        // exactly, or the ratio is left out without a message; options such as UseRealTime add a
        // suffix to the name and would need it here as well.
        pairs.push_back({std::string("BM_AVAudioFileRead/").append(type), std::string("BM_BareFFmpegDecode/").append(type)});
        pairs.push_back({std::string("BM_AVAudioFileOpen/").append(type), std::string("BM_BareFFmpegDecode/").append(type)});
    }
    for (const char* frames : {"64", "256", "1024"})
        pairs.push_back({std::string("BM_EngineBlock/").append(frames), std::string("BM_DirectRenderBlock/").append(frames)});
    // The baseline is the unmetered engine block, not the direct call, so the ratio isolates the
    // meter's cost: 0.900 would mean the metered block handles 90% of the frames per second.
    for (const char* frames : {"64", "256", "1024"})
        pairs.push_back({std::string("BM_EngineBlockMetered/").append(frames), std::string("BM_EngineBlock/").append(frames)});
    BaselineRatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("files: 0 = mp3, 1 = m4a, 2 = wav (10 s, stereo, 44.1 kHz)\n");
    benchmark::Shutdown();
    // With an error_code, remove_all reports a failure there instead of throwing, so a leftover
    // folder doesn't change the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
