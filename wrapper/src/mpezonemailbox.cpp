/*
 * Passes the latest MPE zone setup from posting threads to one reader through a sequence count:
 * odd while a post is writing, even when the fields are complete. Writers take turns by making the
 * count odd; take never waits, and gives up if the count is odd, already taken or moves during the
 * read.
 */
#include "wrapper/mpezonemailbox.h"

#include <thread>

namespace Orvanne::Mox {

void MPEZoneMailbox::store(const MPE::Setup& setup) {
    const uint32 values[fieldCount] = {setup.masterChannel, setup.memberBeginChannel, setup.memberEndChannel,
                                       setup.pressureSource, setup.xSource,           setup.ySource};
    // Release: a reader that sees a new field also sees the odd count stored before it.
    for (std::size_t i = 0; i < fieldCount; ++i) fields[i].store(values[i], std::memory_order_release);
}

MPE::Setup MPEZoneMailbox::load() const {
    MPE::Setup setup;
    setup.masterChannel = fields[0].load(std::memory_order_acquire);
    setup.memberBeginChannel = fields[1].load(std::memory_order_acquire);
    setup.memberEndChannel = fields[2].load(std::memory_order_acquire);
    setup.pressureSource = fields[3].load(std::memory_order_acquire);
    setup.xSource = fields[4].load(std::memory_order_acquire);
    setup.ySource = fields[5].load(std::memory_order_acquire);
    return setup;
}

// Claims no writer's turn, so it must not overlap post or take. With both counts at 0, take
// reports nothing until the next post.
void MPEZoneMailbox::reset(const MPE::Setup& setup) {
    store(setup);
    sequence.store(0, std::memory_order_release);
    takenSequence = 0;
}

void MPEZoneMailbox::post(uint32 masterChannel, uint32 memberBeginChannel, uint32 memberEndChannel) {
    // Claim the writer's turn: even → odd.
    uint32 current = sequence.load(std::memory_order_relaxed);
    for (;;) {
        if (current & 1u) {
            std::this_thread::yield();
            current = sequence.load(std::memory_order_relaxed);
            continue;
        }
        if (sequence.compare_exchange_weak(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
    }
    // A post changes only the channels; the three sources are carried over from the stored setup.
    MPE::Setup setup = load();
    setup.masterChannel = masterChannel;
    setup.memberBeginChannel = memberBeginChannel;
    setup.memberEndChannel = memberEndChannel;
    store(setup);
    // Even again and two higher than before, say 4 to 5 to 6, so the reader sees a new setup.
    sequence.store(current + 2, std::memory_order_release);
}

bool MPEZoneMailbox::take(MPE::Setup& setup) {
    const uint32 before = sequence.load(std::memory_order_acquire);
    // On false, setup is untouched and takenSequence stays, so a later call can still pick up the
    // post. Of several posts between two calls, only the last is seen.
    if (before == takenSequence || (before & 1u)) return false;
    const MPE::Setup read = load();
    // A field written by a later post carries its odd count along (acquire), so the count has moved.
    if (sequence.load(std::memory_order_relaxed) != before) return false;
    takenSequence = before;
    setup = read;
    return true;
}

} // namespace Orvanne::Mox
