// make-demo-audio: writes the demo loop (demosong.h) at 44.1 kHz into each file named, of the type
// its extension says (AudioFileWriter: .wav, .m4a, ...). The build runs it; nothing it makes is
// checked in.
//
//     make-demo-audio demo/demo.wav demo/demo.m4a
#include "demosong.h"

#include "platform/audiofilewriter.h"

#include <cstdio>
#include <string>

namespace {

bool write(const demoaudio::LoopBuffer& loop, const std::string& path) {
    platform::AudioFileWriter::Settings settings;
    settings.sampleRate = loop.sampleRate();
    settings.channels = 2;
    platform::NSError error;
    auto writer = platform::AudioFileWriter::create(path, settings, &error);
    const float* channels[] = {loop.left.data(), loop.right.data()};
    if (!writer || !writer->write(channels, static_cast<platform::AUAudioFrameCount>(loop.frames()), &error) ||
        !writer->finish(&error)) {
        std::fprintf(stderr, "make-demo-audio: %s\n", error.localizedDescription().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-demo-audio <file.wav|file.m4a|...>...\n");
        return 2;
    }
    const demoaudio::LoopBuffer loop = demoaudio::DemoSong::render(44100);
    for (int i = 1; i < argc; ++i)
        if (!write(loop, argv[i])) return 1;
    return 0;
}
