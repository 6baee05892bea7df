// Little-endian fields in byte strings, as the compound file and the BIFF8 records store them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv::xls {

// The caller must make sure that at + 1 lies inside the string. The casts stop a signed char from
// being sign-extended: the bytes FE FF give 0xFFFE.
inline std::uint16_t get_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
inline std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    // The upper half is widened before the shift, as shifting it as a signed int could overflow.
    return static_cast<std::uint32_t>(get_u16(bytes, at)) | (static_cast<std::uint32_t>(get_u16(bytes, at + 2)) << 16);
}
inline double get_f64(std::string_view bytes, std::size_t at) {
    const std::uint64_t bits = get_u32(bytes, at) | (static_cast<std::uint64_t>(get_u32(bytes, at + 4)) << 32);
    double value;
    // Copying the bits avoids an aliasing violation; it relies on a 64-bit double in the file's
    // IEEE 754 format.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void put_u8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }
// Bits above the sixteenth are dropped: 0x0312 appends the bytes 12 03.
inline void put_u16(std::string& out, unsigned value) {
    put_u8(out, value);
    put_u8(out, value >> 8);
}
inline void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}
inline void put_f64(std::string& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(out, static_cast<std::uint32_t>(bits));
    put_u32(out, static_cast<std::uint32_t>(bits >> 32));
}
// Overwrites bytes that must already exist; unlike the put functions, it never lengthens the
// string.
inline void set_u16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
inline void set_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    set_u16(bytes, at, value & 0xFFFF);
    set_u16(bytes, at + 2, value >> 16);
}

}  // namespace qv::xls
