// The offer check of download_app_update: every rule in its order, as the command answers it
// before any file or network work.
#include <gtest/gtest.h>

#include "app_updates/update_offer.hpp"

using namespace qv;

namespace {

const std::string host = "quorvalinde.no";
const std::string digest(64, 'a');
// The answer for an address that can be parsed but has the wrong scheme, user part, host, port,
// folder, query or fragment. The tests compare these texts in full, so a new wording in the check
// must be repeated here.
const std::string place_text = "Oppdateringen må hentes fra HTTPS-mappen appz på quorvalinde.no.";
const std::string name_text = "Ugyldig filnavn for oppdatering.";
const std::string sum_text = "Oppdateringen mangler gyldig kontrollsum eller filstørrelse.";
// For text that is no absolute address at all, such as an empty string or a path without scheme
// and host.
const std::string address_text = "Ugyldig nedlastingsadresse.";

// Folds both results into one string that a table row can state. The "ok:" prefix keeps a file
// name from being mistaken for an error text, and the defaults are a valid digest and size, so a
// test that passes only an address is testing only the address.
std::string outcome(const std::string& url, const std::string& sha = digest, std::uint64_t size = 1000) {
    auto checked = validate_update_offer(url, sha, size, host);
    return checked ? "ok:" + checked->file_name : checked.error();
}

}  // namespace

TEST(UpdateOffer, AddressRules) {
    const std::string good = "https://quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe";
    struct Case {
        std::string url;
        std::string expected;
    };
    // Writing out port 443 or using capitals in the host changes nothing, but an empty port after
    // the colon is refused. A bare "?" or "#" is refused too, so the check must notice the sign
    // itself and not just text after it. The folder name, unlike the host, must match in case.
    const std::vector<Case> cases = {
        {good, "ok:Quorvalinde-0.230.0-setup.exe"},
        {"https://quorvalinde.no:443/appz/Quorvalinde-0.230.0-setup.exe", "ok:Quorvalinde-0.230.0-setup.exe"},
        {"https://QUORVALINDE.no/appz/Quorvalinde-0.230.0-setup.exe", "ok:Quorvalinde-0.230.0-setup.exe"},
        {"not a url", address_text},
        {"", address_text},
        {"/appz/Quorvalinde-0.230.0-setup.exe", address_text},
        {good + "?a=1", place_text},
        {good + "?", place_text},
        {good + "#x", place_text},
        {good + "#", place_text},
        {"http://quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"ftp://quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://example.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no.example.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no:8443/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no:/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://user@quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://user:pw@quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no/other/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no/appz", place_text},
        {"https://quorvalinde.no/APPZ/Quorvalinde-0.230.0-setup.exe", place_text},
        {"https://quorvalinde.no/appz/../other/Quorvalinde-0.230.0-setup.exe", place_text},
        // The fragment rule comes before the file name and the digest.
        {"https://quorvalinde.no/appz/bad#x", place_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(outcome(c.url), c.expected);
    }
}

// The names are tested inside a full address, so percent escapes are part of what is checked: %20
// is accepted and comes back as a space, while %28 and %29 are refused although plain parentheses
// pass.
TEST(UpdateOffer, FileNameRules) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // The fixed parts take 11 + 10 = 21 bytes, so 159 times 'x' fills the name to exactly the
    // longest length allowed. The 181-byte row puts one more 'x' after the first 11 bytes, which
    // leaves the beginning and the ending valid, so only the length can refuse it.
    const std::string long_name = "Quorvalinde" + std::string(180 - 21, 'x') + "-setup.exe";  // 180 bytes
    const std::vector<Case> cases = {
        {"Quorvalinde%200.230.0-setup.exe", "ok:Quorvalinde 0.230.0-setup.exe"},
        {"Quorvalinde_(x64)%201.2-setup.exe", "ok:Quorvalinde_(x64) 1.2-setup.exe"},
        {"Quorvalinde-setup.exe", "ok:Quorvalinde-setup.exe"},
        {long_name, "ok:" + long_name},
        {long_name.substr(0, 11) + "x" + long_name.substr(11), name_text},  // 181 bytes
        {"quorvalinde-0.230.0-setup.exe", name_text},
        {"QUORVALINDE-0.230.0-setup.exe", name_text},
        {"Quorvalinde%28x%29-setup.exe", name_text},
        {"Quorvalinde%2Fx-setup.exe", name_text},
        {"Quorvalinde/x-setup.exe", name_text},
        {"Quorvalinde..1-setup.exe", name_text},
        {"Quorvalinde-0.230.0-setup.EXE", name_text},
        {"Quorvalinde-0.230.0.exe", name_text},
        {"Quorvalinde-0.230.0-setup.exe.txt", name_text},
        {"Quorvalinde+1-setup.exe", name_text},
        {"Quorvalinde~1-setup.exe", name_text},
        {"Quorvalinde\xc3\xa6-setup.exe", name_text},
        {"", name_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The empty row gives the address of the folder itself, ending in a slash. That passes the
        // folder rule and fails on the name, whereas "/appz" without the slash already fails on
        // the place.
        EXPECT_EQ(outcome("https://quorvalinde.no/appz/" + c.path), c.expected);
    }
    // Asks the name rule directly, without an address around the name.
    EXPECT_TRUE(is_update_file_name("Quorvalinde-setup.exe"));
    EXPECT_FALSE(is_update_file_name("Quorvalind-setup.exe"));  // 10 bytes is too short a name
}

TEST(UpdateOffer, DigestAndSizeRules) {
    // This address passes the address and name rules, so the rows below can fail only on digest or
    // size.
    const std::string url = "https://quorvalinde.no/appz/Quorvalinde-0.230.0-setup.exe";
    const std::string ok = "ok:Quorvalinde-0.230.0-setup.exe";
    struct Case {
        std::string sha;
        std::uint64_t size;
        std::string expected;
    };
    // Both size limits are inclusive: 64 and 536870912 bytes (512 MiB) pass, while 63 and
    // 536870913 do not. The digest must be 64 hexadecimal digits, and upper and lower case may be
    // mixed; the row ending in "g" has the right length but a wrong digit.
    const std::vector<Case> cases = {
        {digest, 64, ok},
        {digest, 536870912, ok},
        {std::string(32, 'A') + std::string(32, 'f'), 1000, ok},
        {digest, 63, sum_text},
        {digest, 536870913, sum_text},
        {digest, 0, sum_text},
        {std::string(63, 'a'), 1000, sum_text},
        {std::string(65, 'a'), 1000, sum_text},
        {std::string(63, 'a') + "g", 1000, sum_text},
        {"", 1000, sum_text},
    };
    for (const auto& c : cases) {
        // The size is part of the trace because several rows share the same digest.
        SCOPED_TRACE(c.sha + " " + std::to_string(c.size));
        EXPECT_EQ(outcome(url, c.sha, c.size), c.expected);
    }
    // A bad file name is reported before a bad digest.
    EXPECT_EQ(outcome("https://quorvalinde.no/appz/x.exe", "", 1), name_text);
}
