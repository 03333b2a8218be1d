#pragma once

#include "osc/OscMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Assembles one OSC packet: a single message or nested bundles. Keeps its first error; while it has
// one it presents an empty packet, until reset.
class OscPacketWriter
{
public:
    OscPacketWriter() = default;

    OscPacketWriter& reset();
    OscPacketWriter& openBundle(std::uint64_t timeTag);
    OscPacketWriter& closeBundle();
    OscPacketWriter& appendMessage(const OscMessage& message);

    // Null when there is an error or no byte yet.
    const char* data() const;
    // 0 when there is an error.
    std::size_t size() const;

    int error = 0;

private:
    std::vector<std::size_t> openBundles; // offsets of the open "#bundle" headers, outermost first
    OscByteStorage bytes;
};
