// Buses change format only within their maximum channel count and with their audio unit's
// consent; bus arrays tie their buses to that audio unit.
#include "platform/auaudiounitbus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

// The sample rate is fixed, so two formats made here differ only in their channel count, and equal
// counts stand for the same format.
std::shared_ptr<AVAudioFormat> channels(AUAudioChannelCount count) {
    return AVAudioFormat::initStandardFormatWithSampleRate(44100, count);
}

// An audio unit that records what it was asked and answers as told.
class FakeAudioUnit : public AUAudioUnitBusOwner {
public:
    // The answer given to every question; tests set it to false to show either that a refusal
    // counts or that nobody asked.
    bool agree = true;
    // Filled in step with askedBuses, one entry per question. Empty lists therefore prove that the
    // bus decided without its audio unit.
    std::vector<AUAudioChannelCount> askedChannels;
    std::vector<std::shared_ptr<AUAudioUnitBus>> askedBuses;

    bool shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                              const std::shared_ptr<AUAudioUnitBus>& bus) override {
        askedChannels.push_back(format->channelCount());
        askedBuses.push_back(bus);
        return agree;
    }
};

// Members are initialised in the order they are declared, so the audio unit and the bus must stay
// above the array that is built from them. Until the array exists, the bus has no audio unit to
// ask.
class BusTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeAudioUnit> audioUnit = std::make_shared<FakeAudioUnit>();
    std::shared_ptr<AUAudioUnitBus> bus = AUAudioUnitBus::initWithFormat(channels(2), nullptr);
    std::shared_ptr<AUAudioUnitBusArray> array =
        AUAudioUnitBusArray::initWithAudioUnit(audioUnit, AUAudioUnitBusTypeOutput, {bus});
};

TEST_F(BusTest, NewBusHasItsFormatAndDefaults) {
    EXPECT_EQ(bus->format()->channelCount(), 2u);
    EXPECT_EQ(bus->maximumChannelCount(), AVAudioFormat::kMaxChannelCount);
    EXPECT_EQ(bus->name(), "");
    EXPECT_EQ(bus->isEnabled(), true);

    NSError error;
    // A bus needs a format, so creation without one gives null and describes the reason in the
    // error object.
    EXPECT_EQ(AUAudioUnitBus::initWithFormat(nullptr, &error), nullptr);
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), kAudioUnitErr_InvalidParameter);
}

TEST_F(BusTest, FormatWithinMaximumAndAgreedIsTaken) {
    bus->setMaximumChannelCount(2);
    NSError error;
    EXPECT_EQ(bus->setFormat(channels(1), &error), true);
    EXPECT_EQ(bus->format()->channelCount(), 1u);
    ASSERT_EQ(audioUnit->askedBuses.size(), 1u);
    EXPECT_EQ(audioUnit->askedBuses[0], bus);
    EXPECT_EQ(audioUnit->askedChannels[0], 1u);
    // Success leaves the error object as it was, so callers should go by the returned value and
    // not by the error alone.
    EXPECT_EQ(error.code(), 0);
}

TEST_F(BusTest, FormatAboveMaximumIsRefusedWithoutAskingTheOwner) {
    bus->setMaximumChannelCount(2);
    NSError error;
    // Three channels exceed the maximum of two. The owner would have agreed, so the refusal can
    // only come from the bus's own limit, and the old format stays in place.
    EXPECT_EQ(bus->setFormat(channels(3), &error), false);
    EXPECT_EQ(bus->format()->channelCount(), 2u);
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(audioUnit->askedBuses.size(), 0u);
}

TEST_F(BusTest, FormatRefusedByTheOwnerIsNotTaken) {
    audioUnit->agree = false;
    NSError error;
    EXPECT_EQ(bus->setFormat(channels(1), &error), false);
    EXPECT_EQ(bus->format()->channelCount(), 2u);
    EXPECT_EQ(error.code(), kAudioUnitErr_FormatNotSupported);
    // Checked before the second attempt below, which asks the owner again and would add another
    // entry.
    EXPECT_EQ(audioUnit->askedChannels, std::vector<AUAudioChannelCount>{1});
    // Refusals without an error object are refusals all the same.
    EXPECT_EQ(bus->setFormat(channels(1), nullptr), false);
}

TEST_F(BusTest, SameFormatOrNullFormat) {
    // With the owner set to refuse, the success on the next line is possible only if an unchanged
    // format is settled before the owner is consulted.
    audioUnit->agree = false;
    EXPECT_EQ(bus->setFormat(channels(2), nullptr), true); // nothing changes: nobody asked
    EXPECT_EQ(audioUnit->askedBuses.size(), 0u);
    NSError error;
    EXPECT_EQ(bus->setFormat(nullptr, &error), false);
    EXPECT_EQ(error.code(), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(bus->format()->channelCount(), 2u);
}

TEST_F(BusTest, BusWhoseAudioUnitIsGoneAppliesOnlyItsOwnRule) {
    audioUnit->agree = false;
    // This drops the only strong reference. The array does not keep its audio unit alive, so the
    // refusal set above can no longer be given, and one channel is within the default maximum.
    audioUnit.reset();
    EXPECT_EQ(array->ownerAudioUnit(), nullptr);
    EXPECT_EQ(bus->setFormat(channels(1), nullptr), true);
}

TEST(AUAudioUnitBusArray, TiesBusesToItsAudioUnit) {
    auto audioUnit = std::make_shared<FakeAudioUnit>();
    auto first = AUAudioUnitBus::initWithFormat(channels(1), nullptr);
    auto second = AUAudioUnitBus::initWithFormat(channels(2), nullptr);
    // The null entry is skipped and takes up no index, so second ends up at index 1 although it is
    // listed third.
    const auto inputs = AUAudioUnitBusArray::initWithAudioUnit(audioUnit, AUAudioUnitBusTypeInput, {first, nullptr, second});
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->count(), 2u);
    EXPECT_EQ(inputs->busType(), AUAudioUnitBusTypeInput);
    EXPECT_EQ(inputs->ownerAudioUnit(), audioUnit);
    EXPECT_EQ((*inputs)[0], first);
    EXPECT_EQ((*inputs)[1], second);
    // An index past the end answers null instead of reading beyond the buses.
    EXPECT_EQ((*inputs)[2], nullptr);
    EXPECT_EQ(second->index(), 1u);
    EXPECT_EQ(second->busType(), AUAudioUnitBusTypeInput);
    EXPECT_EQ(second->ownerAudioUnit(), audioUnit);

    // A value outside the bus types makes the whole creation fail, whereas an empty list of buses
    // with a valid type gives a usable array with count 0.
    EXPECT_EQ(AUAudioUnitBusArray::initWithAudioUnit(audioUnit, static_cast<AUAudioUnitBusType>(3), {}), nullptr);
    const auto empty = AUAudioUnitBusArray::initWithAudioUnit(audioUnit, AUAudioUnitBusTypeOutput, {});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0u);
}

} // namespace
