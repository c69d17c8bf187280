// AudioOutputChoice: which device an engine renders to, and how.
//
//   default       PortAudio's default output device; when there is none (or it cannot be opened)
//                 the engine says so in the log and uses the null device
//   device:<name> the PortAudio output device of that name (audiooutputdeviceinfo.h lists them);
//                 one that is not present, cannot be opened or refuses the choice's sampleRate
//                 fails the engine's start with an error that says so (no fallback: it was asked
//                 for by name)
//   null          a device of the engine's own that plays nothing and keeps real time: a thread
//                 renders one block, then sleeps until the next block's absolute deadline on the
//                 steady clock
//   record:<path> the null device, which also writes what it plays into a file of the type its
//                 extension names: a recording of a real-time session (the file is finished when
//                 the engine stops; a graph change while it runs starts it anew)
//   file:<path>   an offline render into a file, as fast as the machine allows, of the type its
//                 extension names (audiofilewriter.h); the render waits for the players' decoders
//                 rather than play silence, and stops after maximumSeconds of audio, or at stop();
//                 what is scheduled and playing when the engine starts is in the file from its
//                 first frame, and a graph change while it runs writes the file anew
//
// The environment chooses for every engine a program makes: MOX3_AUDIO_OUTPUT holds one of the
// texts above, MOX3_AUDIO_SECONDS the file output's maximumSeconds. A program may set a choice of
// its own on an engine (AVAudioEngine::setOutputChoice) before starting it.
#pragma once

#include "platform/audiotypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct AudioOutputChoice {
    enum class Kind { systemDefault, null, file, device, record };

    Kind kind = Kind::systemDefault;
    // Kind::file and Kind::record: where to write.
    std::string path;
    // Kind::device: PortAudio's name of the device.
    std::string deviceName;
    // Hz. 0: the null and file devices run at the rate of the format connected nearest the output
    // node (48000 Hz when no connection states one); a PortAudio device tries that rate, then its
    // own. Stated (1000 to 768000; anything else fails the start): a named device that refuses it
    // fails the start; the default device logs the refusal and plays at its own.
    double sampleRate = 0;
    // Frames the engine renders per block (the device's buffer size), 1 to 4096 (anything else
    // fails the start).
    AUAudioFrameCount framesPerBlock = 512;
    // Kind::file: seconds of audio after which the file is finished; 0: until the engine stops.
    double maximumSeconds = 0;

    // Parses "default", "null", "device:<name>", "record:<path>" or "file:<path>"; nothing, with the
    // reason, for
    // anything else (an empty name or path too).
    // [any-thread]
    static std::optional<AudioOutputChoice> fromText(std::string_view text, std::string& reason);
    // From MOX3_AUDIO_OUTPUT and MOX3_AUDIO_SECONDS; the default device when unset. A text that does
    // not parse is logged and gives the default device. [any-thread]
    static AudioOutputChoice fromEnvironment();
    // The text fromText reads back. [any-thread]
    std::string text() const;
};

} // namespace platform
