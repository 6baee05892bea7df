// Serving the embedded front end: the look-up rules, MIME types, and that the table holds
// exactly the files of outputs/, each decompressing to its file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "assets/asset_table.hpp"

using namespace qv;

namespace {

// Declared early because the tests use it; the body stands at the end of the file, after the
// brotli encoder's header.
std::string compress_for_test(const std::string& text);

// Must stay above packaged_files, which is built from it: globals in one file are initialised from
// top to bottom.
const std::filesystem::path outputs_dir = std::filesystem::path(QUORVALINDE_SOURCE_DIR) / "outputs";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// wrong path shows up as a difference in content.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(AssetTable, LookUpRules) {
    // A small table of our own, so the cases do not depend on which pages exist.
    static const std::string index = compress_for_test("INDEX");
    // The texts differ from page to page, so the content served tells which entry was used. The
    // strings are static, so their bytes outlive every look-up in the table.
    static const std::string big = compress_for_test("BIG");
    static const std::string module = compress_for_test("MODULE");
    static const std::string nested = compress_for_test("NESTED");
    const AssetEntry table[] = {
        {"/index.html", index},
        {"/storskjerm.html", big},
        {"/megalink/connection.mjs", module},
        {"/guide/index.html", nested},
    };
    struct Case {
        std::string request;
        std::string key;
        std::string mime;
    };
    // The rows fix the look-up rules: a query or fragment is cut off, a missing leading slash is
    // added, and a name without extension may mean a page or a folder's index.html. "/guide" has
    // no "/guide.html" in the table, so it ends at "/guide/index.html". Anything unknown gets
    // /index.html with the HTML type, even "/nope/x.js".
    const std::vector<Case> cases = {
        {"", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/storskjerm", "/storskjerm.html", "text/html; charset=utf-8"},
        {"/storskjerm.html?v=0.229.0", "/storskjerm.html", "text/html; charset=utf-8"},
        {"/storskjerm.html#x", "/storskjerm.html", "text/html; charset=utf-8"},
        {"/megalink/connection.mjs", "/megalink/connection.mjs", "text/javascript; charset=utf-8"},
        {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
        {"/nope", "/index.html", "text/html; charset=utf-8"},
        {"/nope/x.js", "/index.html", "text/html; charset=utf-8"},
        {"/../etc/passwd", "/index.html", "text/html; charset=utf-8"},
        {"storskjerm.html", "/storskjerm.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = serve_asset(table, c.request);
        // Unknown paths must succeed as well, because they are answered by the start page.
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->mime_type, c.mime);
    }
    // The table holds compressed bytes, but what is served is already unpacked.
    EXPECT_EQ(serve_asset(table, "/storskjerm")->content, "BIG");
}

// Upper-case extensions count the same as lower-case ones. In "/dir.v1/file" the dot belongs to
// the folder, so the file has no extension and gets the general binary type.
TEST(AssetTable, MimeTypesByExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a.js", "text/javascript; charset=utf-8"},   {"/megalink/a.mjs", "text/javascript; charset=utf-8"},
        {"/a.css", "text/css; charset=utf-8"},         {"/release-notes.json", "application/json; charset=utf-8"},
        {"/A.HTML", "text/html; charset=utf-8"},       {"/icon.png", "image/png"},
        {"/dir.v1/file", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

// Front-end files the build takes from a pinned package instead of outputs/.
const std::map<std::string, std::filesystem::path> packaged_files = {
    {"/vendor/qrcode-generator.js", outputs_dir.parent_path() / "node_modules/qrcode-generator/dist/qrcode.js"},
};

TEST(AssetTable, EmbeddedTableHoldsEveryFileOfTheFrontEnd) {
    std::set<std::string> on_disk;
    // These files lie outside outputs/, so the walk below would not find them and their keys are
    // added first.
    for (const auto& [key, source] : packaged_files) on_disk.insert(key);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outputs_dir)) {
        // Folders are walked into but not listed themselves. The key is the path below outputs/
        // with forward slashes and a leading one: outputs/megalink/connection.mjs becomes
        // "/megalink/connection.mjs".
        if (entry.is_regular_file())
            on_disk.insert("/" + std::filesystem::relative(entry.path(), outputs_dir).generic_string());
    }
    std::set<std::string> embedded;
    for (const auto& entry : embedded_assets()) {
        embedded.insert(std::string(entry.key));
        auto content = brotli_decompress(entry.compressed);
        // Ends the test on failure, because content is dereferenced further down.
        ASSERT_TRUE(content) << entry.key;
        const auto packaged = packaged_files.find(std::string(entry.key));
        // substr(1) drops the leading slash of the key. With it the right-hand side would be an
        // absolute path, and joining would throw outputs_dir away.
        const std::string original = packaged != packaged_files.end() ? read_file(packaged->second)
                                                                       : read_file(outputs_dir / std::string(entry.key).substr(1));
        // A source with markers differs from what is embedded, so byte equality is asked only of
        // the others. For the rest it is enough here that no marker is left; the next test
        // compares two such files in full.
        if (original.find("@@inline:") == std::string::npos) {
            EXPECT_EQ(*content, original) << entry.key;
        } else {
            EXPECT_EQ(content->find("@@inline:"), std::string::npos) << entry.key << " keeps an inline marker";
        }
    }
    // Comparing whole sets catches both a file that was not embedded and an entry whose file is
    // gone.
    EXPECT_EQ(embedded, on_disk);
}

// A served file with markers is its source with each marker replaced by its file of page-src/
// (one trailing newline dropped), in HTML and in JavaScript alike.
TEST(AssetTable, MarkersAreReplacedByTheirSourcesInHtmlAndJavaScript) {
    const auto inline_dir = std::filesystem::path(QUORVALINDE_SOURCE_DIR) / "page-src";
    // Works out the expected text independently of the build. Inserted text is not searched again,
    // so a marker inside an inserted file would stay as it is.
    const auto expanded = [&](const std::string& text) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t start; (start = text.find("@@inline:", at)) != std::string::npos;) {
            // 9 is the length of "@@inline:". In "a@@inline:b.js@@c" start is 1 and end is 14, so
            // the name is the 4 characters from position 10, "b.js", and the search goes on at 16.
            const std::size_t end = text.find("@@", start + 9);
            std::string part = read_file(inline_dir / text.substr(start + 9, end - start - 9));
            // The empty check comes first because back() must not be called on an empty string.
            // Only one newline goes, so a file ending in two keeps one.
            if (!part.empty() && part.back() == '\n') part.pop_back();
            out.append(text, at, start - at).append(part);
            // Steps over the closing "@@" so that it is neither copied nor read as the start of
            // another marker.
            at = end + 2;
        }
        // Adds what follows the last marker; a text without markers comes back unchanged.
        return out.append(text, at, std::string::npos);
    };
    for (const char* key : {"/stevne-demo.html", "/course-profiles.js"}) {
        const auto served = serve_asset(embedded_assets(), key);
        ASSERT_TRUE(served) << key;
        // Without this, a missing entry would be answered with the start page and the comparison
        // below would be made against the wrong file.
        ASSERT_EQ(served->key, key);
        const std::string original = read_file(outputs_dir / std::string(key).substr(1));
        // Makes sure the replacement is really exercised: without a marker, expanded would just
        // return its input.
        ASSERT_NE(original.find("@@inline:"), std::string::npos) << key << " is written with markers";
        EXPECT_EQ(served->content, expanded(original)) << key;
    }
}

