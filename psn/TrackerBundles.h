#pragma once

#include "osc/OscBundleFlush.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "psn/PsnPacketDecoder.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <string>

// What forwarding one datagram's trackers writes into; kept by the caller from datagram to datagram,
// so that once their storage has grown to the working size no datagram allocates.
struct TrackerBundleBuffers
{
    OscPacketWriter writer;
    OscMessage message{std::string()};
    std::string address;
};

// Writes one OSC message per tracker, in ascending id order, into bundles with time tag 1, and hands
// each bundle to `send` as soon as it passes 1024 bytes; the last one goes when it holds a message.
template <typename Send>
void sendTrackerPositions(const std::map<std::uint16_t, psn::psn_tracker_record>& trackers,
                          const std::string& addressPrefix, const std::string& addressSuffix,
                          TrackerBundleBuffers& buffers, Send&& send)
{
    OscPacketWriter& writer = buffers.writer;
    OscMessage& message = buffers.message;
    std::string& address = buffers.address;
    writer.reset();
    writer.openBundle(oscflush::immediately);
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
