/*
 * Decides whether an offered update may be downloaded at all, by working on its text alone:
 * nothing here opens a connection or a file. The address is parsed by libcurl for its parts and
 * also inspected as written, because a parser can hide details such as an empty query. The checks
 * run in a fixed order and the first broken rule decides the error text. Only when all have passed
 * is an UpdateOffer built, with the address and digest unchanged and the file name decoded.
 */
#include "app_updates/update_offer.hpp"

#include <curl/curl.h>

#include <memory>

namespace qv {
namespace {

struct UrlHandle {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// Owns a string that libcurl allocated, which must be released with curl_free and not with delete.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// A part of the parsed address; nothing when it is absent.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    CurlText value;
    if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || !value.text) return std::nullopt;
    return std::string(value.text);
}

// Handles A to Z only and ignores the locale, so host names compare the same on every system.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The authority exactly as written: what follows "://" up to the path or the query.
std::optional<std::string_view> written_authority(std::string_view address) {
    const auto start = address.find("://");
    if (start == std::string_view::npos) return std::nullopt;
    // With neither a path nor a query, find_first_of gives npos and the whole rest is the
    // authority. A "#" need not end it, because the caller has already refused addresses that
    // contain one.
    std::string_view rest = address.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?"));
}

bool allowed_authority(std::string_view authority, std::string_view host) {
    if (ascii_case_equal(authority, host)) return true;
    // The 4 is the length of ":443". Comparing the whole authority also refuses user names before
    // the host, other ports and longer host names that merely begin with the right one.
    return authority.size() == host.size() + 4 && authority.ends_with(":443") &&
           ascii_case_equal(authority.substr(0, host.size()), host);
}

std::string replace_encoded_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only "%20" is decoded. Any other escape keeps its "%", which the file-name rule then
        // refuses, so "%2F" can never turn into a folder separator.
        if (text.substr(i, 3) == "%20") {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string offer_wrong_place_text(std::string_view host) {
    return "Oppdateringen må hentes fra HTTPS-mappen appz på " + std::string(host) + ".";
}

// An allow-list: slashes, "%" and non-ASCII bytes all fail, so an accepted name stays a single
// path component. The shortest name that passes is "Quorvalinde-setup.exe", 21 characters.
bool is_update_file_name(std::string_view name) {
    if (name.size() < 11 || name.size() > 180) return false;
    if (!name.starts_with("Quorvalinde") || !name.ends_with("-setup.exe")) return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != ' ' && c != '.' && c != '_' && c != '-' && c != '(' && c != ')') return false;
    }
    return true;
}

Result<UpdateOffer> validate_update_offer(std::string_view download_url, std::string_view sha256,
                                          std::uint64_t size_bytes, std::string_view host) {
    // libcurl reads up to the first null byte, so an address containing one is refused below;
    // otherwise curl would judge a shorter text than the other checks see.
    const std::string address(download_url);
    std::unique_ptr<CURLU, UrlHandle> url(curl_url());
    if (!url) return error(ErrorKind::invalid, std::string(offer_bad_address_text));
    // Any scheme parses here, so that an address of another scheme is refused by the place rule.
    if (address.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return error(ErrorKind::invalid, std::string(offer_bad_address_text));

    const Error wrong_place = error(ErrorKind::invalid, offer_wrong_place_text(host));
    // The fragment is looked for in the text as written: a parser may drop an empty one.
    if (address.find('#') != std::string::npos) return wrong_place;
    if (url_part(url.get(), CURLUPART_SCHEME) != "https") return wrong_place;
    const auto authority = written_authority(address);
    if (!authority || !allowed_authority(*authority, host)) return wrong_place;
    if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) return wrong_place;
    // The text is searched too, so that a bare "?" with nothing after it is also refused.
    if (address.find('?') != std::string::npos || url_part(url.get(), CURLUPART_QUERY)) return wrong_place;
    const auto path = url_part(url.get(), CURLUPART_PATH);
    if (!path || !path->starts_with("/appz/")) return wrong_place;

    // The 6 skips "/appz/", which the check above has proved present.
    // "/appz/Quorvalinde%202-setup.exe" becomes "Quorvalinde 2-setup.exe", while a subfolder
    // leaves a "/" in the name and fails.
    std::string file_name = replace_encoded_spaces(std::string_view(*path).substr(6));
    if (!is_update_file_name(file_name)) return error(ErrorKind::invalid, std::string(offer_bad_file_name_text));

    // SHA-256 is 32 bytes, hence 64 hex digits. Both size limits are themselves allowed.
    bool digest_ok = sha256.size() == 64;
    for (const char c : sha256) digest_ok = digest_ok && is_hex_digit(c);
    if (!digest_ok || size_bytes < update_size_min || size_bytes > update_size_max)
        return error(ErrorKind::invalid, std::string(offer_bad_digest_or_size_text));

    return UpdateOffer{address, std::move(file_name), std::string(sha256), size_bytes};
}

}  // namespace qv
