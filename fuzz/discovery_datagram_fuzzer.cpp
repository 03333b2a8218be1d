// Feeds arbitrary datagrams to the discovery acceptance rules. What is accepted must be sound (the
// marker, a length that is a multiple of 4, no empty property key), and the datagram that a sender
// writes for the accepted service must be accepted again with the same contents.
#include "discovery/DiscoveryDatagram.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<char> writeDatagram(const thdiscovery::DiscoveryDatagram& service)
{
    OscMessage message("/qv");
    message.addInt32(1).addString(service.name).addInt32(service.id).addInt32(service.port);
    message.addInt32(static_cast<std::int32_t>(service.kind));
    if (service.kind == thdiscovery::DiscoveryMessageKind::Announce)
    {
        message.addInt32(0);
        for (const auto& [key, value] : service.properties)
            message.addString(key).addString(value);
    }
    OscPacketWriter writer;
    writer.appendMessage(message);
    std::vector<char> out(thdiscovery::discoveryMarkerSize + writer.size());
    thdiscovery::writeDiscoveryMarker(out.data());
    if (writer.size() > 0)
        std::memcpy(out.data() + thdiscovery::discoveryMarkerSize, writer.data(), writer.size());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    thdiscovery::DiscoveryDatagram service;
    if (!thdiscovery::readDiscoveryDatagram(bytes, size, service))
        return 0;

    require(size >= 8 && size % 4 == 0, "accepted a datagram of impossible length");
    require(std::memcmp(bytes, "\x17\xBC\x21\x97", 4) == 0, "accepted a datagram without the marker");
    require(service.kind == thdiscovery::DiscoveryMessageKind::Announce ||
                service.kind == thdiscovery::DiscoveryMessageKind::Withdraw,
            "accepted an unknown kind");
    require(service.name.find('\0') == std::string::npos, "name holds a NUL");
    for (const auto& [key, value] : service.properties)
        require(!key.empty(), "accepted an empty property key");

    const std::vector<char> rewritten = writeDatagram(service);
    thdiscovery::DiscoveryDatagram again;
    require(thdiscovery::readDiscoveryDatagram(rewritten.data(), rewritten.size(), again),
            "the datagram written for an accepted service is refused");
    require(again.kind == service.kind && again.name == service.name && again.id == service.id &&
                again.port == service.port,
            "the rewritten datagram reads back differently");
    if (service.kind == thdiscovery::DiscoveryMessageKind::Announce)
        require(again.properties == service.properties, "the rewritten properties read back differently");
    return 0;
}
