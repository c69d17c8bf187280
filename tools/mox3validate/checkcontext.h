// CheckContext: what one run of one check works with: where its audio units come from, what the
// validator learned about the plug-in, and the random numbers of its seed.
//
// The random numbers depend only on the seed and the check's name, so a check run alone with
// --check and --seed draws what it drew in the whole run.
#pragma once

#include "unitprofile.h"

#include "offlinehost/offlinehost.h"
#include "unitorigin/unitorigin.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string_view>

namespace Orvanne::Mox::Validation {

// The setup a check renders with unless it is about another one.
inline constexpr double standardRate = 48000;
inline constexpr uint32 standardBlock = 512;
// Output below this peak is silence: -100 dBFS.
inline constexpr float silenceLevel = 1e-5f;
// Parameters a check walks at most: a plug-in with more (a broken count) is checked in part.
inline constexpr std::size_t parameterLimit = 2000;

class CheckContext {
public:
    CheckContext(const UnitOrigin& origin, const UnitProfile& profile, std::uint64_t seed, std::string_view checkName);

    const UnitProfile& profile() const { return unitProfile; }

    // A host over a new audio unit; CheckFailure when none can be made. [main-thread]
    std::unique_ptr<OfflineHost> makeHost() const;
    // Allocates render resources of host for rate and maxFrames (channels as the buses have
    // them); CheckFailure with the unit's reason when it refuses. [main-thread]
    void prepare(OfflineHost& host, double rate = standardRate, uint32 maxFrames = standardBlock) const;
    // A host made and prepared at the standard setup.
    std::unique_ptr<OfflineHost> makePreparedHost() const;

    // The check's random numbers.
    std::mt19937_64& random() { return generator; }
    // A whole number from low to high, both included.
    uint32 between(uint32 low, uint32 high);
    // A number from low to high.
    double uniform(double low, double high);

private:
    const UnitOrigin& origin;
    const UnitProfile& unitProfile;
    std::mt19937_64 generator;
};

// The seed of one check's random numbers: the run's seed mixed with the check's name.
std::uint64_t checkSeed(std::uint64_t runSeed, std::string_view checkName);

} // namespace Orvanne::Mox::Validation
