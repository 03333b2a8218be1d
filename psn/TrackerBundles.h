#pragma once

#include "osc/OscBundleFlush.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "psn/PsnPacketDecoder.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <string>

// Writes one OSC message per tracker, in ascending id order, into bundles with time tag 1, and hands
// each bundle to `send` as soon as it passes 1024 bytes; the last one goes when it holds a message.
// `writer` and `message` are the caller's, reused datagram after datagram so that their storage is.
template <typename Send>
void sendTrackerPositions(const std::map<std::uint16_t, psn::psn_tracker_record>& trackers,
                          const std::string& addressPrefix, const std::string& addressSuffix,
                          OscPacketWriter& writer, OscMessage& message, Send&& send)
{
    writer.reset();
    writer.openBundle(oscflush::immediately);
    std::string address; // one buffer for every address of this datagram
    for (const auto& entry : trackers)
    {
        char digits[5]; // 65535 at most
        const auto end = std::to_chars(digits, digits + sizeof digits, entry.first).ptr;
        address.assign(addressPrefix).append(digits, end).append(addressSuffix);
        message.reset(address);
        message.addFloat32(entry.second.position[0])
            .addFloat32(entry.second.position[1])
            .addFloat32(entry.second.position[2]);
        oscflush::appendMessage(writer, message, send);
    }
    oscflush::sendLastBundle(writer, send);
}
