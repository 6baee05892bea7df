// install_downloaded_app_update through the command table: the pending installer is taken
// first, checked again, a backup is taken, and only then is the installer started (with
// exactly its four arguments, in the data folder) and the program asked to exit with 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app_updates/app_update_commands.hpp"
#include "backups/automatic_backup.hpp"
#include "common/digest.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A success is turned into a marked string with its JSON, so comparing it with an expected error
// text fails and shows the value, and error() is asked for only when there is an error.
std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

// Stands in for the real launcher: it keeps each request and starts no process, so a test can read
// afterwards what would have been run.
class RecordingLauncher : public InstallerLauncher {
public:
    Status start(const InstallerStart& start) override {
        starts.push_back(start);
        // The request is recorded before this check, so a start that is made to fail still counts
        // in starts.
        if (failure) return error(*failure);
        return {};
    }
    std::vector<InstallerStart> starts;
    std::optional<std::string> failure;
};

// A list that cannot be read counts as zero, so use this to compare a count before and after
// rather than to prove that no backups exist.
std::size_t backup_count(const std::filesystem::path& database) {
    auto listed = list_automatic_backups(database);
    return listed ? listed->size() : 0;
}

class AppUpdateInstall : public ::testing::Test {
public:
    AppUpdateInstall() {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(installer, std::ios::binary) << body;
        launcher = std::make_shared<RecordingLauncher>();
        table = make_table(launcher);
    }

    // Registers the commands with the launcher given, so a test can swap in the real one and keep
    // the rest of the setup the same.
    CommandTable make_table(std::shared_ptr<InstallerLauncher> with) {
        CommandTable made;
        AppUpdateSetup setup;
        setup.service = UpdateService{"quorvalinde.no"};
        // The lambda keeps a pointer to the fixture, so a table made here must not be used after
        // the fixture is gone.
        setup.updates_folder = [this]() -> Result<std::filesystem::path> { return folder.path(); };
        setup.launcher = std::move(with);
        register_app_update_commands(made, setup);
        return made;
    }

    // Sends the command as the main window would and hands back its answer. The callback writes to
    // a local by reference, so it must have run before this method returns.
    Outcome install(const CommandTable& with) {
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        dispatch_invoke(with, app, tasks, CommandRequest{"install_downloaded_app_update", Json::object(), &app.main_window, {}},
                        [&](Outcome o) { reply.emplace(std::move(o)); });
        // The optional is read without a check: this relies on the inline runner having delivered
        // the answer by the time dispatch_invoke comes back.
        return std::move(*reply);
    }
    Outcome install() { return install(table); }

    // Writes the pending update straight into the app's state, so no download is needed. Whatever
    // was pending before is replaced.
    void set_pending(std::uint64_t size, std::string digest) {
        *app.states().get<PendingAppUpdate>().lock() = PendingInstaller{installer, size, std::move(digest)};
    }
    // Size and digest come from body in memory, not from the file. A test can therefore change the
    // file afterwards and the record still describes the original bytes.
    void set_pending() { set_pending(body.size(), hex_upper(sha256(body))); }

    // Must stay above installer, whose initial value calls folder.path(): members are initialised
    // in the order they are declared.
    TempFolder folder{"quorvalinde-update-install"};
    std::filesystem::path installer = folder.path() / "Quorvalinde-0.230.0-setup.exe";
    // 2 + 4094 = 4096 bytes, beginning with the two letters that open a Windows program.
    std::string body = "MZ" + std::string(4094, 'i');
    TestApp app;
    // Kept with its concrete type so that tests can read starts; the table is given the same
    // object through the InstallerLauncher interface.
    std::shared_ptr<RecordingLauncher> launcher;
    CommandTable table;
};

}  // namespace

TEST_F(AppUpdateInstall, AVerifiedInstallerStartsInTheDataFolderAfterABackupThenTheProgramExits) {
    set_pending();
    // Counted first because the test checks for one more backup, not for a fixed number.
    const auto backups_before = backup_count(app.database_path());

    auto reply = install();

    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply.value().is_null());
    // Must stop the test on failure, since the next line reads element 0.
    ASSERT_EQ(launcher->starts.size(), 1u);
    const auto& start = launcher->starts[0];
    EXPECT_EQ(start.program, installer);
    // The command runs inside the test process, so the process id the installer is to wait for is
    // the test's own.
    EXPECT_EQ(start.arguments,
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/WAIT-APP-PID=" + std::to_string(getpid())}));
    EXPECT_EQ(start.working_folder, app.data_folder());
    EXPECT_EQ(backup_count(app.database_path()), backups_before + 1);
    EXPECT_EQ(app.exit_requests, std::vector<int>{0});
    // The pending update was taken: a second call has nothing to install.
    EXPECT_EQ(rejection(install()), "Ingen kontrollert oppdatering er klar til installasjon.");
    EXPECT_EQ(launcher->starts.size(), 1u);
}

