/*
 * Gives one check its hosts and its random numbers. The origin makes a host and prepare sets it
 * up; a refusal at either step becomes a CheckFailure, so a check can use what it gets without
 * testing it. Each draw moves the one generator on, so the order of draws decides their values.
 */
#include "checkcontext.h"

#include "check.h"

namespace Orvanne::Mox::Validation {

// Origin and profile are kept as references, so both must outlive the context.
CheckContext::CheckContext(const UnitOrigin& origin, const UnitProfile& profile, std::uint64_t seed,
                           std::string_view checkName)
    : origin(origin), unitProfile(profile), generator(checkSeed(seed, checkName)) {}

std::unique_ptr<OfflineHost> CheckContext::makeHost() const {
    std::string error;
    auto host = origin.makeHost(error);
    if (!host) throw CheckFailure("no audio unit could be made: " + error);
    return host;
}

void CheckContext::prepare(OfflineHost& host, double rate, uint32 maxFrames) const {
    RenderSetup setup;
    setup.sampleRate = rate;
    setup.maxFrames = maxFrames;
    std::string error;
    if (!host.prepare(setup, error)) throw CheckFailure(error);
}

std::unique_ptr<OfflineHost> CheckContext::makePreparedHost() const {
    auto host = makeHost();
    prepare(*host);
    return host;
}

// Low must not exceed high; between(3, 3) gives 3.
uint32 CheckContext::between(uint32 low, uint32 high) {
    return std::uniform_int_distribution<uint32>(low, high)(generator);
}

double CheckContext::uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(generator);
}

std::uint64_t checkSeed(std::uint64_t runSeed, std::string_view checkName) {
    // FNV-1a of the name, then a SplitMix64 step so that neighbouring seeds draw unrelated numbers.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The cast keeps a negative char from being sign-extended into the upper bits of the hash.
    for (const char c : checkName) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    std::uint64_t mixed = runSeed ^ hash;
    mixed += 0x9e3779b97f4a7c15ull;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    return mixed ^ (mixed >> 31);
}

} // namespace Orvanne::Mox::Validation
