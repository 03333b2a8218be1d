#pragma once

#include "osc/OscBundleFlush.h"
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
    OscPacketWriter writer;
    writer.openBundle(oscflush::immediately);
    for (const auto& entry : trackers)
    {
        OscMessage message(addressPrefix + std::to_string(entry.first) + addressSuffix);
        message.timeTag = 1;
        message.addFloat32(entry.second.position[0])
            .addFloat32(entry.second.position[1])
            .addFloat32(entry.second.position[2]);
        oscflush::appendMessage(writer, message, send);
    }
    oscflush::sendLastBundle(writer, send);
}
