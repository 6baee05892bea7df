// load_remembered_account and save_remembered_account through the real command table:
// the stored compact JSON behind the protected file, the round trip, delete, the 4,096-byte
// limit, refused records, a refused write that is reported, and a file that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data_protection.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so tests that depend on the file being there check that
// separately.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One user's home with its own data folder and app. Members go in reverse order, so the app is
// destroyed first, then the environment object, and the folder last.
class AccountHome {
public:
    // The members, the app among them, are built before this body runs. The commands must
    // therefore find the data folder when they are called, not when TestApp is made.
    AccountHome() {
        environment.set("HOME", home.path().string());
        environment.set("XDG_DATA_HOME", (home.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    }
    fs::path data_folder() const { return home.path() / "data/no.quorvalinde.test"; }
    fs::path file() const { return data_folder() / "account-session.dpapi"; }
    // The name used while a save is under way. It must be gone after a finished save and after a
    // refused one.
    fs::path pending() const { return data_folder() / "account-session.pending"; }
    // Opens the file without the load command, so the exact stored text is checked apart from how
    // loading reads it.
    std::string stored_json() const { return dpapi_unprotect(file_bytes(file())).value(); }
    Outcome save(const Json& account) { return app.call("save_remembered_account", {{"account", account}}); }

    TempFolder home;
    ScopedEnvironment environment;
    TestApp app;
};

// Members stand in the order in which they are stored, so the same value serves as input and as
// expected result.
const Json full_account = {{"email", "post@klubb.no"}, {"name", "Klubb"},     {"token", "t1"},
                           {"clubVerified", true},     {"clubId", "12345"}, {"clubName", "Skytterlag"}};

TEST(RememberedAccount, IsStoredAsCompactJsonProtectedAndLoadedBack) {
    struct Case {
        const char* what;
        Json saved;
        std::string stored;
        Json loaded;
    };
    // A missing token is stored as null and a missing clubVerified as false, but a missing clubId
    // or clubName is left out. Empty strings are values and are kept, as the third case shows.
    // Unknown members are dropped and the order is fixed whatever the page sent.
    const std::vector<Case> cases = {
        {"every member", full_account,
         R"({"email":"post@klubb.no","name":"Klubb","token":"t1","clubVerified":true,"clubId":"12345","clubName":"Skytterlag"})",
         full_account},
        {"no token and no club, members in another order, one unknown",
         {{"name", "Klubb"}, {"email", "post@klubb.no"}, {"extra", 1}},
         R"({"email":"post@klubb.no","name":"Klubb","token":null,"clubVerified":false})",
         {{"email", "post@klubb.no"}, {"name", "Klubb"}, {"token", nullptr}, {"clubVerified", false}}},
        {"expired: token null, club kept",
         {{"email", "post@klubb.no"}, {"name", ""}, {"token", nullptr}, {"clubVerified", true}, {"clubId", ""}, {"clubName", ""}},
         R"({"email":"post@klubb.no","name":"","token":null,"clubVerified":true,"clubId":"","clubName":""})",
         {{"email", "post@klubb.no"}, {"name", ""}, {"token", nullptr}, {"clubVerified", true}, {"clubId", ""}, {"clubName", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so no earlier file can stand in for a save that wrote
        // nothing.
        AccountHome home;
        auto saved = home.save(c.saved);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_TRUE(saved->is_null());
        EXPECT_EQ(home.stored_json(), c.stored);
        const std::string bytes = file_bytes(home.file());
        // The token is sought with its quotes, since the bare two characters could turn up by
        // chance among protected bytes.
        for (const char* clear : {"post@klubb.no", "\"t1\"", "Skytterlag", "email"})
            EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
        EXPECT_FALSE(fs::exists(home.pending()));
        auto loaded = home.app.call("load_remembered_account");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // Comparing the dumps makes member order and absent members part of the check.
        EXPECT_EQ(loaded->dump(), c.loaded.dump());
    }
}

TEST(RememberedAccount, NullOrNoAccountDeletesTheFile) {
    AccountHome home;
    // Nothing stored is a normal answer of null, not an error.
    EXPECT_TRUE(home.app.call("load_remembered_account").value().is_null());
    EXPECT_TRUE(home.app.call("save_remembered_account", {{"account", nullptr}}).value().is_null());  // no file: fine
    ASSERT_TRUE(home.save(full_account).ok());
    ASSERT_TRUE(fs::exists(home.file()));
    // Leaving the argument out counts as null, so it deletes the file too.
    EXPECT_TRUE(home.app.call("save_remembered_account", Json::object()).value().is_null());
    EXPECT_FALSE(fs::exists(home.file()));
    EXPECT_TRUE(home.app.call("load_remembered_account").value().is_null());
    // Saved again so that the explicit null also meets an existing file; the earlier null had none
    // to delete.
    ASSERT_TRUE(home.save(full_account).ok());
    EXPECT_TRUE(home.app.call("save_remembered_account", {{"account", nullptr}}).value().is_null());
    EXPECT_FALSE(fs::exists(home.file()));
}

TEST(RememberedAccount, JsonOverFourKilobytesIsRefusedAndTheOldFileKept) {
    AccountHome home;
    ASSERT_TRUE(home.save(full_account).ok());
    const std::string before = file_bytes(home.file());
    // {"email":"…","name":"","token":null,"clubVerified":false} is 56 bytes around the address.
    const std::size_t around = std::string(R"({"email":"","name":"","token":null,"clubVerified":false})").size();
    // 4096 - 56 leaves 4040 letters, which makes exactly 4,096 bytes and is still accepted. The
    // token and clubVerified are not sent but count, because the limit applies to the completed
    // JSON.
    auto at_limit = home.save({{"email", std::string(4096 - around, 'e')}, {"name", ""}});
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    // Measured on the opened text, as the protected file may have another size.
    EXPECT_EQ(home.stored_json().size(), 4096u);
    // The save at the limit has replaced the first file, so these are the bytes that the refusal
    // must leave alone.
    const std::string at_limit_bytes = file_bytes(home.file());

    // One letter more, 4041 + 56 = 4,097 bytes, is over the limit.
    auto over = home.save({{"email", std::string(4097 - around, 'e')}, {"name", ""}});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "Innloggingsdataene er for store.");
    EXPECT_EQ(file_bytes(home.file()), at_limit_bytes);
    EXPECT_FALSE(fs::exists(home.pending()));
    // Shows that the save at the limit did write; otherwise the unchanged file above would prove
    // little.
    EXPECT_NE(before, at_limit_bytes);
}

TEST(RememberedAccount, ARecordThatIsNoAccountIsRefusedByTheBridge) {
    AccountHome home;
    ASSERT_TRUE(home.save(full_account).ok());
    const std::string before = file_bytes(home.file());
    const std::string prefix = "invalid args `account` for command `save_remembered_account`: ";
    // Each record has one fault, so each text names one member. The array holds two strings that
    // could pass for email and name by position, yet it is refused because only an object is
    // taken.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"name", "x"}}, "missing field `email`"},
        {{{"email", "x"}}, "missing field `name`"},
        {{{"email", 5}, {"name", "x"}}, "field `email`: invalid type: integer `5`, expected a string"},
        {{{"email", "x"}, {"name", "x"}, {"clubVerified", "yes"}},
         "field `clubVerified`: invalid type: string \"yes\", expected a boolean"},
        {{{"email", "x"}, {"name", "x"}, {"token", 1}}, "field `token`: invalid type: integer `1`, expected a string"},
        {Json::array({"x", "y"}), "invalid type: sequence, expected struct RememberedAccount"},
    };
    for (const auto& [account, detail] : cases) {
        SCOPED_TRACE(account.dump());
        auto reply = home.save(account);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), prefix + detail);
    }
    // A member given twice, as the page's message text carries it.
    auto twice = home.app.send_page_text(
        R"({"pageId":"p","kind":"invoke","id":1,"cmd":"save_remembered_account","args":{"account":{"email":"a","email":"b","name":"x"}}})");
    ASSERT_TRUE(twice.has_value());
    ASSERT_FALSE(twice->ok());
    EXPECT_EQ(twice->error(), prefix + "duplicate field `email`");
    // Checked once after all the refusals: none of them changed the stored account.
    EXPECT_EQ(file_bytes(home.file()), before);
}

// The rename cannot replace what stands at the file's name: the failure is answered with the
// system's text and the old entry is not touched.
TEST(RememberedAccount, AWriteThatFailsIsReported) {
    AccountHome home;
    // Makes a folder at the file's own name, parents included. A file cannot be renamed over a
    // folder, and a folder can be neither read nor deleted as a file, so save, load and delete
    // each fail with the same system text.
    fs::create_directories(home.file());
    auto reply = home.save(full_account);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Is a directory");
    // The failed save must not clear the way by removing what stands there.
    EXPECT_TRUE(fs::is_directory(home.file()));
    auto load = home.app.call("load_remembered_account");
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), "Is a directory");
    auto remove = home.app.call("save_remembered_account", {{"account", nullptr}});
    ASSERT_FALSE(remove.ok());
    EXPECT_EQ(remove.error(), "Is a directory");
}

