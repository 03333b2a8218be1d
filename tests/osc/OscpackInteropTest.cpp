// Our packets against oscpack, an independent OSC implementation: its parser must read what our
// writer makes, and our reader must read what its writer makes.

#include "osc/OscPacketReader.h"
#include "osc/OscPacketWriter.h"
#include "OscTestSupport.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace osctest;

namespace
{
// "address tags args..." for every message, depth first, with the time tag of its bundle.
void describe(const osc::ReceivedPacket& packet, std::uint64_t timeTag, std::vector<std::string>& out);

void describeMessage(const osc::ReceivedMessage& m, std::uint64_t timeTag, std::vector<std::string>& out)
{
    std::string s = std::to_string(timeTag) + " " + m.AddressPattern() + " " + m.TypeTags();
    for (auto arg = m.ArgumentsBegin(); arg != m.ArgumentsEnd(); ++arg)
    {
        if (arg->IsFloat())
            s += " " + std::to_string(arg->AsFloat());
        else if (arg->IsInt32())
            s += " " + std::to_string(arg->AsInt32());
        else if (arg->IsString())
            s += std::string(" \"") + arg->AsString() + "\"";
        else
            s += " ?";
    }
    out.push_back(s);
}

void describeBundle(const osc::ReceivedBundle& b, std::vector<std::string>& out)
{
    for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e)
    {
        if (e->IsBundle())
            describeBundle(osc::ReceivedBundle(*e), out);
        else
            describeMessage(osc::ReceivedMessage(*e), b.TimeTag(), out);
    }
}

void describe(const osc::ReceivedPacket& packet, std::uint64_t timeTag, std::vector<std::string>& out)
{
    if (packet.IsBundle())
        describeBundle(osc::ReceivedBundle(packet), out);
    else
        describeMessage(osc::ReceivedMessage(packet), timeTag, out);
}
} // namespace

TEST(OscInterop, OscpackReadsOurNestedBundle)
{
    OscPacketWriter w;
    w.openBundle(1);
    w.appendMessage(positionMessage("5", 1.0f, 2.5f, -3.25f));
    w.appendMessage(positionMessage("17", 0.0f, -0.0f, 1e6f));
    w.openBundle(0x00000001'00000002ull);
    OscMessage qv("/qv");
    qv.addInt32(0xADD).addString("service name").addInt32(-7).addString("");
    w.appendMessage(qv);
    w.closeBundle();
    w.appendMessage(positionMessage("123", 4, 5, 6));
    w.closeBundle();
    ASSERT_EQ(w.error, 0);

    std::vector<std::string> seen;
    ASSERT_NO_THROW(describe(osc::ReceivedPacket(w.data(), static_cast<osc::osc_bundle_element_size_t>(w.size())), 1, seen));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "1 /trkr/src/5/xyz fff 1.000000 2.500000 -3.250000",
                        "1 /trkr/src/17/xyz fff 0.000000 -0.000000 1000000.000000",
                        "4294967298 /qv isis 2781 \"service name\" -7 \"\"",
                        "1 /trkr/src/123/xyz fff 4.000000 5.000000 6.000000",
                    }));
}

TEST(OscInterop, OscpackReadsOurSingleMessage)
{
    OscPacketWriter w;
    w.appendMessage(positionMessage("5", 1.0f, 2.0f, 3.0f));
    std::vector<std::string> seen;
    ASSERT_NO_THROW(describe(osc::ReceivedPacket(w.data(), static_cast<osc::osc_bundle_element_size_t>(w.size())), 1, seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"1 /trkr/src/5/xyz fff 1.000000 2.000000 3.000000"}));
}

TEST(OscInterop, WeReadOscpacksNestedBundle)
{
    char buffer[512];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundle(1) << osc::BeginMessage("/trkr/src/5/xyz") << 1.0f << 2.5f << -3.25f << osc::EndMessage
      << osc::BeginBundle(2) << osc::BeginMessage("/qv") << std::int32_t(0xADD) << "name" << osc::EndMessage
      << osc::EndBundle << osc::EndBundle;

    OscPacketReader reader;
    reader.load(p.Data(), p.Size());
    ASSERT_EQ(reader.error, 0);
    const OscMessage* position = reader.nextMessage();
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->address, "/trkr/src/5/xyz");
    EXPECT_EQ(position->timeTag, 1u);
    EXPECT_EQ(hex(position->argumentBytes.data() + position->argumentIndex[0].first, 12),
              "3F 80 00 00 40 20 00 00 C0 50 00 00");
    const OscMessage* qv = reader.nextMessage();
    ASSERT_NE(qv, nullptr);
    EXPECT_EQ(qv->timeTag, 2u);
    OscArgumentReader args(*qv);
    EXPECT_EQ(args.readInt32(), 0xADD);
    EXPECT_EQ(args.readString(), "name");
    EXPECT_EQ(args.error, 0);
    EXPECT_EQ(reader.nextMessage(), nullptr);
}
