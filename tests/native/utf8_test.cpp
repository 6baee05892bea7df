// The UTF-8 sequence check that the row scanner, the settings reader and the backup listing share.
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A length of 0 marks bytes that must be refused. `bytes` is a std::string so that its size()
// gives the end to pass, without the literal's terminator.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::size_t length;
};

// Several cases sit on either side of one limit: ED 9F BF gives 3 while ED A0 80 gives 0, and F4
// 8F BF BF gives 4 while F4 90 80 80 gives 0.
TEST(Utf8SequenceLength, AcceptsWellFormedSequencesAndRefusesEveryIllFormedKind) {
    const SequenceCase cases[] = {
        {"ASCII", "a", 1},
        {"two bytes (å)", "\xC3\xA5", 2},
        {"three bytes (€)", "\xE2\x82\xAC", 3},
        {"four bytes (emoji)", "\xF0\x9F\x8E\xAF", 4},
        {"last code point", "\xF4\x8F\xBF\xBF", 4},
        {"last before the surrogates", "\xED\x9F\xBF", 3},
        {"stray continuation byte", "\x80", 0},
        {"overlong two-byte form", "\xC0\xAF", 0},
        {"overlong three-byte form", "\xE0\x80\xAF", 0},
        {"overlong four-byte form", "\xF0\x80\x80\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"cut short", "\xE2\x82", 0},
        {"continuation replaced by ASCII", "\xE2\x28\xAC", 0},
        {"empty", "", 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(qv::utf8_sequence_length(item.bytes.data(), item.bytes.data() + item.bytes.size()), item.length);
    }
}

TEST(Utf8SequenceLength, LooksOnlyAtTheBytesBeforeTheEnd) {
    // The second byte is there in memory, but the end passed lies before it, so a complete
    // sequence has to count as cut short.
    const std::string text = "\xC3\xA5";
    EXPECT_EQ(qv::utf8_sequence_length(text.data(), text.data() + 1), 0u);
}

}  // namespace
