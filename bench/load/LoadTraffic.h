#pragma once

// Traffic for the load and speed tools: PosiStageNet and RTTrPM datagrams whose values encode
// where they came from, and a strict reader for the OSC bundles that the receivers send, so that
// every message that comes out can be checked against what went in.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace load
{
using Bytes = std::vector<std::uint8_t>;

// --- PosiStageNet ---------------------------------------------------------------------------------
// Tracker values of frame `seq`: x = seq, y = id, z = seq % 4096 + 0.5 (all exact as floats).
float psnZ(std::uint32_t seq);

struct PsnFrame
{
    std::uint32_t seq = 0;
    std::vector<std::uint16_t> ids; // ascending
    std::vector<Bytes> packets;     // the data packets of the frame, in sending order
};

// A frame of `packetCount` data packets (1..255) holding `ids` (any order), frame id seq % 256.
void buildPsnFrame(std::uint32_t seq, const std::vector<std::uint16_t>& ids, int packetCount, PsnFrame& out);
// An info packet naming the given trackers.
Bytes buildPsnInfo(const std::vector<std::uint16_t>& ids);

// --- RTTrPM ------------------------------------------------------------------------------------------
// A trackable of an RTTrPM packet. A positive `number` is forwarded under the name std::to_string
// (number); 0 makes a trackable whose name is refused ("abc", "0", "-2", "" or " ").
struct RttrpmTrackable
{
    std::uint32_t number = 0;
    int refusedNameKind = 0;
};

// Values of packet `seq`, trackable n: position (seq, n, 1.5); Euler order seq % 65536 and
// (seq, n, -2.25); quaternion (seq, n, 0.25, -1). Sub-modules in the order position, Euler,
// quaternion, or quaternion, position, Euler when `shuffled`.
Bytes buildRttrpmPacket(std::uint32_t seq,
                        const std::vector<RttrpmTrackable>& trackables,
                        bool littleEndianIntegers,
                        bool littleEndianDoubles,
                        bool shuffled);
// The first `length` bytes of `packet` with the packet size field made to say `length`, so the
// parser accepts the header and runs into the cut.
Bytes truncateRttrpm(const Bytes& packet, std::size_t length, bool littleEndianIntegers);

// --- Hostile bytes -----------------------------------------------------------------------------------
// Random bytes, 0..maxLength long; never starting with a PosiStageNet packet id.
Bytes randomDatagram(std::mt19937& random, std::size_t maxLength);

// --- The strict OSC reader -------------------------------------------------------------------------------
struct OscFloatMessage
{
    std::string address;
    std::string typeTags; // without the comma
    std::int32_t intArgument = 0;
    float floats[4] = {};
    int floatCount = 0;
};

// Reads one datagram that must be exactly a top-level bundle with time tag 1 whose elements are
// messages of "fff", "ifff" or "ffff" arguments, padded with zeros as OSC 1.0 says. Returns null on
// success, else what is wrong. The messages go to out[0..count), whose elements are reused.
const char* readBundle(const std::uint8_t* data,
                       std::size_t size,
                       std::vector<OscFloatMessage>& out,
                       std::size_t& count);

// The number between prefix and suffix when the address is exactly prefix, a decimal number
// without sign or leading zeros, and suffix; otherwise -1.
long long addressNumber(const std::string& address, const std::string& prefix, const std::string& suffix);
} // namespace load
