// The per-user data protection: round trips of any bytes, randomised blobs, every damaged,
// cut or foreign blob refused with the unprotect text and a Windows-shaped code, the master
// key made once (also when many first uses race) and refused when others may read it or
// another user owns it, and the current user's key kept outside the data folder.
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_protection.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Fills the string's own buffer. A size of zero skips the call, and the size is passed on as an
// int, so it must stay within that range; the largest used here is 1 MiB.
std::string random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    if (size > 0) RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size));
    return bytes;
}

// Reads in binary mode, so no byte is translated. A file that cannot be opened gives an empty
// string instead of an error.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The machine and the effective user together are what a blob is tied to, besides the key. Tests
// that need a foreign protector change one of the two.
ProtectionBinding this_user() { return {machine_id().value(), geteuid()}; }

// Constructing the protector twice for the same folder gives two that share one key on disk. The
// `keys` subfolder does not have to exist yet, since the first protect makes it.
DataProtector protector_in(const fs::path& folder) { return DataProtector(folder / "keys", this_user()); }

// "{prefix}{message} (0x{8 upper-case hex digits})"
void expect_failure_shape(const std::string& text, std::string_view prefix) {
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins with the prefix.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    static const std::regex code(R"(.+ \(0x[0-9A-F]{8}\)$)");
    // The min keeps substr within the text: a start beyond the end would throw. A text shorter
    // than the prefix leaves an empty rest, which the pattern refuses because it wants at least
    // one character before the code.
    EXPECT_TRUE(std::regex_match(text.substr(std::min(text.size(), prefix.size())), code)) << text;
}

TEST(DataProtection, GivesBackExactlyTheBytesItProtected) {
    TempFolder folder;
    const auto protector = protector_in(folder.path());
    // The last value is given its length, 6, because a string built from the bare literal would
    // end at the first NUL and hold only "a".
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"one byte", "a"},
        {"a key blob's size of random bytes", random_bytes(104)},
        {"one MiB of random bytes", random_bytes(1 << 20)},
        {"bytes holding NUL", std::string("a\0b\0\0c", 6)},
    };
    for (const auto& [what, plain] : cases) {
        SCOPED_TRACE(what);
        auto blob = protector.protect(plain);
        ASSERT_TRUE(blob.ok()) << blob.error();
        // Looks for the start of the plain bytes inside the blob. Sixteen bytes will not turn up
        // there by chance, but a single "a" may, and an empty string is found in everything. Short
        // values therefore search for a fixed marker instead, which makes the check a formality
        // for them.
        EXPECT_EQ(blob->find(plain.size() > 16 ? plain.substr(0, 16) : std::string("\x01\x02\x03 none")),
                  std::string::npos);
        auto opened = protector.unprotect(*blob);
        ASSERT_TRUE(opened.ok()) << opened.error();
        // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of random bytes.
        EXPECT_TRUE(*opened == plain);
    }
}

TEST(DataProtection, TheSameBytesGiveDifferentBlobsThatBothOpen) {
    TempFolder folder;
    const auto protector = protector_in(folder.path());
    auto first = protector.protect("x");
    auto second = protector.protect("x");
    ASSERT_TRUE(first.ok() && second.ok());
    // Equal blobs would reveal that two stored secrets are the same.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(protector.unprotect(*first).value(), "x");
    EXPECT_EQ(protector.unprotect(*second).value(), "x");
}

TEST(DataProtection, ADamagedOrCutBlobIsRefused) {
    TempFolder folder;
    const auto protector = protector_in(folder.path());
    const std::string blob = protector.protect("the club's token").value();
    // Changes a single bit, the smallest damage there is, and leaves the length alone. The blob
    // itself stays whole for the next case.
    auto flipped = [&](std::size_t at) {
        std::string changed = blob;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        return changed;
    };
    // The changed offsets fall in different parts of the blob, so no part may go unchecked. The
    // cuts include lengths too short to hold even the nonce, and the added byte shows that
    // trailing data is not ignored.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"first byte changed", flipped(0)},
        {"version changed", flipped(4)},
        {"key id changed", flipped(6)},
        {"nonce changed", flipped(20)},
        {"middle byte changed", flipped(blob.size() / 2)},
        {"last byte changed", flipped(blob.size() - 1)},
        {"cut to nothing", ""},
        {"cut to 10 bytes", blob.substr(0, 10)},
        {"last byte cut off", blob.substr(0, blob.size() - 1)},
        {"a byte added", blob + "x"},
    };
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        auto opened = protector.unprotect(damaged);
        ASSERT_FALSE(opened.ok());
        expect_failure_shape(opened.error(), unprotect_failure_prefix);
    }
}