// The test against outputs/ cannot notice a file that disappears from both the folder and the
// table. This written list does, so adding, renaming or removing a front-end file means changing
// it too.
TEST(AssetTable, EmbeddedTableHoldsExactlyTheNinetyFrontEndFiles) {
    const std::set<std::string> expected = {
        "/app-updates.js", "/appearance.js", "/athlete-deletion.js", "/athlete-program-classes.js", 
        "/championship-areas.js", "/championship-classes.js", "/championship-demo.js", "/classification-integration.js", 
        "/classification-rules.js", "/cloud-backup-client.js", "/club-account-client.js", "/club-participation.js", 
        "/course-profiles.js", "/desktop-dark.css", "/desktop-light.css", "/desktop-workspace.css", 
        "/event-closure.css", "/event-closure.js", "/event-course-templates.js", "/event-creation-preview.js", 
        "/event-date-picker.css", "/event-date-picker.js", "/event-form-options.js", "/event-guide.css", 
        "/event-guide.js", "/event-menu.css", "/event-menu.js", "/event-officials.js", 
        "/event-organizer.js", "/event-required-fields.js", "/event-result-source.js", "/event-selection.css", 
        "/event-selection.js", "/event-start-groups.css", "/event-start-groups.js", "/event-types.js", 
        "/hover-help.js", "/hurtig-card.css", "/hurtig-card.js", "/index.html", 
        "/inrx-import.js", "/live-events.js", "/live-scoreboard.js", "/local-data-reset.js", 
        "/local-screen-board.js", "/local-state-changes.js", "/local-test-data.js", "/megalink/connection.css", 
        "/megalink/connection.mjs", "/megalink/file-journal.mjs", "/megalink/file-log.css", "/megalink/file-log.mjs", 
        "/megalink/folder-monitor.css", "/megalink/folder-monitor.mjs", "/megalink/format.mjs", "/megalink/shot-placement.css", 
        "/megalink/shot-replay.css", "/megalink/shot-replay.js", "/norgesfelt-export.js", "/norgesfelt-self-service.js", 
        "/nsf-club-calendar.css", "/nsf-club-calendar.js", "/nsf-club-import.js", "/nsf-event-highlight.js", 
        "/nsf-events.js", "/nsf-hurtig-export.css", "/nsf-hurtig-export.js", "/nsf-person-adapter.js", 
        "/nsf-register-update-demo.css", "/nsf-register-update-demo.js", "/nsf-registration-preview.js", "/pc-sync-client.js", 
        "/pc-sync-model.js", "/ppc-paper-card.js", "/registration-nsf-search.js", "/registration-start-list.css", 
        "/release-notes.js", "/release-notes.json", "/result-edit-actions.js", "/result-typography.css", 
        "/series-shot-corrections.css", "/series-shot-corrections.js", "/settings-statistics.js", "/start-connections.js", 
        "/stevne-demo.html", "/storskjerm.html", "/tablet-preview.css", "/tablet-registration.js", 
        "/team-registration.js", "/vendor/qrcode-generator.js"};
    std::set<std::string> embedded;
    for (const auto& entry : embedded_assets()) embedded.insert(std::string(entry.key));
    EXPECT_EQ(embedded, expected);
    // Each file is answered by itself, with its own type, never by the fallback to /index.html.
    for (const auto& path : expected) {
        const auto served = serve_asset(embedded_assets(), path);
        ASSERT_TRUE(served) << path;
        // The key is what reveals the fallback: an unknown path would also be served successfully,
        // but under "/index.html".
        EXPECT_EQ(served->key, path);
        EXPECT_EQ(served->mime_type, mime_type_for(path)) << path;
    }
}

// Covers two kinds of damage: bytes that were never brotli, and a valid stream that ends too
// early.
TEST(AssetTable, BrokenBrotliIsRefused) {
    EXPECT_FALSE(brotli_decompress("not brotli at all"));
    const std::string good = compress_for_test("hello world");
    // The first half of a good stream is correct as far as it goes, so the decoder must treat a
    // missing end as a failure and not return the part it managed to unpack.
    EXPECT_FALSE(brotli_decompress(good.substr(0, good.size() / 2)));
}

#include <brotli/encode.h>
namespace {
std::string compress_for_test(const std::string& text) {
    // Room for the largest possible result plus a small reserve, since the encoder writes into a
    // buffer of fixed size.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
    std::string out(size, '\0');
    // size works both ways: it goes in as the room in the buffer and comes out as the number of
    // bytes written.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    // Cuts off the unused zero bytes, which would otherwise follow the compressed stream as extra
    // data.
    out.resize(size);
    return out;
}
}  // namespace
