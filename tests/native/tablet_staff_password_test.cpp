// load_tablet_staff_password and save_tablet_staff_password through the real command table:
// which passwords and ids are refused and in which order, the load answers, a second save
// replacing the first with no temporary file left, the password never in the file's bytes,
// and refused writes that leave the previous file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

const std::string account = "4711";
// Thirty-two hex digits, the only length the commands accept; the refused versions below are made
// by cutting or extending this one.
const std::string version = "0123456789abcdef0123456789abcdef";

// Reads without translating anything, so the result can be searched and decrypted as stored. A
// file that can't be opened gives an empty string rather than an error.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary home with an app on top, whose two commands are called by name with JSON arguments.
// Nothing creates the password folder up front, so a test can tell from its absence that a refused
// save wrote nothing.
class StaffHome {
public:
    // The app member is already built when this body runs, so the tests rely on the commands
    // looking up the data folder at the time of the call.
    StaffHome() {
        environment.set("HOME", home.path().string());
        environment.set("XDG_DATA_HOME", (home.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    }
    // Must match the path the commands derive from XDG_DATA_HOME as set in the constructor.
    fs::path folder() const { return home.path() / "data/no.quorvalinde.test/tablet-staff-passwords"; }
    fs::path file(const std::string& id = account) const { return folder() / (id + ".dpapi"); }
    // Lists dot files too, so a leftover temporary file would show up. The order is whatever the
    // file system gives; the callers expect a single name, so nothing is sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Iterating a missing folder would throw; a missing folder counts as empty.
        if (fs::exists(folder()))
            for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
        return names;
    }
    Outcome save(const std::string& id, const std::string& login, const std::string& password) {
        return app.call("save_tablet_staff_password", {{"accountId", id}, {"loginVersion", login}, {"password", password}});
    }
    Outcome load(const std::string& id, const std::string& login, bool reveal) {
        return app.call("load_tablet_staff_password", {{"accountId", id}, {"loginVersion", login}, {"reveal", reveal}});
    }

    // Members are destroyed in reverse: the app goes first, then the environment, and the folder
    // last, so it outlives both.
    TempFolder home;
    ScopedEnvironment environment;
    TestApp app;
};

TEST(TabletStaffPassword, PasswordsAreStoredOrRefusedByTheirBytes) {
    struct Case {
        const char* what;
        std::string password;
        bool stored;
    };
    // Seventy letters make 140 bytes: under 72 if letters were counted, over it in bytes. The
    // first 72 bytes are exactly 36 letters, so the cut does not split one.
    std::string two_byte_letters;
    for (int i = 0; i < 70; ++i) two_byte_letters += "\xc3\xb8";  // "ø"
    // The limit is tested on both sides, 72 and 73 bytes. The NUL case passes its length of 7
    // explicitly; without it the string would end at "abc" and be an acceptable password.
    const std::vector<Case> cases = {
        {"72 ASCII bytes", std::string(72, 'a'), true},
        {"one byte", "x", true},
        {"36 two-byte letters (72 bytes)", two_byte_letters.substr(0, 72), true},
        {"73 bytes", std::string(73, 'a'), false},
        {"empty", "", false},
        {"70 two-byte letters (140 bytes)", two_byte_letters, false},
        {"a NUL inside", std::string("abc\0def", 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, so that a folder made by an earlier accepted save can't
        // disturb the check that a refusal creates none.
        StaffHome home;
        auto saved = home.save(account, version, c.password);
        if (c.stored) {
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_TRUE(saved->is_null());
            EXPECT_EQ(home.load(account, version, true).value(), Json({{"password", c.password}}));
        } else {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), "Ugyldig funksjonærpassord.");
            EXPECT_FALSE(fs::exists(home.folder()));
        }
    }
}

TEST(TabletStaffPassword, AccountIdsAndLoginVersionsAreCheckedBeforeThePassword) {
    struct Case {
        const char* what;
        std::string id;
        std::string login;
    };
    // Each row breaks one rule and leaves the other argument valid. The "g" row drops one digit
    // before adding the letter, so it still has 32 characters and fails on the letter alone.
    const std::vector<Case> cases = {
        {"empty account id", "", version},
        {"21 digits", std::string(21, '1'), version},
        {"a sign", "+12", version},
        {"a letter", "12a", version},
        {"a path", "../12", version},
        {"a non-ASCII digit", "1\xd9\xa3", version},  // ARABIC-INDIC DIGIT THREE
        {"31 hex digits", account, version.substr(1)},
        {"33 hex digits", account, version + "0"},
        {"a g", account, "g" + version.substr(1)},
        {"empty version", account, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaffHome home;
        for (const std::string password : {"Abcdefgh1", ""}) {  // a bad password does not come first
            auto saved = home.save(c.id, c.login, password);
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), "Ugyldig funksjonærkonto.");
        }
        auto loaded = home.load(c.id, c.login, true);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), "Ugyldig funksjonærkonto.");
        EXPECT_FALSE(fs::exists(home.folder()));
    }
    // Twenty nines is the longest id accepted and exceeds the largest unsigned 64-bit number, so
    // ids have to be handled as text and not parsed into an integer.
    StaffHome home;
    ASSERT_TRUE(home.save(std::string(20, '9'), version, "Abcdefgh1").ok());
    EXPECT_TRUE(fs::exists(home.file(std::string(20, '9'))));
}

