// download_app_update through the command table against a loopback HTTPS server whose
// throw-away certificate is the client's only trusted one: the server's behaviours and the
// texts they give, what is left in the updates folder, the pending update, and the progress.
#include <gtest/gtest.h>

#include <fstream>

#include "app_updates/app_update_commands.hpp"
#include "app_updates/update_file_writer.hpp"
#include "common/digest.hpp"
#include "support/loopback_tls_server.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Gives a success a text of its own, so that comparing it with an expected refusal fails and shows
// the reply, instead of asking a successful outcome for its error.
std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

// Makes a body with the leading "MZ" that the download demands. The size must be at least 2, as
// the first two bytes are overwritten. Different fills give bodies of equal size with different
// digests.
std::string installer_bytes(std::size_t size, char fill = 'q') {
    std::string bytes(size, fill);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

// A file that cannot be opened reads as empty text, so a comparison with known content also proves
// that the file exists.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because a directory iterator promises no order. A missing folder gives the same empty
// list as an empty one; a test that needs the difference must ask for it separately.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the real command against a loopback server. The certificate is made once for the suite,
// while the state folder, app and server are new for each test, so pending updates, events and
// recorded requests do not carry over.
class AppUpdateDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificate_folder_ = new TempFolder("quorvalinde-update-cert");
        certificate_ = new ThrowAwayCertificate(make_loopback_certificate(certificate_folder_->path()));
    }
    static void TearDownTestSuite() {
        delete certificate_;
        delete certificate_folder_;
    }

    // The pointer is already set: the test framework runs SetUpTestSuite before it builds the
    // first fixture.
    AppUpdateDownload() : server(*certificate_) {}

    // The command table with the update commands pointed at the loopback server.
    CommandTable table_for(UpdateService service) {
        CommandTable table;
        AppUpdateSetup setup;
        setup.service = std::move(service);
        // The folder is prepared when the command asks for it, not when the table is built, which
        // lets a refused offer leave no folder behind. The function captures the fixture, so the
        // table must not outlive the test.
        setup.updates_folder = [this]() -> Result<std::filesystem::path> { return prepare_updates_folder(state.path()); };
        setup.launcher = std::make_shared<SpawnInstallerLauncher>();
        register_app_update_commands(table, setup);
        return table;
    }
    // Names the throw-away certificate as trusted; without it the request to the loopback server
    // fails.
    UpdateService trusting_service(long whole_timeout_ms = 20000) {
        return UpdateService{server.authority(), certificate_->certificate, whole_timeout_ms, 15000};
    }

    // The digest comes from the body given here and the size is stated apart from it, so a test
    // can offer one thing and let the server send another. The "%20" in the default name becomes a
    // space in the saved file's name.
    Json offer(const std::string& body, std::uint64_t size, const std::string& name = "Quorvalinde%200.230.0-setup.exe") {
        return {{"downloadUrl", "https://" + server.authority() + "/appz/" + name},
                {"sha256", hex_lower(sha256(body))},
                {"sizeBytes", size}};
    }

    Outcome download(const CommandTable& table, const Json& args) {
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        dispatch_invoke(table, app, tasks, CommandRequest{"download_app_update", args, &app.main_window, {}},
                        [&](Outcome o) { reply.emplace(std::move(o)); });
        // Dereferenced without a check: this relies on the inline runner having finished the
        // command, and so called back, before dispatch_invoke returns.
        return std::move(*reply);
    }

    std::filesystem::path updates() const { return state.path() / "updates"; }
    // Answers a copy, so the lock on the state is held only inside this call.
    std::optional<PendingInstaller> pending() {
        auto held = app.states().get<PendingAppUpdate>().lock();
        return *held;
    }
    void set_pending(PendingInstaller installer) { *app.states().get<PendingAppUpdate>().lock() = std::move(installer); }

    std::vector<Json> progress_events() const {
        std::vector<Json> out;
        for (const auto& [name, payload] : app.events)
            if (name == "app-update-download-progress") out.push_back(payload);
        return out;
    }

    static inline TempFolder* certificate_folder_ = nullptr;
    static inline ThrowAwayCertificate* certificate_ = nullptr;
    TempFolder state{"quorvalinde-update-state"};
    TestApp app;
    LoopbackTlsServer server;
};

}  // namespace

