// The compressed form of a shelved message, as the page fetches it: one gzip member that the
// gzip tool inflates to exactly the message's bytes, for texts from empty to many megabytes
// (Norwegian letters and an emoji included).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/message_compression.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {
namespace {

std::string inflated_by_gzip(const std::vector<std::uint8_t>& compressed) {
    TempFolder folder("quorvalinde-gzip");
    const auto file = folder.path() / "message.gz";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(compressed.data()),
                                                static_cast<std::streamsize>(compressed.size()));
    auto result = run_program({"gzip", "-dc", file.string()});
    if (result.exit_code != 0) return "gzip failed: " + result.out;
    return result.out;
}

TEST(MessageCompression, GzipInflatesEveryTextToItsOwnBytes) {
    std::string large;
    for (int i = 0; large.size() < 6 * 1024 * 1024; ++i)
        large += R"({"draftId":"K)" + std::to_string(i) + R"(","name":"Åse Ødegård 🎯","score":)" + std::to_string(i * 7 % 109) + "},";
    const std::string cases[] = {"", "{}", R"({"pageId":"p","kind":"reply","id":1,"ok":true,"value":"Vårstevne på Ørland 🎯"})",
                                 large};
    for (const auto& text : cases) {
        SCOPED_TRACE(text.size());
        auto compressed = gzip_text(text);
        ASSERT_TRUE(compressed.ok()) << compressed.error();
        ASSERT_GE(compressed->size(), 2u);
        EXPECT_EQ((*compressed)[0], 0x1f);  // a gzip member, as the page's DecompressionStream("gzip") reads
        EXPECT_EQ((*compressed)[1], 0x8b);
        EXPECT_EQ(inflated_by_gzip(*compressed), text);
    }
}

}  // namespace
}  // namespace qv::testing
