// AVAudioFile over FFmpeg: every type decodes to what was encoded, at the right length (the
// containers' stated delay and padding skipped), samples that are not finite numbers read as
// silence, and every damaged file is refused with an error that names it and says why in a user's
// words, FFmpeg's own text after them.
#include "logcapture.h"
#include "testaudio.h"

#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

using namespace platform;
using namespace enginetest;

namespace {

constexpr std::int64_t fileFrames = 20000;

struct TypeCase {
    const char* extension;
    double rate;
    // Frames of encoder lead a reader sees (ADTS states none), and how much longer than the
    // content the file may decode (ADTS ends on a whole AAC frame).
    std::int64_t lead;
    std::int64_t extraLength;
    // Largest RMS difference from the content on channel 0, and how far the impulse may move.
    double sineTolerance;
    std::int64_t impulseTolerance;
};

std::ostream& operator<<(std::ostream& out, const TypeCase& c) { return out << c.extension << "@" << c.rate; }

class FileTypes : public ::testing::TestWithParam<TypeCase> {
protected:
    TempFolder folder;
};

TEST_P(FileTypes, decodeToTheirContentAtTheirLength) {
    const TypeCase& c = GetParam();
    const auto path = writeAudioFile(folder / (std::string("known.") + c.extension), c.rate, 2, fileFrames);
    const DecodedFile decoded = readWhole(path);
    ASSERT_NE(nullptr, decoded.file) << decoded.error.description();

    EXPECT_EQ(c.rate, decoded.file->processingFormat()->sampleRate());
    EXPECT_EQ(2u, decoded.file->processingFormat()->channelCount());
    EXPECT_FALSE(decoded.file->processingFormat()->isInterleaved());
    const std::int64_t length = decoded.file->length();
    EXPECT_GE(length, fileFrames + c.lead);
    EXPECT_LE(length, fileFrames + c.lead + c.extraLength);
    ASSERT_EQ(static_cast<std::size_t>(length), decoded.channels[0].size()) << "reading gives every frame of length";
    EXPECT_EQ(length, decoded.file->framePosition());

    // The impulse where it was encoded: an encoder delay left in, or cut twice, moves it.
    const auto& impulse = decoded.channels[1];
    const auto peak = std::max_element(impulse.begin(), impulse.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(KnownContent::impulseFrame + c.lead), static_cast<double>(peak - impulse.begin()),
                static_cast<double>(c.impulseTolerance));

    // The sine, sample by sample, away from the codec's edges.
    double squares = 0;
    int count = 0;
    for (std::int64_t i = 2048; i < fileFrames - 2048; ++i) {
        const double difference = decoded.channels[0][static_cast<std::size_t>(i + c.lead)] - KnownContent::sample(0, i, c.rate);
        squares += difference * difference;
        ++count;
    }
    EXPECT_LT(std::sqrt(squares / count), c.sineTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    AllSevenTypes, FileTypes,
    ::testing::Values(TypeCase{"wav", 44100, 0, 0, 1e-4, 0}, TypeCase{"aif", 48000, 0, 0, 1e-4, 0},
                      TypeCase{"aiff", 22050, 0, 0, 1e-4, 0}, TypeCase{"caf", 96000, 0, 0, 1e-4, 0},
                      TypeCase{"m4a", 44100, 0, 0, 0.01, 1}, TypeCase{"m4a", 48000, 0, 0, 0.01, 1},
                      TypeCase{"aac", 48000, 1024, 1024, 0.01, 1}, TypeCase{"mp3", 44100, 0, 0, 0.03, 1},
                      TypeCase{"mp3", 32000, 0, 0, 0.03, 1}),
    [](const auto& info) {
        return std::string(info.param.extension) + "_" + std::to_string(static_cast<int>(info.param.rate));
    });

struct ShapeCase {
    const char* extension;
    double rate;
    std::uint32_t channels;
    double levelTolerance; // dB
};

class FileShapes : public ::testing::TestWithParam<ShapeCase> {
protected:
    TempFolder folder;
};

// Mono to eight channels at unusual rates: each channel keeps its own tone and level.
TEST_P(FileShapes, keepEveryChannel) {
    const ShapeCase& c = GetParam();
    const auto path = writeAudioFile(folder / (std::string("shape.") + c.extension), c.rate, c.channels, 12000);
    const DecodedFile decoded = readWhole(path);
    ASSERT_NE(nullptr, decoded.file) << decoded.error.description();
    ASSERT_EQ(c.channels, decoded.file->processingFormat()->channelCount());
    EXPECT_EQ(c.rate, decoded.file->processingFormat()->sampleRate());
    EXPECT_EQ(12000, decoded.file->length());
    for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
        if (channel == 1) continue; // the impulse
        SCOPED_TRACE("channel " + std::to_string(channel));
        const auto& samples = decoded.channels[channel];
        const double expectedPeak = channel == 0 ? 0.5 : 0.25;
        EXPECT_NEAR(Orvanne::Mox::toDBFS(expectedPeak / std::sqrt(2.0)),
                    Orvanne::Mox::measureLevels(samples.data() + 2048, 8000).rmsDBFS(), c.levelTolerance);
        const auto frequency = Orvanne::Mox::estimateFrequency(samples.data() + 2048, 8000, c.rate);
        ASSERT_TRUE(frequency.has_value());
        EXPECT_NEAR(channel == 0 ? 440.0 : 440.0 + 110.0 * channel, *frequency, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(MonoToEight, FileShapes,
                         // No AAC layout with a low-frequency channel: its encoder keeps only bass there.
                         ::testing::Values(ShapeCase{"wav", 8000, 1, 0.05}, ShapeCase{"wav", 192000, 8, 0.05},
                                           ShapeCase{"caf", 11025, 6, 0.05}, ShapeCase{"aiff", 88200, 3, 0.05},
                                           ShapeCase{"m4a", 48000, 4, 0.6}, ShapeCase{"mp3", 22050, 1, 0.6}),
                         [](const auto& info) {
                             return std::string(info.param.extension) + "_" + std::to_string(info.param.channels) + "ch";
                         });

TEST(AudioFile, readsFromWherePositioned) {
    TempFolder folder;
    const auto path = writeAudioFile(folder / "position.wav", 48000, 2, fileFrames);
    NSError error;
    auto file = AVAudioFile::initForReading(NSURL::fileURLWithPath(path.string()), &error);
    ASSERT_NE(nullptr, file) << error.description();
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(file->processingFormat(), 100);

    // Forward past the impulse, then back to just before it: the reader starts again.
    file->setFramePosition(KnownContent::impulseFrame + 500);
    ASSERT_TRUE(file->readIntoBuffer(buffer, &error));
    file->setFramePosition(KnownContent::impulseFrame - 10);
    ASSERT_TRUE(file->readIntoBuffer(buffer, 50, &error)) << error.description();
    EXPECT_EQ(50u, buffer->frameLength());
    EXPECT_NEAR(0.9f, buffer->floatChannelData()[1][10], 1e-3);
    EXPECT_EQ(KnownContent::impulseFrame + 40, file->framePosition());

    // The end: what is left, then nothing (and no error); past the end is clamped.
    file->setFramePosition(fileFrames - 30);
    ASSERT_TRUE(file->readIntoBuffer(buffer, &error));
    EXPECT_EQ(30u, buffer->frameLength());
    ASSERT_TRUE(file->readIntoBuffer(buffer, &error));
    EXPECT_EQ(0u, buffer->frameLength());
    file->setFramePosition(fileFrames + 100);
    EXPECT_EQ(fileFrames, file->framePosition());

    // A buffer of another format is refused with the file's name.
    auto mono = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 1), 10);
    EXPECT_FALSE(file->readIntoBuffer(mono, &error));
    EXPECT_NE(std::string::npos, error.localizedDescription().find("position.wav"));
}

// A WAVE file named as another type is read by its content.
TEST(AudioFile, readsByContentNotByExtension) {
    TempFolder folder;
    const auto wave = writeAudioFile(folder / "real.wav", 48000, 2, fileFrames);
    std::filesystem::copy_file(wave, folder / "misnamed.mp3");
    const DecodedFile decoded = readWhole(folder / "misnamed.mp3");
    ASSERT_NE(nullptr, decoded.file) << decoded.error.description();
    EXPECT_EQ(fileFrames, decoded.file->length());
}

// A float file with a NaN on channel 0 and an infinity on channel 1 in the middle of the sine.
constexpr std::int64_t nanFrame = 1000, infinityFrame = 2000;
float sineWithNonFiniteSamples(std::uint32_t channel, std::int64_t frame, double rate) {
    if (channel == 0 && frame == nanFrame) return std::numeric_limits<float>::quiet_NaN();
    if (channel == 1 && frame == infinityFrame) return -std::numeric_limits<float>::infinity();
    return KnownContent::sample(0, frame, rate);
}

TEST(AudioFile, readsSamplesThatAreNotFiniteNumbersAsSilenceAndSaysSoOnce) {
    TempFolder folder;
    platformtest::LogCapture log;
    const auto path = writeAudioFile(folder / "float.wav", 48000, 2, 4000, &sineWithNonFiniteSamples, true);
    const DecodedFile decoded = readWhole(path);
    ASSERT_NE(nullptr, decoded.file) << decoded.error.description();
    EXPECT_EQ(2, decoded.file->silencedSampleCount());
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        ASSERT_EQ(4000u, decoded.channels[c].size());
        const std::int64_t bad = c == 0 ? nanFrame : infinityFrame;
        for (std::int64_t i = 0; i < 4000; ++i)
            ASSERT_EQ(i == bad ? 0.0f : KnownContent::sample(0, i, 48000), decoded.channels[c][static_cast<std::size_t>(i)])
                << "frame " << i;
    }
    std::vector<std::string> said;
    for (const auto& message : log.messages())
        if (message.find("float.wav") != std::string::npos) said.push_back(message);
    ASSERT_EQ(1u, said.size()) << "one line for the file, when it is opened";
    EXPECT_NE(std::string::npos, said[0].find("2 samples are not a number or infinite")) << said[0];
}

struct BadCase {
    const char* name;
    std::int64_t code;
    const char* reason; // a part of the error's description: what is wrong, in a user's words
    bool libraryText;   // FFmpeg's text follows, as "(FFmpeg: ...)"
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.name; }

class BadFiles : public ::testing::TestWithParam<BadCase> {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder();
        for (const char* type : {"wav", "aiff", "caf", "m4a", "aac", "mp3"}) {
            const auto good = writeAudioFile(*folder / (std::string("good.") + type), 44100, 2, 40000);
            truncatedCopy(good, 0.6, std::string("truncated.") + type);
            corruptedCopy(good, std::string("corrupt.") + type);
        }
        // Its first hundredth: an audio stream is named, with nothing about it yet.
        truncatedCopy(*folder / "good.m4a", 0.01, "start-only.m4a");
        {
            // A header that states 100 Hz (and the matching byte rate).
            std::filesystem::copy_file(*folder / "good.wav", *folder / "slow.wav");
            std::fstream slow(*folder / "slow.wav", std::ios::in | std::ios::out | std::ios::binary);
            const unsigned char rate[] = {100, 0, 0, 0, 144, 1, 0, 0};
            slow.seekp(24);
            slow.write(reinterpret_cast<const char*>(rate), sizeof(rate));
        }
        std::ofstream(*folder / "empty.wav");
        std::ofstream(*folder / "text.wav") << "this is a text, not a sound\n";
        std::filesystem::create_directory(*folder / "folder.wav");
        {
            std::ofstream garbage(*folder / "garbage.mp3", std::ios::binary);
            std::uint32_t noise = 99;
            for (int i = 0; i < 20000; ++i, noise = noise * 1664525u + 1013904223u) garbage.put(static_cast<char>(noise >> 24));
        }
        // Subtitles under an audio file's name: a file of a known type, without a sound in it.
        std::ofstream(*folder / "subtitles.mp3") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"
                                                    "2\n00:00:02,000 --> 00:00:03,000\nWorld\n";
        // WAVE headers stating another encoding than the 16-bit PCM that follows: one that nothing
        // decodes, and Windows Media Audio, whose decoder fails on the PCM bytes.
        for (const auto& [name, tag] : {std::pair{"unknown-encoding.wav", 0x7777}, std::pair{"wma-header.wav", 0x0161}}) {
            std::filesystem::copy_file(*folder / "good.wav", *folder / name);
            std::fstream file(*folder / name, std::ios::in | std::ios::out | std::ios::binary);
            const char bytes[] = {static_cast<char>(tag & 0xff), static_cast<char>(tag >> 8)};
            file.seekp(20);
            file.write(bytes, sizeof(bytes));
        }
    }
    static void TearDownTestSuite() { delete folder; }
    static inline TempFolder* folder = nullptr;
};