TEST_F(AppUpdateDownload, AVerifiedInstallerIsPlacedRememberedAndAnswered) {
    const std::string body = installer_bytes(200000);
    server.answer(LoopbackTlsServer::response("200 OK", {"Content-Length: 200000"}, body));
    auto args = offer(body, body.size());
    args["sha256"] = hex_upper(sha256(body));  // a digest offered in upper case matches
    // An earlier pending installer, which the finished download must replace: the path, size and
    // digest checked below are all those of the new file.
    set_pending({"/tmp/an-earlier-installer-setup.exe", 99, std::string(64, '0')});

    auto reply = download(table_for(trusting_service()), args);

    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto target = updates() / "Quorvalinde 0.230.0-setup.exe";
    EXPECT_EQ(reply.value(), target.string());
    EXPECT_EQ(read_file(target), body);
    // Exactly one name in the folder means that no partial file is left beside the installer.
    EXPECT_EQ(folder_names(updates()), std::vector<std::string>{"Quorvalinde 0.230.0-setup.exe"});
    auto remembered = pending();
    ASSERT_TRUE(remembered);
    // The pending update keeps the canonical path, while the reply is the path as built from the
    // state folder; the two differ when that folder is reached through a link.
    EXPECT_EQ(remembered->path, std::filesystem::canonical(target));
    EXPECT_EQ(remembered->size_bytes, body.size());
    EXPECT_EQ(remembered->sha256_hex, hex_upper(sha256(body)));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /appz/Quorvalinde%200.230.0-setup.exe HTTP/1.1\r\n")) << requests[0];
    // A compressed body would match neither the offered size nor the offered digest, so the
    // request must ask for the bytes as they are.
    EXPECT_NE(requests[0].find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << requests[0];

    // At most one event per whole percent, rising, never above 99 before the last, then 100.
    const auto events = progress_events();
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["total"], 200000);
        EXPECT_GE(events[i]["percent"].get<int>(), 1);
        EXPECT_LE(events[i]["percent"].get<int>(), 99);
        // Whole-number division, capped at 99: 65536 bytes of 200000 give 32, and 100 is kept for
        // the last event.
        EXPECT_EQ(events[i]["percent"].get<std::uint64_t>(),
                  std::min<std::uint64_t>(99, events[i]["received"].get<std::uint64_t>() * 100 / 200000));
        if (i > 0) { EXPECT_GT(events[i]["percent"].get<int>(), events[i - 1]["percent"].get<int>()); }
    }
    // Compared as text, which also fixes the order of the keys the page receives.
    EXPECT_EQ(events.back().dump(), R"({"received":200000,"total":200000,"percent":100})");
}

