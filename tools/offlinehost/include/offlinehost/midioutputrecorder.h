// MIDIOutputRecorder: a host's MIDI output block that keeps what an audio unit sends while it
// renders: each message's sample time, cable and bytes, in the order they came.
//
//     MIDIOutputRecorder recorder;                             // room made here, once
//     host->audioUnit()->setMIDIOutputEventBlock(recorder.block());
//     host->prepare(setup, error);                             // the unit takes the block here
//     ... render ...
//     for (const auto& message : recorder.messages()) ...      // between renders
//
// The block never allocates or locks: it fills room made by the constructor, and counts what no
// longer fits as dropped (answering noErr all the same: the host took it). The block keeps the
// storage alive, so an audio unit may hold it longer than the recorder lives.
// Thread rule: the block runs on the render thread; everything else runs on the main thread while
// no render call is running.
#pragma once

#include "orvanne/types.h"
#include "platform/aublocks.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class MIDIOutputRecorder {
public:
    struct Message {
        platform::AUEventSampleTime sampleTime = 0;
        uint8 cable = 0;
        std::vector<uint8> bytes;

        friend bool operator==(const Message&, const Message&) = default;
    };

    // Room for maxMessages messages of maxBytes bytes in all.
    explicit MIDIOutputRecorder(std::size_t maxMessages = 4096, std::size_t maxBytes = 65536);

    // The block to give the audio unit; the same block for the recorder's life.
    const platform::AUMIDIOutputEventBlock& block() const { return outputBlock; }

    // What was sent since construction or the last clear, in order.
    std::vector<Message> messages() const;
    // Messages that did not fit.
    std::size_t dropped() const;
    void clear();

    // "note off 4, note on 4, control change 1" (kinds in order of their status bytes, system
    // exclusive last); "none" without messages. [any-thread]
    static std::string countsByKind(const std::vector<Message>& messages);
    // "90 3C 64", bytes in hexadecimal. [any-thread]
    static std::string bytesText(const std::vector<uint8>& bytes);

private:
    struct Storage;
    std::shared_ptr<Storage> storage;
    platform::AUMIDIOutputEventBlock outputBlock;
};

} // namespace Orvanne::Mox
