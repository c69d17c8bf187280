// audio-levels: the length and the RMS and peak level of every channel of audio files, as the run
// command reports them for the recording it made. Exit status: 0 done, 1 a file could not be read
// (one line on stderr), 2 no file given.
#include "offlinehost/levels.h"

#include "platform/avaudiofile.h"
#include "platform/avaudiopcmbuffer.h"
#include "platform/nsurl.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Prints one file's report; false with the reason on stderr.
bool report(const std::string& path) {
    platform::NSError error;
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    const auto file = platform::AVAudioFile::initForReading(platform::NSURL::fileURLWithPath(absolute), &error);
    if (!file) {
        std::cerr << "audio-levels: " << error.localizedDescription() << '\n';
        return false;
    }
    const auto& format = file->processingFormat();
    const std::uint32_t channels = format->channelCount();
    std::vector<std::vector<float>> samples(channels);
    const auto buffer = platform::AVAudioPCMBuffer::initWithPCMFormat(format, 65536);
    for (;;) {
        if (!file->readIntoBuffer(buffer, &error)) {
            std::cerr << "audio-levels: " << error.localizedDescription() << '\n';
            return false;
        }
        const std::uint32_t frames = buffer->frameLength();
        if (frames == 0) break;
        for (std::uint32_t c = 0; c < channels; ++c)
            samples[c].insert(samples[c].end(), buffer->floatChannelData()[c], buffer->floatChannelData()[c] + frames);
    }
    std::printf("%s: %u %s, %.0f Hz, %.2f s\n", path.c_str(), channels, channels == 1 ? "channel" : "channels",
                format->sampleRate(), static_cast<double>(file->length()) / format->sampleRate());
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto levels = Orvanne::Mox::measureLevels(samples[c].data(), samples[c].size());
        std::printf("  channel %u: RMS %s, peak %s\n", c + 1, Orvanne::Mox::dBFSText(Orvanne::Mox::toDBFS(levels.rms), 1).c_str(),
                    Orvanne::Mox::dBFSText(Orvanne::Mox::toDBFS(levels.peak), 1).c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: audio-levels <audio file>...\n";
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = report(argv[i]) && ok;
    return ok ? 0 : 1;
}