TEST_F(AppUpdateDownload, ServerBehavioursLeaveNoFileAndNoPendingUpdate) {
    const std::size_t size = 5000;
    const std::string good = installer_bytes(size);
    const std::string cl = "Content-Length: " + std::to_string(size);
    struct Case {
        std::string name;
        std::string response;  // empty: the server does not answer
        std::string body_offered;
        std::string expected;
    };
    // Each offer states 5000 bytes and the digest of body_offered. A 5001-byte body is stopped as
    // too large when the row names no length, but refused as a changed size when the header says
    // 5001. The "not MZ" row offers the digest of the very body it serves, so the digest cannot be
    // what refuses it; "wrong digest" serves one fill and offers the digest of another.
    const std::vector<Case> cases = {
        {"one byte more than offered", LoopbackTlsServer::response("200 OK", {}, good + "q"), good,
         "Filen er større enn oppgitt. Nedlastingen stoppet."},
        {"one byte less than offered", LoopbackTlsServer::response("200 OK", {}, good.substr(1)), good,
         "Installasjonsfilen er ufullstendig eller ugyldig."},
        {"not MZ", LoopbackTlsServer::response("200 OK", {cl}, std::string(size, 'q')), std::string(size, 'q'),
         "Installasjonsfilen er ufullstendig eller ugyldig."},
        {"wrong digest", LoopbackTlsServer::response("200 OK", {cl}, good), installer_bytes(size, 'r'),
         "Kontrollsummen stemmer ikke. Filen er ikke lagret."},
        {"changed content-length", LoopbackTlsServer::response("200 OK", {"Content-Length: 5001"}, good + "q"), good,
         "Filstørrelsen på serveren er endret. Søk etter oppdateringer på nytt."},
        {"404", LoopbackTlsServer::response("404 Not Found", {"Content-Length: 3"}, "nei"), good,
         "Kunne ikke hente installasjonsfilen. Kontroller nettforbindelsen og prøv igjen."},
        {"500", LoopbackTlsServer::response("500 Internal Server Error", {}, ""), good,
         "Kunne ikke hente installasjonsfilen. Kontroller nettforbindelsen og prøv igjen."},
        {"302", LoopbackTlsServer::response("302 Found", {"Location: https://example.no/x-setup.exe", "Content-Length: 0"}, ""),
         good, "Nedlastingsserveren svarte ikke med en installasjonsfil."},
        {"204: a success without a body", LoopbackTlsServer::response("204 No Content", {}, ""), good,
         "Installasjonsfilen er ufullstendig eller ugyldig."},
        {"time-out", "", good, "Kunne ikke hente installasjonsfilen. Kontroller nettforbindelsen og prøv igjen."},
    };
    // The short limit bounds the row whose server never answers; the other rows share the same
    // table.
    const auto table = table_for(trusting_service(1500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.response.empty()) server.hang();
        else server.answer(c.response);
        // An installer of the same name from before stays as it was.
        std::filesystem::create_directories(updates());
        std::ofstream(updates() / "Quorvalinde 0.230.0-setup.exe", std::ios::binary) << "earlier";
        // Points at the file just written, whose text "earlier" is 7 bytes long. It is set again
        // for each row, as a failed download clears it.
        set_pending({updates() / "Quorvalinde 0.230.0-setup.exe", 7, std::string(64, '0')});

        EXPECT_EQ(rejection(download(table, offer(c.body_offered, size))), c.expected);
        // The single name shows that nothing partial stays behind, and the content check below
        // that the old installer was not overwritten.
        EXPECT_EQ(folder_names(updates()), std::vector<std::string>{"Quorvalinde 0.230.0-setup.exe"});
        EXPECT_EQ(read_file(updates() / "Quorvalinde 0.230.0-setup.exe"), "earlier");
        EXPECT_FALSE(pending());
    }
}

