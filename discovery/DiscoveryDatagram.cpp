#include "discovery/DiscoveryDatagram.h"

#include "osc/OscPacketReader.h"

namespace thdiscovery
{
void writeDiscoveryMarker(char* out)
{
    out[0] = static_cast<char>((discoveryPacketMarker >> 24) & 0xFF);
    out[1] = static_cast<char>((discoveryPacketMarker >> 16) & 0xFF);
    out[2] = static_cast<char>((discoveryPacketMarker >> 8) & 0xFF);
    out[3] = static_cast<char>(discoveryPacketMarker & 0xFF);
}

bool readDiscoveryDatagram(const char* bytes, std::size_t size, DiscoveryDatagram& out)
{
    if (size < discoveryMarkerSize)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const std::uint32_t marker = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16)
                                 | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    if (marker != discoveryPacketMarker)
        return false;

    OscPacketReader packet;
    packet.load(bytes + discoveryMarkerSize, size - discoveryMarkerSize);
    const OscMessage* message = packet.nextMessage();
    if (message == nullptr || message->address != "/qv")
        return false;

    OscArgumentReader args(*message);
    args.readInt32(); // format value: only its type matters
    out.name = args.readString();
    out.id = args.readInt32();
    out.port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(args.readInt32()) & 0xFFFF);
    if (!args.checkNextType('i'))
        return false;
    const std::int32_t kind = args.readInt32();
    if (kind == static_cast<std::int32_t>(DiscoveryMessageKind::Announce))
    {
        const std::int32_t extraCount = args.readInt32();
        // Once past the last argument every further skip only repeats the error, so a huge count
        // must not cost one step per unit.
        for (std::int32_t i = 0; i < extraCount && args.error == 0; ++i)
            args.skipArgument();
        if (args.error != 0)
            return false;
    }
    else if (kind != static_cast<std::int32_t>(DiscoveryMessageKind::Withdraw))
    {
        return false;
    }
    out.kind = static_cast<DiscoveryMessageKind>(kind);

    if (args.remainingArguments() % 2 != 0)
        return false;
    out.properties.clear();
    while (args.remainingArguments() > 0)
    {
        std::string key = args.readString();
        std::string value = args.readString();
        if (args.error != 0 || key.empty() || out.properties.count(key) != 0)
            return false;
        out.properties.emplace(std::move(key), std::move(value));
    }
    return true;
}
} // namespace thdiscovery
