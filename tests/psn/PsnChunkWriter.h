#pragma once

// Writes PosiStageNet chunks byte by byte, for building test packets.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace psntest
{
inline std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

inline std::string f32(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return le32(bits);
}

// A header word alone, with whatever length it claims.
inline std::string header(std::uint16_t id, std::uint32_t length, bool hasSubChunks)
{
    return le32(id | (length & 0x7FFF) << 16 | (hasSubChunks ? 0x80000000u : 0u));
}

inline std::string chunk(std::uint16_t id, const std::string& data, bool hasSubChunks = false)
{
    return header(id, static_cast<std::uint32_t>(data.size()), hasSubChunks) + data;
}

inline std::string group(std::uint16_t id, std::initializer_list<std::string> subChunks)
{
    std::string data;
    for (const auto& sub : subChunks)
        data += sub;
    return chunk(id, data, true);
}

inline std::string vec3(float x, float y, float z) { return f32(x) + f32(y) + f32(z); }

inline std::string packetHeader(std::uint8_t frameId, std::uint8_t packetCount, std::uint64_t timestamp = 0)
{
    std::string bytes = le32(static_cast<std::uint32_t>(timestamp)) + le32(static_cast<std::uint32_t>(timestamp >> 32));
    bytes += static_cast<char>(2);
    bytes += static_cast<char>(0);
    bytes += static_cast<char>(frameId);
    bytes += static_cast<char>(packetCount);
    return chunk(0, bytes);
}

inline std::string positionTracker(std::uint16_t id, float x, float y, float z)
{
    return group(id, {chunk(0, vec3(x, y, z))});
}

// A tracker carrying position, speed, orientation and status.
inline std::string fullTracker(std::uint16_t id, float base)
{
    return group(id, {chunk(0, vec3(base, base + 1, base + 2)), chunk(1, vec3(base + 3, base + 4, base + 5)),
                      chunk(2, vec3(base + 6, base + 7, base + 8)), chunk(3, f32(base + 9))});
}

inline std::string dataPacket(std::uint8_t frameId, std::uint8_t packetCount, const std::vector<std::string>& trackers)
{
    std::string list;
    for (const auto& tracker : trackers)
        list += tracker;
    return group(0x6755, {packetHeader(frameId, packetCount), chunk(1, list, true)});
}

// A data packet in which tracker `id` has its position (id, 2*id, 3*id).
inline std::string dataPacketOfIds(std::uint8_t frameId, std::uint8_t packetCount, const std::vector<std::uint16_t>& ids)
{
    std::vector<std::string> trackers;
    for (auto id : ids)
        trackers.push_back(positionTracker(id, id, 2.0f * id, 3.0f * id));
    return dataPacket(frameId, packetCount, trackers);
}

inline std::string infoTracker(std::uint16_t id, const std::string& name) { return group(id, {chunk(0, name)}); }

inline std::string infoPacket(const std::vector<std::string>& trackers, const std::string& systemName = "desk")
{
    std::string list;
    for (const auto& tracker : trackers)
        list += tracker;
    return group(0x6756, {packetHeader(0, 1), chunk(1, systemName), chunk(2, list, true)});
}
} // namespace psntest
