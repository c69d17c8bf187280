/*
 * Turns check records and run totals into lines for people and a JSON report. The timed functions
 * return text with a gap for the seconds, and the plain ones fill that gap through
 * TimedText::with, so a normal ending and one written by the crash guard share their wording. A
 * report is head, entries and tail in that order: the head leaves the list of checks open and the
 * tail closes it.
 */
#include "report.h"

#include <cstdio>

namespace Orvanne::Mox::Validation {
namespace {

// format must hold exactly one conversion for a double. Text beyond 63 characters is cut off
// rather than written past the buffer.
std::string number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The length of the UTF-8 sequence that starts at text[at], or 0 when none does.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is rejected before its missing bytes are read.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Well-formed bytes can still encode a forbidden value: E0 80 80 decodes to 0, below the
    // minimum 0x800 for three bytes, ED A0 80 is the surrogate 0xD800, and F4 90 80 80 is
    // 0x110000, past the last code point.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::string checkLine(const CheckRecord& record, bool verbose) {
    std::string line = std::string(statusWord(record.status)) + " " + record.name;
    if (record.status == CheckStatus::fail) {
        line += ": " + record.detail + " (repeat with --check " + record.name + " --seed " + std::to_string(record.seed) +
                ")";
    } else if (record.status == CheckStatus::skip || (verbose && !record.detail.empty())) {
        line += ": " + record.detail;
    }
    if (verbose) line += number(record.seconds, " [%.3f s]");
    return line;
}

void RunSummary::count(const CheckRecord& record) {
    switch (record.status) {
    case CheckStatus::pass: ++passed; break;
    case CheckStatus::fail: ++failed; break;
    case CheckStatus::skip: ++skipped; break;
    }
}

std::string TimedText::with(double seconds) const {
    // The format is built from decimals: with 2 it is "%.2f", and 2.314 becomes "2.31".
    return before + number(seconds, ("%." + std::to_string(decimals) + "f").c_str()) + after;
}

TimedText timedSummaryLine(const RunSummary& summary) {
    // The total is derived from the three counters, so it counts check runs, repetitions included,
    // and cannot disagree with them.
    const std::size_t total = summary.passed + summary.failed + summary.skipped;
    std::string line = "mox3-validate: " + std::to_string(summary.passed) + " passed, " + std::to_string(summary.failed) +
                       " failed, " + std::to_string(summary.skipped) + " skipped of " + std::to_string(total) +
                       (total == 1 ? " check" : " checks");
    if (summary.repeat > 1) line += " (" + std::to_string(summary.repeat) + " repetitions)";
    return {line + " in ", " s; seed " + std::to_string(summary.seed), 2};
}

std::string summaryLine(const RunSummary& summary) { return timedSummaryLine(summary).with(summary.seconds); }

TimedText timedReportHead(const RunSummary& summary) {
    std::string json = "{\n";
    json += "  \"program\": \"mox3-validate\",\n";
    json += "  \"target\": " + jsonString(summary.target) + ",\n";
    // An empty module leaves its key out altogether, as an empty error does below; unit is written
    // even when empty.
    if (!summary.module.empty()) json += "  \"module\": " + jsonString(summary.module) + ",\n";
    json += "  \"unit\": " + jsonString(summary.unit) + ",\n";
    json += "  \"seed\": " + std::to_string(summary.seed) + ",\n";
    json += "  \"repeat\": " + std::to_string(summary.repeat) + ",\n";
    json += "  \"passed\": " + std::to_string(summary.passed) + ",\n";
    json += "  \"failed\": " + std::to_string(summary.failed) + ",\n";
    json += "  \"skipped\": " + std::to_string(summary.skipped) + ",\n";
    json += "  \"seconds\": ";
    std::string after = ",\n";
    after += std::string("  \"complete\": ") + (summary.complete ? "true" : "false") + ",\n";
    if (!summary.error.empty()) after += "  \"error\": " + jsonString(summary.error) + ",\n";
    return {json, after + "  \"checks\": [", 6};
}

std::string reportHead(const RunSummary& summary) { return timedReportHead(summary).with(summary.seconds); }

TimedText timedReportEntry(const CheckRecord& record, bool first) {
    std::string status(statusWord(record.status));
    // This shift is right only for capital letters, so statusWord must return nothing else: "FAIL"
    // becomes "fail".
    for (char& c : status) c = static_cast<char>(c - 'A' + 'a');
    std::string entry = first ? "\n    " : ",\n    ";
    entry += "{\"name\": " + jsonString(record.name) + ", \"status\": \"" + status + "\", \"detail\": " +
             jsonString(record.detail) + ", \"duration\": ";
    return {entry, ", \"repetition\": " + std::to_string(record.repetition) + ", \"seed\": " + std::to_string(record.seed) +
                       "}",
            6};
}

void appendReportEntry(std::string& entries, const CheckRecord& record) {
    // Whether entries is empty decides on the leading comma, so the text must start out empty and
    // hold nothing but entries.
    entries += timedReportEntry(record, entries.empty()).with(record.seconds);
}

// With no entries the bracket closes right behind the head's, giving "[]"; otherwise it goes on
// its own line.
std::string reportTail(const std::string& entries) { return entries.empty() ? "]\n}\n" : "\n  ]\n}\n"; }

std::string reportJson(const RunSummary& summary, const std::string& entries) {
    return reportHead(summary) + entries + reportTail(entries);
}

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (c < 0x80) {
            json += static_cast<char>(c);
        } else if (const std::size_t length = utf8Length(text, i)) {
            json.append(text, i, length);
            // The whole sequence is copied, so i moves past it here and continue skips the single
            // step below.
            i += length;
            continue;
        } else {
            // Only one byte is replaced before decoding resumes at the next, so a stray E2 82
            // yields two replacement characters and a valid character after it survives.
            json += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return json + "\"";
}

} // namespace Orvanne::Mox::Validation