TEST_F(AppUpdateDownload, NoConnectionOrAnUntrustedCertificateFailsTheRequest) {
    const std::string body = installer_bytes(100);
    server.answer(LoopbackTlsServer::response("200 OK", {"Content-Length: 100"}, body));
    const std::string text = "Kunne ikke hente installasjonsfilen. Kontroller nettforbindelsen og prøv igjen.";

    // The server's certificate is trusted only when the test names it.
    UpdateService system_trust{server.authority()};
    // The server holds a complete, matching installer, so the certificate is the only thing that
    // can fail this download.
    EXPECT_EQ(rejection(download(table_for(system_trust), offer(body, 100))), text);

    // A port where nothing listens any longer.
    int closed_port = 0;
    {
        // Takes a port and gives it up at the end of the block, which yields a number that nothing
        // listens on afterwards.
        LoopbackTlsServer gone(*certificate_);
        closed_port = gone.port();
    }
    UpdateService nobody{"127.0.0.1:" + std::to_string(closed_port), certificate_->certificate, 5000, 5000};
    auto args = offer(body, 100);
    // The address must name the same host and port as the service. The one from offer names the
    // running server and would be refused as a wrong address before any connection was tried.
    args["downloadUrl"] = "https://127.0.0.1:" + std::to_string(closed_port) + "/appz/Quorvalinde-setup.exe";
    EXPECT_EQ(rejection(download(table_for(nobody), args)), text);
    EXPECT_TRUE(folder_names(updates()).empty());
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(AppUpdateDownload, TheOfferIsCheckedBeforeAnyRequest) {
    auto args = offer(installer_bytes(100), 100);
    // Only the query is wrong here: host, folder and file name are those of an acceptable offer.
    args["downloadUrl"] = "https://" + server.authority() + "/appz/Quorvalinde-setup.exe?x=1";
    EXPECT_EQ(rejection(download(table_for(trusting_service()), args)),
              "Oppdateringen må hentes fra HTTPS-mappen appz på " + server.authority() + ".");
    // The digest is well formed, so it is the size of 63 that is refused; offers of 100 bytes get
    // past this check in the test above.
    args = offer(installer_bytes(100), 63, "Quorvalinde-setup.exe");
    EXPECT_EQ(rejection(download(table_for(trusting_service()), args)),
              "Oppdateringen mangler gyldig kontrollsum eller filstørrelse.");
    EXPECT_TRUE(server.requests().empty());
    // Asks for existence directly, since folder_names cannot tell a missing folder from an empty
    // one.
    EXPECT_FALSE(std::filesystem::exists(updates()));
}

TEST_F(AppUpdateDownload, TheProductTableRefusesAnyOtherHost) {
    // Goes through the app's own command table instead of table_for, so the loopback address that
    // the other tests may use is refused here.
    auto reply = app.call("download_app_update", offer(installer_bytes(100), 100));
    EXPECT_EQ(rejection(reply), "Oppdateringen må hentes fra HTTPS-mappen appz på quorvalinde.no.");
}

TEST(UpdateFileWriterProgress, AMillionBytesInPiecesOf64KiBReportEachWholePercentOnce) {
    TempFolder folder("quorvalinde-update-progress");
    const std::string body = installer_bytes(1000000);
    std::vector<unsigned> percents;
    auto writer = UpdateFileWriter::open(folder.path() / "Quorvalinde-setup.exe", body.size(), hex_lower(sha256(body)),
                                         [&](const UpdateDownloadProgress& p) {
                                             EXPECT_EQ(p.total, 1000000u);
                                             EXPECT_EQ(p.percent, std::min<std::uint64_t>(99, p.received * 100 / 1000000));
                                             percents.push_back(p.percent);
                                         });
    ASSERT_TRUE(writer) << writer.error();
    for (std::size_t at = 0; at < body.size(); at += update_piece_bytes) {
        // The last piece is shorter, as substr stops at the end: 15 pieces of 65536 make 983040
        // bytes, which leaves 16960.
        ASSERT_TRUE((*writer)->write(std::string_view(body).substr(at, update_piece_bytes)));
    }
    ASSERT_TRUE((*writer)->finish());
    // One value for each of the 16 pieces: 65536 bytes give 6, 131072 give 13, and 983040 give 98.
    // The last piece completes the body but is capped at 99, and finish adds no 100 through this
    // callback.
    EXPECT_EQ(percents, (std::vector<unsigned>{6, 13, 19, 26, 32, 39, 45, 52, 58, 65, 72, 78, 85, 91, 98, 99}));
    EXPECT_EQ(read_file(folder.path() / "Quorvalinde-setup.exe"), body);
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"Quorvalinde-setup.exe"});
}

TEST(UpdateFileWriterProgress, TheTargetMustBeAnExeThatIsNotTheRunningProgram) {
    TempFolder folder("quorvalinde-update-target");
    EXPECT_EQ(UpdateFileWriter::open(folder.path() / "Quorvalinde-setup.msi", 100, "", {}).error(),
              "Lagre oppdateringen som en .exe-fil.");
    const auto own = std::filesystem::read_symlink("/proc/self/exe");
    // The upper-case ending passes the .exe check, and the link's own name differs from the
    // program's, so the refusal shows that the target is followed to the file it leads to.
    const auto alias = folder.path() / "self.EXE";
    std::filesystem::create_symlink(own, alias);
    EXPECT_EQ(UpdateFileWriter::open(alias, 100, "", {}).error(), "Velg en annen fil enn programmet som kjører.");
    // A bare file name has no folder part, and the current directory is not used in its place.
    EXPECT_EQ(UpdateFileWriter::open("Quorvalinde-setup.exe", 100, "", {}).error(), "Velg en lagringsmappe.");
}