TEST(RememberedAccount, AFileThatCannotBeOpenedOrReadIsReported) {
    // The faults lie at successive stages: bytes that cannot be opened, opened text that is
    // cut-off JSON, then whole JSON that is no valid account. The empty expected start matches any
    // text, so for that case only the check for a non-empty error counts.
    const std::vector<std::pair<std::function<std::string()>, std::string>> cases = {
        {[] { return std::string("garbage"); }, std::string(unprotect_failure_prefix)},
        {[] { return dpapi_protect("{\"email\":").value(); }, ""},
        {[] { return dpapi_protect(R"({"name":"x"})").value(); }, "missing field `email`"},
        {[] { return dpapi_protect(R"({"email":"a","email":"b","name":"x"})").value(); }, "duplicate field `email`"},
    };
    for (const auto& [content, expected_start] : cases) {
        AccountHome home;
        fs::create_directories(home.data_folder());
        // Built after AccountHome has set the environment, so the bytes are protected under the
        // same settings as the load that opens them.
        const std::string bytes = content();
        std::ofstream(home.file(), std::ios::binary) << bytes;
        auto load = home.app.call("load_remembered_account");
        ASSERT_FALSE(load.ok());
        EXPECT_EQ(load.error().rfind(expected_start, 0), 0u) << load.error();
        EXPECT_FALSE(load.error().empty());
        // A failed load leaves the file byte for byte as it was and does not delete it as useless.
        EXPECT_EQ(file_bytes(home.file()), bytes);
    }
}

}  // namespace
}  // namespace qv::testing
