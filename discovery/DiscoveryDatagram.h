#pragma once

// The bytes of one discovery datagram: the big-endian marker 0x17BC2197 followed by one OSC
// message addressed "/qv" that announces or withdraws one service.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace thdiscovery
{
constexpr std::uint32_t discoveryPacketMarker = 0x17BC2197;
constexpr std::size_t discoveryMarkerSize = 4;

enum class DiscoveryMessageKind : std::int32_t
{
    Announce = 0xADD,
    Withdraw = 0xDEAD
};

// What an accepted datagram says.
struct DiscoveryDatagram
{
    DiscoveryMessageKind kind = DiscoveryMessageKind::Announce;
    std::string name;
    std::int32_t id = 0;
    std::uint16_t port = 0;
    std::map<std::string, std::string> properties;
};

// Writes the marker big-endian into the first 4 bytes of `out`.
void writeDiscoveryMarker(char* out);

// Applies the receiver's acceptance rules to `size` bytes. True and `out` filled when the datagram
// is accepted; false when it is to be ignored as a whole (`out` is then unspecified).
bool readDiscoveryDatagram(const char* bytes, std::size_t size, DiscoveryDatagram& out);
} // namespace thdiscovery
