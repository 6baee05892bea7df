// get_device_identity and sign_pc_sync_request through the real command table over a fresh
// data folder: the identity's shape and its stability, a known key's exact identity and
// fingerprint, the device name, key files that cannot be read (reported, kept byte for byte,
// never replaced), the nonce and payload refusals, and signatures checked by the openssl tool
// with the public key of the identity.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "account_identity/device_key.hpp"
#include "common/digest.hpp"
#include "platform/data_protection.hpp"
#include "support/child_process.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The known key: d = SHA-256("quorvalinde-test-key") mod n, as a private blob.
constexpr const char* known_private_blob =
    "RUNTMiAAAAA8sjLILGlgfGLooEtgcm7lTzk0OhdP2ahS61DJkK38oiRYHdW9zbqYW57GoKdQh8BUaQuld6S1OxirRnsk/YfOaA1BrzNrYDztl9ts"
    "fsuw5RMSDN9Au7t1vNsMYWj/fhg=";

// A file that cannot be opened gives the same empty string as an empty file, so equal bytes before
// and after do not prove that the file is still there; the test of unusable key files therefore
// compares the entry's type as well.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
// Replaces the whole content. The stream closes on return, so the bytes are in the file before
// another program or the app opens it. No folder is created: a test that plants a key file makes
// the data folder first.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// HOME and the XDG folders under a fresh folder, as the program sees them.
class IdentityHome {
public:
    // The members are already built when this body runs, so TestApp's constructor does not see
    // these values; only what is looked up during a later call does.
    IdentityHome() {
        environment.set("HOME", home.path().string());
        environment.set("XDG_DATA_HOME", (home.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
        environment.set("COMPUTERNAME", std::nullopt);
    }
    // Only names the path and creates nothing.
    fs::path data_folder() const { return home.path() / "data/no.quorvalinde.test"; }
    fs::path key_file() const { return data_folder() / std::string(device_key_file_name); }

    // Members are destroyed in reverse order: the app goes first, then the environment, and last
    // the folder that both refer to. Keep this order when adding members.
    TempFolder home;
    ScopedEnvironment environment;
    TestApp app;
};

// Turns a public blob into the DER form that openssl pkey reads: the fixed 27-byte prefix replaces
// the blob's 8-byte header, and the 64 bytes of the point follow unchanged, 91 bytes in all.
std::string public_der(const std::string& public_blob) {
    static const std::string prefix = [] {
        const std::string hex = "3059301306072a8648ce3d020106082a8648ce3d03010703420004";
        std::string bytes;
        for (std::size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }();
    return prefix + public_blob.substr(8);
}

// A DER integer is signed and as short as possible, so leading zero bytes go, though the last byte
// stays even when it is zero. A zero byte is put back when the top bit is set, or the number would
// read as negative. For example, 32 bytes starting 00 8F shrink to 31 and grow to 32 again, giving
// the length byte 0x20.
std::string der_integer(std::string_view fixed) {
    std::size_t start = 0;
    while (start + 1 < fixed.size() && fixed[start] == 0) ++start;
    std::string value(fixed.substr(start));
    if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(value.begin(), '\0');
    return std::string("\x02", 1) + static_cast<char>(value.size()) + value;
}

// r‖s as the DER signature the openssl tool reads.
std::string der_signature(const std::string& fixed) {
    // Each half is at most 33 bytes after der_integer, plus tag and length, so the body is at most
    // 70 bytes. That is below 128, which is why a single length byte is enough.
    const std::string body = der_integer(std::string_view(fixed).substr(0, 32)) + der_integer(std::string_view(fixed).substr(32));
    return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

// Checks the signature of the message with the openssl tool, given the identity's publicKey.
bool openssl_verifies(const fs::path& folder, const std::string& public_key_base64, const std::string& message,
                      const std::string& signature_base64) {
    // The four files are overwritten on every call, so one folder serves many checks in turn, but
    // not two at once.
    write_bytes(folder / "public.der", public_der(base64_decode(public_key_base64).value()));
    const auto converted = run_program({"openssl", "pkey", "-pubin", "-inform", "DER", "-in", (folder / "public.der").string(),
                                        "-outform", "PEM", "-out", (folder / "public.pem").string()});
    // A failed conversion is reported here on its own. Otherwise the false answer could pass for a
    // rejected signature in the tests that expect one.
    EXPECT_EQ(converted.exit_code, 0) << converted.out;
    // The message goes in whole, not as a digest, because openssl dgst hashes it itself.
    write_bytes(folder / "message.bin", message);
    write_bytes(folder / "signature.der", der_signature(base64_decode(signature_base64).value()));
    const auto verified = run_program({"openssl", "dgst", "-sha256", "-verify", (folder / "public.pem").string(),
                                       "-signature", (folder / "signature.der").string(), (folder / "message.bin").string()});
    return verified.exit_code == 0 && verified.out.find("Verified OK") != std::string::npos;
}

// The "ok: " prefix makes a call that unexpectedly succeeds show its reply in the failed
// comparison with an error text.
std::string text_of(const Outcome& outcome) { return outcome.ok() ? "ok: " + outcome.value().dump() : outcome.error(); }

TEST(DeviceIdentity, IsMadeOnceAndAnsweredTheSameWithItsShape) {
    IdentityHome home;
    auto first = home.app.call("get_device_identity");
    ASSERT_TRUE(first.ok()) << first.error();
    // Read between the two calls, so that a second call that makes a new key or rewrites the file
    // is noticed.
    const std::string stored = file_bytes(home.key_file());
    auto second = home.app.call("get_device_identity");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(file_bytes(home.key_file()), stored);

    const Json& identity = *first;
    // Collected in the order the reply gives them, so the comparison covers the order of the keys
    // as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : identity.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "deviceBinding", "publicKey", "deviceName", "protection"}));
    const std::string id = identity["deviceId"], binding = identity["deviceBinding"], key = identity["publicKey"];
    EXPECT_TRUE(std::regex_match(id, std::regex("^QV-[0-9A-F]{8}(-[0-9A-F]{8}){3}$"))) << id;
    // 72 bytes are 24 groups of three, which base64 writes as 96 characters without padding.
    EXPECT_EQ(key.size(), 96u);
    const std::string public_blob = base64_decode(key).value();
    EXPECT_EQ(public_blob.size(), 72u);
    // The explicit length 8 is needed because the header contains zero bytes; without it the
    // string would end at the first one.
    EXPECT_EQ(public_blob.substr(0, 8), std::string("ECS1\x20\0\0\0", 8));  // P-256 public magic, key length 32
    // Ten base64 characters cover 60 bits, which lie inside the 64-bit header, so this start is
    // the same for every key. An eleventh character would already include bits of the point.
    EXPECT_EQ(key.rfind("RUNTMSAAAA", 0), 0u);
    // The binding and the id come from one digest of the blob's bytes, not of its base64 text: the
    // binding is all 32 bytes in base64, the id the first 16 in hex.
    const std::string digest = sha256(public_blob);
    EXPECT_EQ(binding, base64_encode(digest));
    EXPECT_EQ(binding.size(), 44u);
    std::string grouped = hex_upper(digest.substr(0, 16));
    // Inserting from the back keeps the smaller offsets valid: a dash at 24 does not move
    // positions 16 and 8. The 32 digits become four groups of eight.
    for (std::size_t at : {24u, 16u, 8u}) grouped.insert(at, "-");
    EXPECT_EQ(id, "QV-" + grouped);
    EXPECT_EQ(identity["deviceName"], "Quorvalinde-PC");
    EXPECT_EQ(identity["protection"], "Windows DPAPI + ECDSA P-256");

    // The key file is the protected blob alone, for the user alone, with nothing left beside it.
    struct stat info {};
    ASSERT_EQ(stat(home.key_file().c_str(), &info), 0);
    // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type
    // that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // 104 bytes are the 72 of header and public point followed by the 32-byte private scalar.
    EXPECT_EQ(dpapi_unprotect(stored).value().size(), 104u);
    for (const auto& entry : fs::directory_iterator(home.data_folder()))
        EXPECT_TRUE(entry.path().filename() == "quorvalinde.db" || entry.path() == home.key_file()) << entry.path();
}

TEST(DeviceIdentity, AKnownKeyGivesItsKnownIdentityAndFingerprint) {
    IdentityHome home;
    const std::string blob = base64_decode(known_private_blob).value();
    // The fixture's scalar is the one it says it is.
    BIGNUM* d = BN_new();
    // BN_hex2bn allocates the number itself when the pointer it is given is null.
    BIGNUM* n = nullptr;
    BIGNUM* reduced = BN_new();
    BN_CTX* context = BN_CTX_new();
    const std::string seed = sha256("quorvalinde-test-key");
    BN_bin2bn(reinterpret_cast<const unsigned char*>(seed.data()), 32, d);
    BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    BN_mod(reduced, d, n, context);
    std::string scalar(32, '\0');
    // Pads with leading zeros to 32 bytes. BN_bn2bin would leave them out, and a small scalar
    // would then not match the fixed-width field of the blob.
    BN_bn2binpad(reduced, reinterpret_cast<unsigned char*>(scalar.data()), 32);
    BN_free(d);
    BN_free(n);
    BN_free(reduced);
    BN_CTX_free(context);
    // Comes after the frees because a failed ASSERT returns from the test at once.
    ASSERT_EQ(blob.substr(72), scalar);

    fs::create_directories(home.data_folder());
    // Planted before the first call, so the app has to read this key instead of making one. The
    // expected values below are literals, which also catches a change made alike in the app and in
    // the shared digest helpers.
    write_bytes(home.key_file(), dpapi_protect(blob).value());
    auto identity = home.app.call("get_device_identity");
    ASSERT_TRUE(identity.ok()) << identity.error();
    // The private blob's text begins the same way apart from the sixth character, since both blobs
    // hold the same point after a different magic.
    EXPECT_EQ((*identity)["publicKey"],
              "RUNTMSAAAAA8sjLILGlgfGLooEtgcm7lTzk0OhdP2ahS61DJkK38oiRYHdW9zbqYW57GoKdQh8BUaQuld6S1OxirRnsk/YfO");
    EXPECT_EQ((*identity)["deviceId"], "QV-4ED771E7-2D6C19A0-E25F4463-1E474B22");
    EXPECT_EQ((*identity)["deviceBinding"], "Ttdx5y1sGaDiX0RjHkdLIpqYjzMBkGwF4CXGd+L3JkI=");

    auto signed_request =
        home.app.call("sign_pc_sync_request", {{"timestamp", 1}, {"nonce", std::string(32, 'a')}, {"payload", "{}"}});
    ASSERT_TRUE(signed_request.ok()) << signed_request.error();
    EXPECT_EQ((*signed_request)["fingerprint"], "6641984c1569ac5c59b500c5303e37b578134ca8f23c58ca07290d662f466687");
}

TEST(DeviceIdentity, TheDeviceNameIsComputerNameAsItStands) {
    // The optional keeps an unset variable apart from an empty one: unset falls back to the
    // default name, while empty stays empty. The byte 0xff cannot occur in UTF-8, and such a name
    // falls back as a whole instead of being repaired.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Quorvalinde-PC"},
        {"", ""},
        {"HALL-PC", "HALL-PC"},
        {"Skytterhuset Ø", "Skytterhuset Ø"},
        {"bad \xff name", "Quorvalinde-PC"},
    };
    // One app serves all the cases, so a name remembered from an earlier call would fail the next
    // case.
    IdentityHome home;
    for (const auto& [variable, expected] : cases) {
        SCOPED_TRACE(variable.value_or("(unset)"));
        home.environment.set("COMPUTERNAME", variable);
        auto identity = home.app.call("get_device_identity");
        ASSERT_TRUE(identity.ok()) << identity.error();
        EXPECT_EQ((*identity)["deviceName"], expected);
    }
}

// A key file that is there but cannot be read or opened is reported on every call and left
// exactly as it is; no new key is made in its place.
TEST(DeviceIdentity, AKeyFileThatCannotBeUsedIsReportedAndKept) {
    struct Case {
        const char* what;
        std::function<void(IdentityHome&)> make;
        std::string expected_start;  // the text begins so
    };
    // The cases that share this prefix fail while the protection is being removed. The blob of 104
    // letters k passes that step and is refused as a key, hence its different text.
    const std::string unprotect(unprotect_failure_prefix);
    const std::vector<Case> cases = {
        {"garbage", [](IdentityHome& h) { write_bytes(h.key_file(), "not a protected key"); }, unprotect},
        {"torn while it was written",
         [](IdentityHome& h) {
             const std::string whole = dpapi_protect(std::string(104, 'k')).value();
             write_bytes(h.key_file(), whole.substr(0, whole.size() / 2));
         },
         unprotect},
        {"empty", [](IdentityHome& h) { write_bytes(h.key_file(), ""); }, unprotect},
        {"protected for another user",
         [](IdentityHome& h) {
             // The machine id and user id are the current ones, so the separate key folder is what
             // makes this blob foreign. It holds a valid key, so the refusal cannot come from the
             // content.
             const DataProtector other(h.home.path() / "other-user-keys", {machine_id().value(), geteuid()});
             write_bytes(h.key_file(), other.protect(base64_decode(known_private_blob).value()).value());
         },
         unprotect},
        {"a protected blob that is no key",
         [](IdentityHome& h) { write_bytes(h.key_file(), dpapi_protect(std::string(104, 'k')).value()); }, "Ugyldige data. (0x"},
        {"a folder in its place", [](IdentityHome& h) { fs::create_directory(h.key_file()); }, "Is a directory"},
        {"a link in its place",
         [](IdentityHome& h) {
             // The target is a key file that would work in its proper place, so the refusal is due
             // to the link alone.
             write_bytes(h.home.path() / "elsewhere", dpapi_protect(base64_decode(known_private_blob).value()).value());
             fs::create_symlink(h.home.path() / "elsewhere", h.key_file());
         },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IdentityHome home;
        fs::create_directories(home.data_folder());
        c.make(home);
        // symlink_status looks at the entry itself; status would follow the link and report a
        // regular file.
        const auto kind = fs::symlink_status(home.key_file()).type();
        const bool is_file = kind == fs::file_type::regular;
        const std::string before = is_file ? file_bytes(home.key_file()) : "";
        auto first = home.app.call("get_device_identity");
        ASSERT_FALSE(first.ok()) << first.value().dump();
        EXPECT_EQ(first.error().rfind(c.expected_start, 0), 0u) << first.error();
        // The nonce and payload are valid here, so the request gets as far as the key and must
        // fail with the same text as the identity call.
        auto signing = home.app.call("sign_pc_sync_request", {{"timestamp", 1}, {"nonce", std::string(32, 'a')}, {"payload", ""}});
        EXPECT_EQ(text_of(signing), first.error());
        EXPECT_EQ(text_of(home.app.call("get_device_identity")), first.error());
        if (is_file) {
            EXPECT_EQ(file_bytes(home.key_file()), before);
        }
        EXPECT_EQ(fs::symlink_status(home.key_file()).type(), kind);
        std::size_t entries = 0;
        // Adds one for each entry other than the database.
        for (const auto& entry : fs::directory_iterator(home.data_folder())) entries += entry.path().filename() != "quorvalinde.db";
        EXPECT_EQ(entries, 1u);  // the key file alone, no temporary file beside it
    }
}

TEST(PcSyncSigning, RefusesABadNonceOrAnOversizedPayloadBeforeTheKeyIsTouched) {
    const std::string refused = "Ugyldig forespørsel om PC-synkronisering.";
    const std::string hex32 = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        std::string nonce;
        std::size_t payload_size;
        bool accepted;
    };
    // Sizes lie on both sides of each limit. Sixteen "ø" take 32 bytes in UTF-8, so a check of the
    // byte length alone would let them through; only a check of the digits refuses them.
    const std::vector<Case> cases = {
        {"31 hex digits", hex32.substr(1), 2, false},
        {"33 hex digits", hex32 + "0", 2, false},
        {"a g in it", "0123456789abcdeg0123456789abcdef", 2, false},
        {"16 two-byte letters", [] { std::string s; for (int i = 0; i < 16; ++i) s += "ø"; return s; }(), 2, false},
        {"empty nonce", "", 2, false},
        {"payload one byte too long", hex32, 2'000'001, false},
        {"payload at the limit", hex32, 2'000'000, true},
        {"upper-case nonce", "0123456789ABCDEF0123456789ABCDEF", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so a key file found afterwards was made by this very call.
        IdentityHome home;
        auto reply = home.app.call("sign_pc_sync_request",
                                   {{"timestamp", 5}, {"nonce", c.nonce}, {"payload", std::string(c.payload_size, 'p')}});
        if (c.accepted) {
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_TRUE(fs::exists(home.key_file()));
            // 64 signature bytes need 22 base64 groups, 88 characters with padding.
            EXPECT_EQ((*reply)["signature"].get<std::string>().size(), 88u);
            continue;
        }
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), refused);
        EXPECT_FALSE(fs::exists(home.key_file()));
    }
}

TEST(PcSyncSigning, TheBridgeRefusesATimestampThatIsNoUnsignedInteger) {
    IdentityHome home;
    // The other arguments are valid, so the timestamp alone causes the refusal. One home is enough
    // because none of these calls may create the key, which is checked once after the loop.
    for (const Json& timestamp : {Json(-1), Json(1.5), Json("1")}) {
        SCOPED_TRACE(timestamp.dump());
        auto reply = home.app.call("sign_pc_sync_request",
                                   {{"timestamp", timestamp}, {"nonce", std::string(32, 'a')}, {"payload", ""}});
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().rfind("invalid args `timestamp` for command `sign_pc_sync_request`: ", 0), 0u) << reply.error();
    }
    EXPECT_FALSE(fs::exists(home.key_file()));
}

// The openssl tool checks each signature over the exact message with the identity's public
// key; the same signature over a changed payload or nonce does not verify.
TEST(PcSyncSigning, SignaturesVerifyWithTheIdentitysPublicKey) {
    IdentityHome home;
    struct Case {
        std::uint64_t timestamp;
        std::string nonce;
        std::string payload;
        std::string digest;  // of the message, when known
    };
    // The last timestamp is the largest 64-bit unsigned value, which a signed integer or a double
    // on the way would change. The payload with newlines shows that it is signed as it stands.
    const std::vector<Case> cases = {
        {0, "0123456789abcdef0123456789abcdef", "", "a73f21e2da68548cf7d91148e4ef83ebc4b9166852dc2d9452df24d9df49e741"},
        {1700000000, "0123456789abcdef0123456789ABCDEF", R"({"action":"status"})",
         "dae5c3fd22e4e24a0bc51bbea4bb042f381c64e4d91b6d450ba1e079f4c638c1"},
        {18446744073709551615u, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "line one\nline two\n", ""},
    };
    // This call makes the key, and the signatures below must all come from it.
    const std::string public_key = home.app.call("get_device_identity").value()["publicKey"];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timestamp);
        // The signed text is built independently of the app: a fixed line, the decimal timestamp,
        // the nonce in the case it was sent, then the payload with no newline added. With
        // timestamp 0 and an empty payload it ends right after the nonce's newline.
        std::string message = "Quorvalinde-PC-sync-v1\n" + std::to_string(c.timestamp) + "\n" + c.nonce + "\n" + c.payload;
        if (!c.digest.empty()) {
            EXPECT_EQ(hex_lower(sha256(message)), c.digest);
        }
        auto first = home.app.call("sign_pc_sync_request", {{"timestamp", c.timestamp}, {"nonce", c.nonce}, {"payload", c.payload}});
        auto second = home.app.call("sign_pc_sync_request", {{"timestamp", c.timestamp}, {"nonce", c.nonce}, {"payload", c.payload}});
        ASSERT_TRUE(first.ok() && second.ok()) << text_of(first);
        std::vector<std::string> keys;
        for (const auto& [key, value] : first->items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"fingerprint", "signature"}));
        // The fingerprint hashes the base64 text of the public key, unlike deviceBinding, which
        // hashes the decoded bytes.
        EXPECT_EQ((*first)["fingerprint"], hex_lower(sha256(public_key)));
        EXPECT_EQ((*first)["fingerprint"], (*second)["fingerprint"]);
        // Signing the same request twice must give different signatures, so they cannot be
        // compared with stored values and are verified instead.
        EXPECT_NE((*first)["signature"], (*second)["signature"]);
        for (const auto* reply : {&*first, &*second}) {
            const std::string signature = (*reply)["signature"];
            EXPECT_EQ(signature.size(), 88u);
            EXPECT_EQ(base64_decode(signature).value().size(), 64u);
            EXPECT_TRUE(openssl_verifies(home.home.path(), public_key, message, signature));
        }
        const std::string signature = (*first)["signature"];
        std::string lowered = c.nonce;
        for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(openssl_verifies(home.home.path(), public_key, message + "x", signature));
        // A nonce without capitals is unchanged by lowering, as in the first case; the message
        // would then be the signed one and would verify.
        if (lowered != c.nonce) {
            EXPECT_FALSE(openssl_verifies(home.home.path(), public_key,
                                          "Quorvalinde-PC-sync-v1\n" + std::to_string(c.timestamp) + "\n" + lowered + "\n" + c.payload,
                                          signature));
        }
    }
}

}  // namespace
}  // namespace qv::testing
