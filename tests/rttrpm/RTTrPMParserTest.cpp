#include "rttrpm/RTTrPMParser.h"
#include "tests/rttrpm/RTTrPMPacketBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = RTTrPMPacketBuilder::Bytes;

// Every callback, written as one line: kind, name, values.
std::vector<std::string> parse(const Bytes& packet)
{
    DataBuffer buffer;
    if (!packet.empty())
        std::memcpy(buffer.data(), packet.data(), packet.size());
    buffer.setSize(packet.size());
    std::vector<std::string> calls;
    auto record = [&calls](const char* kind, const std::string& name, std::initializer_list<double> values) {
        std::ostringstream line;
        line << kind << " [" << name << "]";
        for (double v : values)
            line << ' ' << v;
        calls.push_back(line.str());
    };
    parseRTTrPMPacket(
        buffer,
        [&](const std::string& name, double x, double y, double z) { record("P", name, {x, y, z}); },
        [&](const std::string& name, int order, double r1, double r2, double r3) {
            record("E", name, {static_cast<double>(order), r1, r2, r3});
        },
        [&](const std::string& name, double q1, double q2, double q3, double q4) {
            record("Q", name, {q1, q2, q3, q4});
        });
    return calls;
}

// The example packet, byte for byte: one trackable "1" with one centroid position 1, 2, 3.
const Bytes examplePacket = {
    0x41, 0x54, 0x43, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x01, 0x00, 0x23, 0x01, 0x31, 0x01,
    0x02, 0x00, 0x1D, 0x00, 0x00,
    0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
    0x40, 0x00, 0, 0, 0, 0, 0, 0,
    0x40, 0x08, 0, 0, 0, 0, 0, 0};

Bytes withByte(Bytes bytes, std::size_t offset, std::uint8_t value)
{
    bytes[offset] = value;
    return bytes;
}

Bytes withExtraByte(Bytes bytes)
{
    bytes.push_back(0);
    return bytes;
}

// One trackable with all three kinds, in the given orders. The Euler order 0x0102 reads 0x0201
// in the wrong order.
Bytes allKinds(bool intLittle, bool floatLittle, std::uint8_t versionFirst = 0x00, std::uint8_t versionSecond = 0x02)
{
    return RTTrPMPacketBuilder(intLittle, floatLittle)
        .version(versionFirst, versionSecond)
        .trackable("12")
        .position(1.5, -2.25, 1e3)
        .euler(0x0102, 0.5, 0.25, -0.125)
        .quaternion(0.1, 0.2, 0.3, 0.4)
        .build();
}

const std::vector<std::string> allKindsCalls = {"P [12] 1.5 -2.25 1000", "E [12] 258 0.5 0.25 -0.125",
                                                "Q [12] 0.1 0.2 0.3 0.4"};

struct ParserCase
{
    const char* what;
    Bytes packet;
    std::vector<std::string> calls;
};

