// stringWithFormat, NSError's texts and the log: conversions by argument type, %@ for objects,
// wrong or missing arguments that print something sensible instead of reading garbage.
#include "platform/nsdictionary.h"
#include "platform/nserror.h"
#include "platform/nslog.h"
#include "platform/nsurl.h"
#include "platform/stringformat.h"
#include "logcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using namespace platform;

namespace {

// Checks formatted text against literal expectations, first from the formatter directly, then
// through the descriptions of objects and errors, and last as it leaves NSLog. A table of these
// records drives the conversion test, one record for each format with its arguments and expected
// text. The log is observed in two ways: through LogCapture, which receives the bare message, and
// through a pipe put in place of standard error, which shows the stamped line.
struct FormatCase {
    const char* format;
    std::vector<FormatArgument> arguments;
    std::string expected;
};

} // namespace

TEST(StringFormatTest, ConvertsByArgumentType) {
    const char* noText = nullptr;
    // The argument's own type is known, and the conversion adapts it: 257 as %hhu keeps its low 8
    // bits and gives 1, and 7.9 as %d is cut to 7. Each * takes an argument of its own, so {6, 42,
    // 3, 1, 2, "abcdef"} means 42 in width 6, 1 in width 3 and two characters of the text. Unknown
    // conversions such as %n are printed as they stand, and surplus arguments are ignored.
    const FormatCase cases[] = {
        {"currentPreset Factory: %ld, %@\n", {1L, std::string("Bright")}, "currentPreset Factory: 1, Bright\n"},
        {"%5d|%-5d|%05d|%+d", {42, 42, 42, 42}, "   42|42   |00042|+42"},
        {"%x %lx %hhu %hd", {-1, -1L, 257, 65537}, "ffffffff ffffffffffffffff 1 1"},
        {"%u %llu", {-1, std::uint64_t{18446744073709551615u}}, "4294967295 18446744073709551615"},
        {"%.2f %g %e", {1, 0.5, 1500.0f}, "1.00 0.5 1.500000e+03"},
        {"%d", {7.9}, "7"},
        {"%c%c", {'O', 'k'}, "Ok"},
        {"%s|%@|%s", {noText, std::string_view("view"), "literal"}, "(null)|view|literal"},
        {"%@ %@ %@ %@", {true, 2.5, -3, std::uint8_t{200}}, "1 2.5 -3 200"},
        {"%*d|%-*d|%.*s", {6, 42, 3, 1, 2, "abcdef"}, "    42|1  |ab"},
        {"%8@|%-4s|", {"ab", "cd"}, "      ab|cd  |"},
        {"%d", {"not a number"}, "not a number"},
        {"%d and %d", {1}, "1 and (missing)"},
        {"100%% %n %y %", {1}, "100% %n %y %"},
        {"no conversions", {1, 2}, "no conversions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatWithArguments(c.format, c.arguments), c.expected);
    }
}

TEST(StringFormatTest, ObjectsPrintTheirDescription) {
    const auto url = NSURL::fileURLWithPath("/tmp/a b");
    const std::shared_ptr<NSURL> none;
    const auto info = NSDictionary::dictionaryWithEntries({{"a", 1}, {"b", "x y"}});
    // A null object pointer prints as (null), and a dictionary prints the same whether passed
    // directly or wrapped in a Value.
    EXPECT_EQ(stringWithFormat("%@ %@ %@ %@", url, none, info, Value(info)),
              "file:///tmp/a%20b (null) {a = 1; b = \"x y\";} {a = 1; b = \"x y\";}");
    EXPECT_EQ(stringWithFormat("engine failed to start: %@", NSError(NSOSStatusErrorDomain, -10868)),
              "engine failed to start: Error Domain=NSOSStatusErrorDomain Code=-10868 \"The operation "
              "couldn\u2019t be completed. (NSOSStatusErrorDomain error -10868.)\"");
}

TEST(NSErrorTest, DomainCodeAndDescription) {
    const NSError refused = NSError::errorWithDomain(NSOSStatusErrorDomain, -10868, nullptr);
    EXPECT_EQ(refused.domain(), "NSOSStatusErrorDomain");
    EXPECT_EQ(refused.code(), -10868);
    EXPECT_EQ(refused.userInfo(), nullptr);
    // No user info and an empty dictionary count as equal.
    EXPECT_EQ(refused, NSError(NSOSStatusErrorDomain, -10868, std::make_shared<NSDictionary>()));
    EXPECT_NE(refused, NSError(NSOSStatusErrorDomain, -10867));
    EXPECT_NE(refused, NSError(NSCocoaErrorDomain, -10868));

    const NSError described = NSError::errorWithDescription(NSCocoaErrorDomain, 4, "no such file");
    EXPECT_EQ(described.localizedDescription(), "no such file");
    EXPECT_EQ(described.description(), "Error Domain=NSCocoaErrorDomain Code=4 \"no such file\"");
    // Domain and code match here, so the description must take part in the comparison.
    EXPECT_NE(described, NSError(NSCocoaErrorDomain, 4));
}

TEST(NSLogTest, HandlerReceivesEachMessageWithoutTheFinalLineBreak) {
    platformtest::LogCapture log;
    NSLog("currentPreset Factory: %ld, %@\n", 1L, std::string("Bright"));
    // Only a line break at the very end is removed; the inner one stays part of a single message.
    NSLog("two\nlines");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"currentPreset Factory: 1, Bright", "two\nlines"}));
}

TEST(NSLogTest, WritesOneStampedLineToStandardError) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    // The line break comes from an argument, not from the format, yet the output must still end in
    // exactly one.
    NSLog("hello %d%@", 7, "\n");
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(pipeEnds[1]);

    std::string written;
    char buffer[512];
    // read returns 0 only after the last writing end is closed. That is why standard error is
    // restored and the pipe's own end closed first; otherwise this loop would hang.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    // The pattern has to match the whole output, so a second line or stray text would fail it.
    EXPECT_THAT(written, ::testing::MatchesRegex(
                             "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [^ ]+\\[[0-9]+:[0-9]+\\] hello 7\n"));
}
