#pragma once

#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"

#include <cstdint>

// How the receivers cut what one input datagram yields into OSC datagrams: each is one bundle with
// time tag 1, sent as soon as it passes 1024 bytes, so it exceeds 1 KiB by at most one message; the
// last bundle goes out only when it holds a message. `send` takes the finished writer.
namespace oscflush
{
constexpr std::uint64_t immediately = 1;
constexpr std::uint32_t flushSize = 1024;
constexpr std::uint32_t emptyBundleSize = 16;

template <typename Send>
void appendMessage(OscPacketWriter& writer, const OscMessage& message, Send&& send)
{
    writer.appendMessage(message);
    if (writer.error == 0 && static_cast<std::uint32_t>(writer.size()) > flushSize)
    {
        writer.closeBundle();
        send(writer);
        writer.reset();
        writer.openBundle(immediately);
    }
}

template <typename Send>
void sendLastBundle(OscPacketWriter& writer, Send&& send)
{
    if (writer.error == 0 && static_cast<std::uint32_t>(writer.size()) > emptyBundleSize)
    {
        writer.closeBundle();
        send(writer);
    }
}
} // namespace oscflush
