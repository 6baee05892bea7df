// The strict check of an offered update before any file or network work: the address must
// name an installer in the folder /appz/ of the web service over HTTPS, its file name must
// be one of the program's installer names, and the digest and size must be usable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

inline constexpr std::uint64_t update_size_min = 64;
inline constexpr std::uint64_t update_size_max = 536870912;  // 512 MiB

inline constexpr std::string_view offer_bad_address_text = "Ugyldig nedlastingsadresse.";
inline constexpr std::string_view offer_bad_file_name_text = "Ugyldig filnavn for oppdatering.";
inline constexpr std::string_view offer_bad_digest_or_size_text =
    "Oppdateringen mangler gyldig kontrollsum eller filstørrelse.";
// "Oppdateringen må hentes fra HTTPS-mappen appz på {host}."
std::string offer_wrong_place_text(std::string_view host);

struct UpdateOffer {
    std::string download_url;  // as offered
    std::string file_name;     // the path after /appz/ with each "%20" read as a space
    std::string sha256;        // as offered (either case)
    std::uint64_t size_bytes = 0;
};

// Checks the rules in their order and answers the text of the first one broken. `host` is
// the web service's host name; the address's authority must be exactly it or it with ":443".
Result<UpdateOffer> validate_update_offer(std::string_view download_url, std::string_view sha256,
                                          std::uint64_t size_bytes, std::string_view host);

// The file-name rule alone, on the name after "%20" has been read as a space.
bool is_update_file_name(std::string_view name);

}  // namespace qv
