// Clearing the exchange folder through the real command table: only the current folder, after
// the question, never a root, a mount point or anything touching the data folder; links inside
// are removed as links, a mount inside is not crossed, and an entry that resists is named
// while the rest goes. Mounts are made in a child process with a private mount namespace,
// which needs root; elsewhere those cases are skipped with the reason.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <functional>

#include "megalink/folder_clearing.hpp"
#include "megalink_support.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The answer when the folder the page showed is not the current one: none is stored, another is
// stored, or it was replaced while the question was open.
const std::string changed = "Utvekslingsmappen har endret seg. Åpne Megalink-innstillingene på nytt.";
// The answer for a root, a mount point, and the data folder together with anything inside it or
// above it.
const std::string not_clearable = "Denne mappen kan ikke tømmes. Velg en egen utvekslingsmappe for ML-Leder.";
// The answer for a path that is a link or is not absolute.
const std::string not_plain = "Velg en vanlig utvekslingsmappe før du tømmer den.";

// Adds the clearing call to the Megalink fixture. choose() goes through the folder dialog and so
// counts as one asked dialog, while remember() writes the setting directly and asks nothing.
struct ClearFixture : MegalinkFixture {
    Outcome clear(const std::filesystem::path& expected, bool confirm = true) {
        // The question needs no path, only the yes or no. When the command refuses before asking,
        // this scripted answer is simply not used.
        app.scripted.script({{DialogKind::ask, std::nullopt, confirm}});
        return call("clear_megalink_folder", {{"expectedFolder", expected.string()}});
    }
    // Makes the folder current as if the file named it (no probe: roots cannot be written).
    void remember(const std::filesystem::path& folder) { write_bytes(folder_file(), Json(folder.string()).dump()); }
};

// A dialog service whose question runs a step before it answers yes.
class ConfirmingDialogs : public ScriptedDialogs {
public:
    // Runs after the command's first checks and before any deletion, which is where a test can
    // change the state under an open question.
    std::function<void()> while_open;
    bool ask(const QuestionRequest& request) override {
        // The base class still handles the request, but its answer is dropped, so the reply is yes
        // without a scripted one.
        ScriptedDialogs::ask(request);
        // Calling an empty std::function throws, so a test that sets no step still gets its
        // answer.
        if (while_open) while_open();
        return true;
    }
};

}  // namespace

TEST(MegalinkClearing, ClearsEverythingInsideAfterTheQuestionAndLinksGoAsLinks) {
    ClearFixture fx;
    fx.choose(fx.exchange.path());
    // Holds the targets of the links made below. If clearing followed a link instead of removing
    // it, files would disappear from here.
    TempFolder outside{"quorvalinde-outside"};
    write_bytes(outside.path() / "keep.txt", "beholdes");
    std::filesystem::create_directories(outside.path() / "sub");
    write_bytes(outside.path() / "sub" / "keep-too.txt", "beholdes");

    const auto& folder = fx.exchange.path();
    write_bytes(folder / "S-abc---R07.txt", "{}");
    std::filesystem::create_directories(folder / "a" / "b" / "c");
    write_bytes(folder / "a" / "b" / "c" / "r-abc---r07.txt", "{}");
    // Three kinds of link are covered: a folder link at the top, a folder link one level down that
    // is met only during the descent, and a link to a file.
    std::filesystem::create_directory_symlink(outside.path(), folder / "link-to-folder");
    std::filesystem::create_directory_symlink(outside.path() / "sub", folder / "a" / "link-inside");
    std::filesystem::create_symlink(outside.path() / "keep.txt", folder / "link-to-file");

    auto reply = fx.clear(folder);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), Json(true));
    // Only the contents go; the exchange folder itself stays and can be used again.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(names_in(folder).empty());
    EXPECT_EQ(read_bytes(outside.path() / "keep.txt"), "beholdes");
    EXPECT_EQ(read_bytes(outside.path() / "sub" / "keep-too.txt"), "beholdes");

    const auto asked = fx.app.scripted.asked();
    ASSERT_EQ(asked.size(), 2u);  // the folder's choice, then the question
    EXPECT_EQ(asked[1].title, "Tøm Megalink-mappen");
    // The message names the full path, so the user sees exactly which folder is about to be
    // emptied.
    EXPECT_EQ(asked[1].request["message"],
              "Vil du slette alle filer og undermapper i denne mappen?\n\n" + folder.string() +
                  "\n\nSlettingen kan ikke angres. Stopp eventuell eksport i ML-Leder og kontroller at resultatene er "
                  "godkjent i Quorvalinde før du fortsetter.");
    EXPECT_EQ(asked[1].request["warning"], true);
    EXPECT_EQ(asked[1].request["yesLabel"], "Tøm mappe");
    EXPECT_EQ(asked[1].request["noLabel"], "Avbryt");
    EXPECT_EQ(asked[1].request["owner"], "main");
}