TEST_P(BadFiles, areRefusedWithTheirNameAndTheReason) {
    const BadCase& c = GetParam();
    NSError error;
    const auto path = *folder / c.name;
    EXPECT_EQ(nullptr, AVAudioFile::initForReading(NSURL::fileURLWithPath(path.string()), &error));
    EXPECT_EQ(NSCocoaErrorDomain, error.domain());
    EXPECT_EQ(c.code, error.code()) << error.localizedDescription();
    const std::string text = error.localizedDescription();
    const std::string start = "cannot read \"" + path.string() + "\": ";
    ASSERT_EQ(0u, text.rfind(start, 0)) << text;
    EXPECT_NE(std::string::npos, text.find(c.reason)) << text;
    // The user's words first; the library's text, where there is one, only after them.
    const std::size_t library = text.find("(FFmpeg: ");
    EXPECT_EQ(c.libraryText, library != std::string::npos) << text;
    EXPECT_EQ(text.find("FFmpeg"), c.libraryText ? library + 1 : std::string::npos) << text;
    if (c.libraryText) {
        EXPECT_LT(text.find(c.reason), library) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, BadFiles,
    ::testing::Values(
        // Cut short: the header states more than the file holds, or the last packet breaks off.
        BadCase{"truncated.wav", NSFileReadCorruptFileError, "the file is cut short", false},
        BadCase{"truncated.aiff", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"truncated.caf", NSFileReadCorruptFileError, "the file is cut short", false},
        BadCase{"truncated.m4a", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"truncated.aac", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"truncated.mp3", NSFileReadCorruptFileError, "the file is cut short", false},
        BadCase{"start-only.m4a", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"corrupt.m4a", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"corrupt.aac", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"corrupt.mp3", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"wma-header.wav", NSFileReadCorruptFileError, "the file is damaged or cut short", true},
        BadCase{"unknown-encoding.wav", NSFileReadCorruptFileError, "unsupported encoding, one with the unknown tag 0x7777", true},
        BadCase{"slow.wav", NSFileReadCorruptFileError, "sample rate of 100 Hz", false},
        BadCase{"empty.wav", NSFileReadCorruptFileError, "the file is empty", false},
        BadCase{"text.wav", NSFileReadCorruptFileError, "the file is not an audio file", true},
        BadCase{"garbage.mp3", NSFileReadCorruptFileError, "the file is not an audio file", true},
        BadCase{"subtitles.mp3", NSFileReadCorruptFileError, "the file has no audio stream", true},
        BadCase{"folder.wav", NSFileReadCorruptFileError, "it is a folder, not a file", false},
        BadCase{"missing.wav", NSFileReadNoSuchFileError, "there is no such file", false}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

} // namespace