// All cases share one fixture, so the launcher's and the app's records add up over the rounds: a
// start or exit request in one case would also fail the cases after it.
TEST_F(AppUpdateInstall, EveryFailureStopsBeforeTheStartAndLeavesNothingPending) {
    // arrange gets the fixture and prepares one failure; expected is the beginning of the answer,
    // not necessarily all of it.
    struct Case {
        std::string name;
        std::function<void(AppUpdateInstall&)> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing pending", [](AppUpdateInstall&) {}, "Ingen kontrollert oppdatering er klar til installasjon."},
        {"one byte changed",
         [](AppUpdateInstall& t) {
             t.set_pending();
             std::string changed = t.body;
             // Position 100 lies in the run of 'i', and the length stays 4096, so only the digest
             // can reveal this change.
             changed[100] = 'x';
             std::ofstream(t.installer, std::ios::binary) << changed;
         },
         "Installasjonsfilen er endret etter nedlasting."},
        {"another size",
         [](AppUpdateInstall& t) {
             t.set_pending();
             // Appending makes the file 4097 bytes while the pending record says 4096.
             std::ofstream(t.installer, std::ios::binary | std::ios::app) << "x";
         },
         "Installasjonsfilen er endret etter nedlasting."},
        {"file deleted",
         [](AppUpdateInstall& t) {
             t.set_pending();
             std::filesystem::remove(t.installer);
         },
         "Kunne ikke åpne den nedlastede oppdateringen: No such file or directory"},
        {"backup fails",
         [](AppUpdateInstall& t) {
             t.set_pending();
             // Something that is not a folder has the backup folder's name.
             std::filesystem::remove_all(t.app.data_folder() / "backups");
             std::ofstream(t.app.data_folder() / "backups") << "not a folder";
         },
         "Kunne ikke ta sikkerhetskopi før oppdatering: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening without append truncates the file, so this undoes a changed byte, an extra byte
        // or a deletion left by the case before.
        std::ofstream(installer, std::ios::binary) << body;
        std::filesystem::remove_all(app.data_folder() / "backups");
        c.arrange(*this);
        // Goes through rejection so that an unexpected success is printed instead of ending in a
        // call to error().
        const auto text = rejection(install());
        EXPECT_TRUE(text.starts_with(c.expected)) << text;
        if (c.name == "backup fails") { EXPECT_GT(text.size(), c.expected.size()) << "the backup's own text follows"; }
        EXPECT_TRUE(launcher->starts.empty());
        EXPECT_TRUE(app.exit_requests.empty());
        // Asking again shows that a failed attempt does not put the pending update back.
        EXPECT_EQ(rejection(install()), "Ingen kontrollert oppdatering er klar til installasjon.");
    }
}

// The program's own launcher: an "MZ" Windows installer is no program this system runs.
TEST_F(AppUpdateInstall, ALauncherThatFailsAnswersTheSystemsTextAndTheProgramKeepsRunning) {
    set_pending();
    // Executable, as the download leaves it; still no program this system runs.
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    // Only this call uses the real launcher; the fixture's own table keeps the recording one.
    auto reply = install(make_table(std::make_shared<SpawnInstallerLauncher>()));
    // The ending is the system's text for ENOEXEC. Without the execute permission set above, the
    // system would refuse for lack of permission and the text would differ.
    EXPECT_EQ(rejection(reply), "Kunne ikke starte installasjonsprogrammet: Exec format error");
    EXPECT_TRUE(app.exit_requests.empty());
}

TEST_F(AppUpdateInstall, TheSpawningLauncherStartsTheFileInItsOwnSessionInTheWorkingFolder) {
    const auto record = folder.path() / "started.txt";
    const auto script = folder.path() / "Quorvalinde-script-setup.exe";
    {
        // The braces close the stream before the script is started; Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream out(script);
        // The script writes its working folder, each argument, field 6 of its stat entry (the
        // session id) and its process id, one per line. It writes to a .part file and renames it,
        // so started.txt is complete as soon as it exists. cut counts spaces, so the script's
        // name, which stands in field 2, must hold none.
        out << "#!/bin/sh\n"
            << "{ pwd; for a in \"$@\"; do echo \"$a\"; done; cut -d' ' -f6 /proc/$$/stat; echo $$; } > '"
            << (folder.path() / "started.part").string() << "'\n"
            << "mv '" << (folder.path() / "started.part").string() << "' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SpawnInstallerLauncher launcher;
    ASSERT_TRUE(launcher.start({script, {"/P", "/WAIT-APP-PID=7"}, app.data_folder()}));
    // start does not wait for the script to finish, so the test polls: 2000 rounds of 5 ms, about
    // ten seconds at most.
    for (int i = 0; i < 2000 && !std::filesystem::exists(record); ++i) usleep(5000);  // waits for the file
    ASSERT_TRUE(std::filesystem::exists(record));
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One folder, two arguments, the session id and the process id make five lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], app.data_folder().string());
    EXPECT_EQ(lines[1], "/P");
    EXPECT_EQ(lines[2], "/WAIT-APP-PID=7");
    // A process leads its session exactly when the session id equals its own process id.
    EXPECT_EQ(lines[3], lines[4]) << "the installer leads a session of its own";
}
