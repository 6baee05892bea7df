// The compressed form of a shelved message, as the page fetches it: one raw deflate stream
// (made of pieces compressed side by side when the text is long) that Python's zlib inflates
// to exactly the message's bytes, for texts from empty to many megabytes (Norwegian letters
// and an emoji included), also when little of it shrinks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/message_compression.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {
namespace {

// The stream inflated by Python's zlib as raw deflate data, which must end exactly at the
// stream's end.
std::string inflated_by_zlib(const std::vector<std::uint8_t>& compressed) {
    TempFolder folder("quorvalinde-deflate");
    const auto file = folder.path() / "message.deflate";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(compressed.data()),
                                                static_cast<std::streamsize>(compressed.size()));
    auto result = run_program({"python3", "-c",
                               "import sys, zlib\n"
                               "d = zlib.decompressobj(-15)\n"
                               "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
                               "assert d.eof and not d.unused_data, 'not one whole stream'\n"
                               "sys.stdout.buffer.write(out)\n",
                               file.string()});
    if (result.exit_code != 0) return "zlib failed: " + result.out;
    return result.out;
}

// Bytes that hardly shrink: a simple generator's letters.
std::string hardly_shrinking(std::size_t size) {
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += static_cast<char>('!' + (state >> 24) % 90);
    }
    return text;
}

TEST(MessageCompression, ZlibInflatesEveryTextToItsOwnBytes) {
    std::string large;
    for (int i = 0; large.size() < 6 * 1024 * 1024; ++i)
        large += R"({"draftId":"K)" + std::to_string(i) + R"(","name":"Åse Ødegård 🎯","score":)" + std::to_string(i * 7 % 109) + "},";
    const std::string cases[] = {"", "{}", R"({"pageId":"p","kind":"reply","id":1,"ok":true,"value":"Vårstevne på Ørland 🎯"})",
                                 large, hardly_shrinking(5 * 1024 * 1024)};
    for (const auto& text : cases) {
        SCOPED_TRACE(text.size());
        auto compressed = deflate_text(text);
        ASSERT_TRUE(compressed.ok()) << compressed.error();
        EXPECT_EQ(inflated_by_zlib(*compressed), text);
    }
}

}  // namespace
}  // namespace qv::testing