TEST(MegalinkClearing, DecliningDeletesNothing) {
    ClearFixture fx;
    fx.choose(fx.exchange.path());
    write_bytes(fx.exchange.path() / "r-abc---r07.txt", "{}");
    auto reply = fx.clear(fx.exchange.path(), false);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // Saying no is a successful call that answers false. It is not an error, and the page can tell
    // it from the true of a finished clearing.
    EXPECT_EQ(reply.value(), Json(false));
    EXPECT_EQ(names_in(fx.exchange.path()), std::vector<std::string>{"r-abc---r07.txt"});
}

TEST(MegalinkClearing, FoldersThatMayNotBeClearedAreRefusedBeforeTheQuestion) {
    ClearFixture fx;
    TempFolder elsewhere{"quorvalinde-elsewhere"};
    const auto data = fx.app.data_folder();
    // Must exist, so that its case is refused for lying inside the data folder and not for being
    // missing.
    std::filesystem::create_directory(data / "sub");
    std::filesystem::create_directory_symlink(elsewhere.path(), fx.exchange.path() / "link");
    struct Case {
        std::string name;
        std::optional<std::filesystem::path> current;  // the folder the file names
        std::filesystem::path expected;                // the folder the page showed
        std::string answer;
    };
    // Apart from the first two cases, the expected folder equals the current one. That gets the
    // call past the comparison of the two, so the refusal comes from the check of the folder
    // itself.
    const std::vector<Case> cases = {
        {"no current folder", std::nullopt, fx.exchange.path(), changed},
        {"another folder than the current", elsewhere.path(), fx.exchange.path(), changed},
        {"the root", "/", "/", not_clearable},
        {"the data folder", data, data, not_clearable},
        {"inside the data folder", data / "sub", data / "sub", not_clearable},
        {"holding the data folder", data.parent_path(), data.parent_path(), not_clearable},
        {"a link to a folder", fx.exchange.path() / "link", fx.exchange.path() / "link", not_plain},
        {"a relative path", ".", ".", not_plain},
        {"missing", fx.exchange.path() / "missing", fx.exchange.path() / "missing",
         "Kunne ikke åpne utvekslingsmappen. No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a current folder removes the setting file, since the case before may have
        // left one.
        if (c.current) fx.remember(*c.current);
        else std::filesystem::remove(fx.folder_file());
        // asked() keeps growing over the cases, so only the difference across this one call says
        // whether a question came up.
        const auto before = fx.app.scripted.asked().size();
        auto reply = fx.clear(c.expected);
        // Compares only the beginning, as long as the expected answer. A shorter rejection gives a
        // shorter text and still fails.
        EXPECT_EQ(rejection(reply).substr(0, c.answer.size()), c.answer);
        EXPECT_EQ(fx.app.scripted.asked().size(), before) << "no question was asked";
    }
    // The refused folders must also be untouched: the link's target, the subfolder of the data
    // folder and the database are all still there.
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path()));
    EXPECT_TRUE(std::filesystem::exists(data / "sub"));
    EXPECT_TRUE(std::filesystem::exists(fx.app.database_path()));

    // Letter case is ignored, beyond ASCII too: a folder whose name differs from the data
    // folder's parent only in case counts as holding the data folder.
    TempFolder cases_root{"quorvalinde-case"};
    // The last pair needs full case folding, where ß becomes ss. Lowering letter by letter would
    // leave "straße" with six letters and "strasse" with seven, and the two would not match.
    for (const auto& [data_parent, folder] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "ABC"}, {"mappe-ø", "MAPPE-Ø"}, {"straße", "STRASSE"}}) {
        SCOPED_TRACE(folder);
        // The data folder lies below the first spelling and the folder to be cleared has the
        // second. On a case-sensitive file system they are separate folders, and the refusal comes
        // from comparing names.
        std::filesystem::create_directories(cases_root.path() / data_parent / "data");
        std::filesystem::create_directories(cases_root.path() / folder);
        // Calls the check directly, since it takes the data folder as an argument and the test can
        // choose its spelling freely.
        auto holding = megalink::check_folder_clearable(cases_root.path() / folder, cases_root.path() / data_parent / "data");
        EXPECT_EQ(holding.ok() ? "<clearable>" : holding.error(), not_clearable);
    }
    // The counterexample: "abd" differs from "abc" by a letter and not by case, so it must be
    // clearable. It shows that the refusals above do not come from being neighbours of the data
    // folder.
    std::filesystem::create_directories(cases_root.path() / "abd");
    auto apart = megalink::check_folder_clearable(cases_root.path() / "abd", cases_root.path() / "abc" / "data");
    ASSERT_TRUE(apart.ok()) << apart.error();
    EXPECT_EQ(apart->path, cases_root.path() / "abd");
}