// Another user's key folder, another user id or another machine: the blob does not open, as
// a Windows blob copied to another account or PC does not.
TEST(DataProtection, ABlobOfAnotherUserOrMachineDoesNotOpen) {
    TempFolder folder;
    const auto mine = protector_in(folder.path());
    const std::string blob = mine.protect("secret").value();
    std::string other_machine = this_user().machine_id;
    // Picks a digit that is sure to differ: '0' becomes '1' and anything else becomes '0'. The id
    // keeps its length, so only its value is wrong.
    other_machine[0] = other_machine[0] == '0' ? '1' : '0';
    // Each protector differs from the first in one thing only. The last two use the same key file
    // as the blob did, so the key alone must not be enough to open it.
    const std::vector<std::pair<const char*, DataProtector>> others = {
        {"another user's key folder", DataProtector(folder.path() / "other-keys", this_user())},
        {"another user id", DataProtector(folder.path() / "keys", {this_user().machine_id, geteuid() + 1})},
        {"another machine", DataProtector(folder.path() / "keys", {other_machine, geteuid()})},
    };
    // Without this the first case would fail because no key exists, which is another test's
    // subject, and not because the key is the wrong one.
    ASSERT_TRUE(others[0].second.protect("their own").ok());  // that folder has a key of its own
    for (const auto& [what, other] : others) {
        SCOPED_TRACE(what);
        auto opened = other.unprotect(blob);
        ASSERT_FALSE(opened.ok());
        expect_failure_shape(opened.error(), unprotect_failure_prefix);
        EXPECT_NE(opened.error().find("Nøkkelen er ikke gyldig for denne brukeren."), std::string::npos) << opened.error();
    }
    // The refused attempts must leave the shared key folder as it was, so the owner can still open
    // the blob.
    EXPECT_EQ(mine.unprotect(blob).value(), "secret");
}

TEST(DataProtection, OpeningMakesNoKeyWhereThereIsNone) {
    TempFolder folder;
    const std::string blob = protector_in(folder.path()).protect("x").value();
    const DataProtector fresh(folder.path() / "fresh", this_user());
    auto opened = fresh.unprotect(blob);
    ASSERT_FALSE(opened.ok());
    expect_failure_shape(opened.error(), unprotect_failure_prefix);
    // A key made now could not open a blob sealed earlier, so opening must fail without leaving
    // even an empty folder behind.
    EXPECT_FALSE(fs::exists(folder.path() / "fresh"));
}

TEST(DataProtection, TheMasterKeyIsMadeOnceForTheUserAlone) {
    TempFolder folder;
    const auto protector = protector_in(folder.path());
    ASSERT_TRUE(protector.protect("x").ok());
    const auto key = folder.path() / "keys" / std::string(master_key_file_name);
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    // The mask 07777 drops the file type and keeps all permission bits, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(stat(key.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const std::string bytes = file_bytes(key);
    ASSERT_TRUE(protector.protect("y").ok());
    // A second protect must use the key that is there. Had it written a new one, blobs sealed
    // earlier would no longer open.
    EXPECT_EQ(file_bytes(key), bytes);
}

// Many first uses at once (no single-instance guard): every blob opens with the one key
// that ended up on disk, and no temporary file is left.
TEST(DataProtection, FirstUsesThatRaceEndWithOneKey) {
    TempFolder folder;
    constexpr int uses = 8;
    // Both vectors have their full size before the threads start, so each thread writes only to
    // its own elements and no lock is needed.
    std::vector<std::string> blobs(uses);
    std::vector<std::string> failures(uses);
    {
        // The jthreads join when this block ends, so the results below are read only after all the
        // uses are done.
        std::vector<std::jthread> threads;
        for (int i = 0; i < uses; ++i) {
            threads.emplace_back([&, i] {
                // Each thread makes its own protector, so the threads have nothing in common but
                // the folder and the race is settled on disk.
                auto blob = protector_in(folder.path()).protect("use " + std::to_string(i));
                if (blob) blobs[i] = *blob;
                else failures[i] = blob.error();
            });
        }
    }
    const auto protector = protector_in(folder.path());
    for (int i = 0; i < uses; ++i) {
        ASSERT_EQ(failures[i], "");
        EXPECT_EQ(protector.unprotect(blobs[i]).value(), "use " + std::to_string(i));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path() / "keys")) names.push_back(entry.path().filename());
    // Compares the complete listing, so any leftover file fails the test, whatever it is called.
    EXPECT_EQ(names, std::vector<std::string>{std::string(master_key_file_name)});
}

