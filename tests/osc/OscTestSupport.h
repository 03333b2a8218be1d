#pragma once

// Helpers for the OSC tests: byte strings written as spaced hexadecimal, and the position message
// that the receivers send.

#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace osctest
{
// "2F 61 00 00" -> the four bytes; spaces are ignored.
inline std::string bytes(const std::string& hex)
{
    std::string out;
    int high = -1;
    for (char ch : hex)
    {
        if (std::isspace(static_cast<unsigned char>(ch)))
            continue;
        const int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10;
        if (v < 0 || v > 15)
            throw std::invalid_argument("not hexadecimal: " + hex);
        if (high < 0)
            high = v;
        else
        {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of digits: " + hex);
    return out;
}

// The same in a heap block of exactly that size, so that the address sanitizer sees any read past it.
inline std::vector<char> exactBytes(const std::string& hex)
{
    const std::string b = bytes(hex);
    return std::vector<char>(b.begin(), b.end());
}

// The bytes as spaced upper-case hexadecimal, so that a failing comparison shows the difference.
inline std::string hex(const char* data, std::size_t size)
{
    std::string out;
    char digits[4];
    for (std::size_t i = 0; i < size; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(data[i]));
        if (i != 0)
            out.push_back(' ');
        out += digits;
    }
    return out;
}

inline std::string hex(const std::string& s)
{
    return hex(s.data(), s.size());
}

inline std::string hex(const OscByteStorage& store)
{
    return hex(store.data(), store.size());
}

inline std::string hex(const OscPacketWriter& writer)
{
    return hex(writer.data(), writer.size());
}

inline OscMessage positionMessage(const std::string& id, float x, float y, float z)
{
    OscMessage m("/trkr/src/" + id + "/xyz");
    m.addFloat32(x).addFloat32(y).addFloat32(z);
    return m;
}

// The 36 bytes of positionMessage("5", 1, 2, 3) without size prefix.
inline const std::string positionMessageHex = "2F 74 72 6B 72 2F 73 72 63 2F 35 2F 78 79 7A 00 "
                                              "2C 66 66 66 00 00 00 00 "
                                              "3F 80 00 00 40 00 00 00 40 40 00 00";
} // namespace osctest
