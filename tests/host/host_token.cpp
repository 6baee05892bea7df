/*
 * Reads 32 bytes from the kernel's random device, spells them as hex, and checks a given token by
 * folding the differences of all its bytes into one value instead of returning at the first.
 */
#include "host_token.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace qv::test_host {

Result<std::string> make_host_token() {
    std::array<unsigned char, 32> bytes{};
    std::ifstream source("/dev/urandom", std::ios::binary);
    if (!source.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        return error(std::string("kan ikke lese /dev/urandom: ") + std::strerror(errno));
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f becomes "3f".
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0f]);
    }
    return token;
}

bool same_token(std::string_view expected, std::string_view given) {
    // An empty expected token matches nothing, not even another empty one.
    if (expected.empty() || expected.size() != given.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}

}  // namespace qv::test_host