TEST(DataProtection, AKeyOthersMayReadOrAnotherUserOwnsIsRefused) {
    struct Case {
        const char* what;
        // Receives the key folder after a valid key has been made in it, and spoils one thing.
        std::function<void(const fs::path& keys)> spoil;
    };
    // The modes 0640 and 0604 each add one read bit to 0600, so either alone must be enough for a
    // refusal. The size of 31 is one byte short of the 32 a key has.
    const std::vector<Case> cases = {
        {"key readable by the group", [](const fs::path& keys) { chmod((keys / std::string(master_key_file_name)).c_str(), 0640); }},
        {"key readable by others", [](const fs::path& keys) { chmod((keys / std::string(master_key_file_name)).c_str(), 0604); }},
        {"key folder others may change", [](const fs::path& keys) { chmod(keys.c_str(), 0777); }},
        {"key of the wrong size", [](const fs::path& keys) { truncate((keys / std::string(master_key_file_name)).c_str(), 31); }},
        {"key replaced by a link",
         [](const fs::path& keys) {
             // The link leads to the genuine key with its bytes and mode unchanged, so the refusal
             // must come from the link itself.
             const auto key = keys / std::string(master_key_file_name);
             fs::rename(key, keys / "elsewhere");
             fs::create_symlink(keys / "elsewhere", key);
         }},
        {"key owned by another user",
         [](const fs::path& keys) {
             if (geteuid() == 0) { ASSERT_EQ(chown((keys / std::string(master_key_file_name)).c_str(), 4242, 4242), 0); }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "key owned by another user" && geteuid() != 0) continue;  // needs root to give away
        TempFolder folder;
        const auto protector = protector_in(folder.path());
        // Sealed while the key is still good, so the later failure to open it can only come from
        // the spoiled key.
        const std::string blob = protector.protect("x").value();
        c.spoil(folder.path() / "keys");
        const auto key = folder.path() / "keys" / std::string(master_key_file_name);
        // Remembers the key's bytes to show that a refused key is not overwritten: a new key in
        // its place would make every earlier blob useless. The link case is left out of the
        // comparison.
        const std::string before = fs::is_symlink(key) ? "" : file_bytes(key);
        auto sealed = protector.protect("y");
        ASSERT_FALSE(sealed.ok());
        expect_failure_shape(sealed.error(), protect_failure_prefix);
        auto opened = protector.unprotect(blob);
        ASSERT_FALSE(opened.ok());
        expect_failure_shape(opened.error(), unprotect_failure_prefix);
        if (!fs::is_symlink(key)) { EXPECT_EQ(file_bytes(key), before); }  // never replaced
    }
}

// The program's own protector keeps its key in the user's configuration folder, outside
// the data folder, so a copied data folder carries no key.
TEST(DataProtection, TheUsersKeyLivesInTheConfigurationFolder) {
    TempFolder home;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    // With both variables unset, the folders must be derived from HOME, which points at the
    // temporary folder, so the test does not touch the real user's key.
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    auto blob = dpapi_protect("x");
    ASSERT_TRUE(blob.ok()) << blob.error();
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".config/no.quorvalinde.test" / std::string(master_key_file_name)));
    // Nothing may appear under .local, where the data folder has its default place.
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
    EXPECT_EQ(dpapi_unprotect(*blob).value(), "x");

    // Only the configuration folder moves; the blob and the user are the same. The refusal also
    // shows that the folder is looked up again on each call, as a key remembered from the calls
    // above would have opened the blob.
    environment.set("XDG_CONFIG_HOME", (home.path() / "elsewhere").string());
    auto elsewhere = dpapi_unprotect(*blob);
    ASSERT_FALSE(elsewhere.ok());
    expect_failure_shape(elsewhere.error(), unprotect_failure_prefix);

    // With neither variable set there is no folder to keep a key in. Protecting must then answer
    // an error in the usual shape and not fall back to some other place.
    environment.set("HOME", std::nullopt);
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    auto homeless = dpapi_protect("x");
    ASSERT_FALSE(homeless.ok());
    expect_failure_shape(homeless.error(), protect_failure_prefix);
}

}  // namespace
}  // namespace qv::testing