TEST(TabletStaffPassword, LoadAnswersByFileVersionAndReveal) {
    StaffHome home;
    // With no file the whole answer is null, whatever reveal says. That differs from the object
    // with a null password further down, which means a password is stored but was not asked for.
    EXPECT_TRUE(home.load(account, version, false).value().is_null());
    EXPECT_TRUE(home.load(account, version, true).value().is_null());
    ASSERT_TRUE(home.save(account, version, "Abcdefgh1").ok());
    // Well formed but not the stored version: the answer is plain null, the same as for no file,
    // and not an error.
    const std::string other_version = "ffffffffffffffffffffffffffffffff";
    EXPECT_TRUE(home.load(account, other_version, true).value().is_null());
    EXPECT_EQ(home.load(account, version, false).value().dump(), R"({"password":null})");
    EXPECT_EQ(home.load(account, version, true).value().dump(), R"({"password":"Abcdefgh1"})");
    EXPECT_TRUE(home.load("4712", version, true).value().is_null());  // another account

    // The version is compared exactly as it was given.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    // Upper-case hex passes the check and is stored unchanged, so asking with the same digits in
    // lower case finds no match.
    ASSERT_TRUE(home.save("5", upper, "Abcdefgh2").ok());
    EXPECT_EQ(home.load("5", upper, true).value().dump(), R"({"password":"Abcdefgh2"})");
    EXPECT_TRUE(home.load("5", "0123456789abcdef0123456789abcdef", true).value().is_null());
}

TEST(TabletStaffPassword, TheFileHoldsTheProtectedCompactRecordAndASecondSaveReplacesIt) {
    StaffHome home;
    ASSERT_TRUE(home.save(account, version, "Forste-passord1").ok());
    ASSERT_TRUE(home.save(account, version, "Andre-passord2").ok());
    EXPECT_EQ(home.entries(), std::vector<std::string>{account + ".dpapi"});
    const std::string bytes = file_bytes(home.file());
    // The field name and half the version are searched for along with both passwords, so the
    // record's structure must be hidden too, not just the secret.
    for (const char* clear : {"Forste-passord1", "Andre-passord2", "login_version", "0123456789abcdef"})
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
    // Compared as text, so the key order and the absence of spaces are pinned along with the
    // values.
    EXPECT_EQ(dpapi_unprotect(bytes).value(),
              R"({"login_version":"0123456789abcdef0123456789abcdef","password":"Andre-passord2"})");
    EXPECT_EQ(home.load(account, version, true).value().dump(), R"({"password":"Andre-passord2"})");
    struct stat info {};
    ASSERT_EQ(stat(home.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(home.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(TabletStaffPassword, AMoveThatFailsIsReportedAndLeavesNoTemporaryFile) {
    StaffHome home;
    // A file can't be renamed over a folder, so the save gets as far as the final move and fails
    // there.
    fs::create_directories(home.file() / "inside");  // a folder holds the file's name
    auto saved = home.save(account, version, "Abcdefgh1");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Is a directory");
    EXPECT_EQ(home.entries(), std::vector<std::string>{account + ".dpapi"});
    EXPECT_TRUE(fs::is_directory(home.file() / "inside"));
    auto loaded = home.load(account, version, true);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Is a directory");
}

TEST(TabletStaffPassword, AFolderInTheWayIsReportedWithTheSystemsText) {
    StaffHome home;
    // Only the parent is created, which leaves the folder's own name free for the plain file
    // written next.
    fs::create_directories(home.folder().parent_path());
    std::ofstream(home.folder()) << "not a folder";
    auto saved = home.save(account, version, "Abcdefgh1");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Not a directory");
    auto loaded = home.load(account, version, true);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Not a directory");
}

TEST(TabletStaffPassword, StoredContentThatIsNoRecordIsReportedAndAFileNamedSoIsNeverReplacedByALink) {
    struct Case {
        const char* what;
        std::string plain;
        std::string text;
    };
    // An empty text means that only the presence of some message is checked, not its wording.
    const std::vector<Case> cases = {
        {"no password", R"({"login_version":"0123456789abcdef0123456789abcdef"})", "missing field `password`"},
        {"version is a number", R"({"login_version":1,"password":"x"})", ""},
        {"not JSON", "login_version", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaffHome home;
        ASSERT_TRUE(home.save(account, version, "Abcdefgh1").ok());
        // The content is properly protected, so decrypting succeeds and the load fails on the
        // record inside. The save before it is there to create the folder and the file.
        std::ofstream(home.file(), std::ios::binary | std::ios::trunc) << dpapi_protect(c.plain).value();
        auto loaded = home.load(account, version, true);
        ASSERT_FALSE(loaded.ok());
        if (!c.text.empty()) {
            EXPECT_EQ(loaded.error(), c.text);
        }
        EXPECT_FALSE(loaded.error().empty());
    }
    // The second half puts a link under the file's name. Loading refuses to follow it, even though
    // the target exists and is readable.
    StaffHome home;
    fs::create_directories(home.folder());
    const fs::path target = home.home.path() / "elsewhere";
    std::ofstream(target) << "x";
    fs::create_symlink(target, home.file());
    auto loaded = home.load(account, version, true);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Too many levels of symbolic links");
    ASSERT_TRUE(home.save(account, version, "Abcdefgh1").ok());  // the link itself is replaced
    // Had the save written through the link, the target would now hold the protected record
    // instead of "x".
    EXPECT_EQ(file_bytes(target), "x");
    EXPECT_FALSE(fs::is_symlink(home.file()));
}

}  // namespace
}  // namespace qv::testing
