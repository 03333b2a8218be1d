#pragma once

// Big-endian field access and padding arithmetic shared by the OSC sources. Not part of the
// library's interface.

#include <cstddef>
#include <cstdint>

namespace oscbytes
{
constexpr std::size_t ceil4(std::size_t x)
{
    return (x + 3) & ~static_cast<std::size_t>(3);
}

inline void putBE32(char* out, std::uint32_t v)
{
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
}

inline void putBE64(char* out, std::uint64_t v)
{
    putBE32(out, static_cast<std::uint32_t>(v >> 32));
    putBE32(out + 4, static_cast<std::uint32_t>(v));
}

inline std::uint32_t getBE32(const char* in)
{
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8)
         | std::uint32_t(b[3]);
}

inline std::uint64_t getBE64(const char* in)
{
    return (std::uint64_t(getBE32(in)) << 32) | getBE32(in + 4);
}
} // namespace oscbytes