TEST(MegalinkClearing, AResetStartedWhileTheQuestionWasOpenDeletesNothing) {
    ClearFixture fx;
    // The folder is chosen before the dialogs are replaced below, because the choice goes through
    // the scripted ones.
    fx.choose(fx.exchange.path());
    write_bytes(fx.exchange.path() / "r-abc---r07.txt", "{}");
    ConfirmingDialogs dialogs;
    // The gate is still open when the command starts and closes only once the question is up. The
    // refusal therefore proves that the gate is looked at again after the yes.
    dialogs.while_open = [&] { fx.app.states().get<LocalResetGate>().reset_started = true; };
    fx.app.use_dialogs(dialogs);
    // Calls the command directly and not through clear(), which would script an answer on the
    // dialogs that have just been replaced.
    EXPECT_EQ(rejection(fx.call("clear_megalink_folder", {{"expectedFolder", fx.exchange.path().string()}})),
              "Lokal nullstilling pågår.");
    EXPECT_EQ(names_in(fx.exchange.path()), std::vector<std::string>{"r-abc---r07.txt"});
}

TEST(MegalinkClearing, AFolderChangedWhileTheQuestionWasOpenDeletesNothing) {
    ClearFixture fx;
    fx.choose(fx.exchange.path());
    write_bytes(fx.exchange.path() / "r-abc---r07.txt", "{}");
    TempFolder other{"quorvalinde-other"};
    ConfirmingDialogs dialogs;
    // The stored folder becomes another one while the command still holds the expected path. After
    // the yes the two must be compared again, or files would be deleted from a folder that is no
    // longer current.
    dialogs.while_open = [&] { fx.remember(other.path()); };
    fx.app.use_dialogs(dialogs);
    EXPECT_EQ(rejection(fx.call("clear_megalink_folder", {{"expectedFolder", fx.exchange.path().string()}})), changed);
    EXPECT_EQ(names_in(fx.exchange.path()), std::vector<std::string>{"r-abc---r07.txt"});
}