std::vector<ParserCase> parserCases()
{
    const RTTrPMPacketBuilder twoPositions = RTTrPMPacketBuilder().trackable("3").position(1, 2, 3).position(4, 5, 6);
    return {
        {"the example packet", examplePacket, {"P [1] 1 2 3"}},
        {"packet size one short", withByte(examplePacket, 12, 0x34), {}},
        {"packet size one long", withByte(examplePacket, 12, 0x36), {}},
        {"one byte more than the packet size", withExtraByte(examplePacket), {}},
        {"bytes after the last module, counted in the size", RTTrPMPacketBuilder().trackable("1").position(1, 2, 3).raw({9, 9, 9}).build(),
         {"P [1] 1 2 3"}},
        {"unknown integer signature", withByte(examplePacket, 1, 0x55), {}},
        {"unknown float signature", withByte(examplePacket, 3, 0x35), {}},
        {"version 3", withByte(examplePacket, 5, 0x03), {}},
        {"all big-endian", allKinds(false, false), allKindsCalls},
        {"all little-endian, version 00 02", allKinds(true, true), allKindsCalls},
        {"little-endian with version 02 00", allKinds(true, true, 0x02, 0x00), {}},
        {"integers big-endian, doubles little-endian", allKinds(false, true), allKindsCalls},
        {"integers little-endian, doubles big-endian", allKinds(true, false), allKindsCalls},
        {"header only, no modules", RTTrPMPacketBuilder().build(), {}},
        {"cut inside the second sub-module's doubles", twoPositions.cutAt(twoPositions.build().size() - 12), {"P [3] 1 2 3"}},
        {"cut inside the second trackable's name", RTTrPMPacketBuilder().trackable("4").position(1, 2, 3).trackable("55").cutAt(53 + 4),
         {"P [4] 1 2 3"}},
        {"more modules counted than present", RTTrPMPacketBuilder().trackable("4").position(1, 2, 3).build(2), {"P [4] 1 2 3"}},
        {"trackable with timestamp", RTTrPMPacketBuilder().trackable("9", true).position(1, 2, 3).build(), {"P [9] 1 2 3"}},
        {"empty name", RTTrPMPacketBuilder().trackable("").euler(7, 1, 2, 3).build(), {"E [] 7 1 2 3"}},
        {"name with a zero byte kept whole", RTTrPMPacketBuilder().trackable(std::string("7\0x", 3)).position(1, 2, 3).build(),
         {std::string("P [7\0x] 1 2 3", 13)}},
        {"other sub-module stepped over by its size 27",
         RTTrPMPacketBuilder().trackable("2").subModule(0x06, Bytes(24, 0x02)).position(1, 2, 3).build(), {"P [2] 1 2 3"}},
        {"other sub-module with a size past the end",
         RTTrPMPacketBuilder().trackable("2").position(1, 2, 3).subModule(0x06, Bytes(4, 0), 100).position(4, 5, 6).build(),
         {"P [2] 1 2 3"}},
        {"other module stepped over by its size",
         RTTrPMPacketBuilder().module(0x09, Bytes(10, 0x01)).trackable("2").position(1, 2, 3).build(), {"P [2] 1 2 3"}},
        {"other module with a size past the end",
         RTTrPMPacketBuilder().trackable("2").position(1, 2, 3).module(0x09, Bytes(4, 0), 200).trackable("3").position(4, 5, 6).build(),
         {"P [2] 1 2 3"}},
        // Size 2 moves back to the size's low byte: a module of type 0x02 whose size 00 05 follows,
        // which steps over two filler bytes to the trackable.
        {"other module whose size moves back inside it",
         RTTrPMPacketBuilder().module(0x09, {0x00, 0x05, 0xEE, 0xEE}, 2).trackable("6").position(1, 2, 3).build(3), {"P [6] 1 2 3"}},
        {"position sub-module whose size says 40 consumes 29 bytes",
         RTTrPMPacketBuilder().trackable("8").position(1, 2, 3, 40).euler(1, 4, 5, 6).build(), {"P [8] 1 2 3", "E [8] 1 4 5 6"}},
        {"Euler order 0xFFFF", RTTrPMPacketBuilder(true, true).trackable("5").euler(0xFFFF, 1, 2, 3).build(), {"E [5] 65535 1 2 3"}},
        {"trackable size ignored", withByte(RTTrPMPacketBuilder().trackable("1").euler(1, 0, 0, 0).trackable("2").position(1, 2, 3).build(), 20, 7),
         {"E [1] 1 0 0 0", "P [2] 1 2 3"}},
    };
}
} // namespace

TEST(RTTrPMParser, ReportsWhatEachPacketCarries)
{
    for (const ParserCase& c : parserCases())
        EXPECT_EQ(parse(c.packet), c.calls) << c.what;
}

TEST(RTTrPMParser, EveryDatagramShorterThanTheHeaderEndsQuietly)
{
    for (std::size_t n = 0; n < 18; ++n)
    {
        Bytes cut(examplePacket.begin(), examplePacket.begin() + static_cast<long>(n));
        if (n >= 13)
            cut[12] = static_cast<std::uint8_t>(n); // the size field agrees, so the count is what is missing
        EXPECT_EQ(parse(cut), std::vector<std::string>{}) << n << " bytes";
    }
}
