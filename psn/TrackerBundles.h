#pragma once

#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "psn/PsnPacketDecoder.h"

#include <cstdint>
#include <map>
#include <string>

// Writes one OSC message per tracker, in ascending id order, into bundles with time tag 1, and hands
// each bundle to `send` as soon as it passes 1024 bytes; the last one goes when it holds a message.
template <typename Send>
void sendTrackerPositions(const std::map<std::uint16_t, psn::psn_tracker_record>& trackers,
                          const std::string& addressPrefix, const std::string& addressSuffix, Send&& send)
{
    constexpr std::uint32_t flushSize = 1024;
    constexpr std::size_t emptyBundleSize = 16;
    OscPacketWriter writer;
    writer.openBundle(1);
    for (const auto& entry : trackers)
    {
        OscMessage message(addressPrefix + std::to_string(entry.first) + addressSuffix);
        message.timeTag = 1;
        message.addFloat32(entry.second.position[0])
            .addFloat32(entry.second.position[1])
            .addFloat32(entry.second.position[2]);
        writer.appendMessage(message);
        if (writer.error == 0 && static_cast<std::uint32_t>(writer.size()) > flushSize)
        {
            writer.closeBundle();
            send(writer);
            writer.reset();
            writer.openBundle(1);
        }
    }
    if (writer.error == 0 && writer.size() > emptyBundleSize)
    {
        writer.closeBundle();
        send(writer);
    }
}