TEST(MegalinkClearing, AFolderThatIsAMountPointIsRefusedAsARoot) {
    expect_mounted_case(in_private_mounts([]() -> std::string {
        ClearFixture fx;
        const auto mounted = fx.exchange.path() / "mounted";
        std::filesystem::create_directory(mounted);
        if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip: tmpfs cannot be mounted here";
        // Written after the mount, so the file lies on the mounted file system and not in the
        // folder beneath it.
        write_bytes(mounted / "r-abc---r07.txt", "{}");
        fx.remember(mounted);
        auto reply = fx.clear(mounted);
        std::string problems;
        // A mount point gets the same answer as "/", although its path is an ordinary folder
        // inside the exchange folder.
        if (rejection(reply) != not_clearable) problems += "answer: " + rejection(reply) + "; ";
        if (!std::filesystem::exists(mounted / "r-abc---r07.txt")) problems += "a file in the mount was deleted; ";
        if (fx.app.scripted.asked().size() != 0) problems += "the question was asked; ";
        umount(mounted.c_str());
        return problems;
    }));
}

TEST(MegalinkClearing, AMountInsideTheFolderIsNotCrossedAndTheRestIsCleared) {
    expect_mounted_case(in_private_mounts([]() -> std::string {
        ClearFixture fx;
        fx.remember(fx.exchange.path());
        const auto mounted = fx.exchange.path() / "other-disk";
        std::filesystem::create_directory(mounted);
        if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip: tmpfs cannot be mounted here";
        write_bytes(mounted / "on-the-other-disk.txt", "beholdes");
        write_bytes(fx.exchange.path() / "S-abc---R07.txt", "{}");
        // Nested folders beside the mount show that the rest is cleared to its full depth and not
        // just at the top level.
        std::filesystem::create_directories(fx.exchange.path() / "sub" / "deeper");
        write_bytes(fx.exchange.path() / "sub" / "deeper" / "r-abc---r07.txt", "{}");

        auto reply = fx.clear(fx.exchange.path());
        std::string problems;
        // Error 16 comes from removing a folder that is a mount point. The entry is named relative
        // to the exchange folder, and the command reports a failure although everything else was
        // deleted.
        const std::string expected = "Mappen ble ikke helt tømt. Kunne ikke slette «other-disk». Device or resource busy (os error 16)";
        if (rejection(reply) != expected) problems += "answer: " + rejection(reply) + "; ";
        // Read while the mount is still in place, since after the unmount the path would lead to
        // the empty folder beneath.
        if (read_bytes(mounted / "on-the-other-disk.txt") != "beholdes") problems += "the other disk's file was deleted; ";
        if (names_in(fx.exchange.path()) != std::vector<std::string>{"other-disk"}) problems += "the rest was not cleared; ";
        umount(mounted.c_str());
        return problems;
    }));
}

TEST(MegalinkClearing, AnEntryThatCannotBeDeletedIsNamedWhileTheRestGoes) {
    // A read-only bind mount of a folder inside: its file cannot be deleted, even by root.
    expect_mounted_case(in_private_mounts([]() -> std::string {
        ClearFixture fx;
        fx.remember(fx.exchange.path());
        TempFolder source{"quorvalinde-source"};
        write_bytes(source.path() / "locked.txt", "beholdes");
        std::filesystem::create_directory(fx.exchange.path() / "z-locked");
        write_bytes(fx.exchange.path() / "a.txt", "{}");
        write_bytes(fx.exchange.path() / "b.txt", "{}");
        const auto target = fx.exchange.path() / "z-locked";
        // Two calls are needed because Linux ignores the read-only flag when a bind mount is first
        // made; only the remount applies it.
        if (mount(source.path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "skip: a read-only bind mount cannot be made here";
        auto reply = fx.clear(fx.exchange.path());
        std::string problems;
        // The answer names z-locked, the entry directly in the exchange folder, and not locked.txt
        // inside it. The error is again the one for a mount point.
        const std::string expected = "Mappen ble ikke helt tømt. Kunne ikke slette «z-locked». Device or resource busy (os error 16)";
        if (rejection(reply) != expected) problems += "answer: " + rejection(reply) + "; ";
        if (names_in(fx.exchange.path()) != std::vector<std::string>{"z-locked"}) problems += "the rest was not cleared; ";
        // Checked through the source folder, which shares its files with the bind mount, so a
        // deletion through the mount would be visible here.
        if (read_bytes(source.path() / "locked.txt") != "beholdes") problems += "the bound folder's file was deleted; ";
        umount(target.c_str());
        return problems;
    }));
}
