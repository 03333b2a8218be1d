#include "psn/PsnPacketDecoder.h"

#include "tests/psn/PsnChunkWriter.h"

#include <gtest/gtest.h>

using namespace psn;
using namespace psntest;

namespace
{
std::vector<std::uint16_t> publishedIds(const psn_packet_decoder& decoder)
{
    std::vector<std::uint16_t> ids;
    for (const auto& entry : decoder.get_trackers())
        ids.push_back(entry.first);
    return ids;
}

struct Step
{
    std::string packet;
    std::vector<std::uint16_t> published; // after this packet
};

struct FrameScenario
{
    const char* name;
    std::vector<Step> steps;
};

using Ids = std::vector<std::uint16_t>;

// 256 packets of one frame id whose count field never matches the counter on the way.
std::vector<Step> frameCountedTwoHundredFiftySixTimes()
{
    std::vector<Step> steps;
    for (int i = 0; i < 255; ++i)
        steps.push_back({dataPacketOfIds(1, 0, {1}), {}});
    steps.push_back({dataPacketOfIds(1, 7, {1}), {}}); // counter wraps to 0, count field 7
    steps.push_back({dataPacketOfIds(2, 1, {2}), {1, 2}});
    return steps;
}

std::vector<Step> countZeroWrapsAtTheTwoHundredFiftySixthPacket()
{
    std::vector<Step> steps;
    for (int i = 0; i < 255; ++i)
        steps.push_back({dataPacketOfIds(4, 0, {static_cast<std::uint16_t>(i)}), {}});
    Ids all;
    for (std::uint16_t i = 0; i < 256; ++i)
        all.push_back(i);
    steps.push_back({dataPacketOfIds(4, 0, {255}), all});
    return steps;
}

std::vector<FrameScenario> frameScenarios()
{
    return {
        {"count 1 publishes each packet at once",
         {{dataPacketOfIds(1, 1, {3, 1}), {1, 3}}, {dataPacketOfIds(2, 1, {2}), {2}}}},
        {"first packet after start publishes nothing at the frame change", {{dataPacketOfIds(5, 2, {1}), {}}}},
        {"incomplete frame published when the next frame begins",
         {{dataPacketOfIds(7, 3, {1}), {}},
          {dataPacketOfIds(7, 3, {2}), {}},
          {dataPacketOfIds(8, 3, {3}), {1, 2}},
          {dataPacketOfIds(8, 3, {4}), {1, 2}},
          {dataPacketOfIds(8, 3, {5}), {3, 4, 5}}}},
        {"a tracker missing from a frame disappears; an empty frame publishes nothing",
         {{dataPacketOfIds(1, 1, {1, 2}), {1, 2}}, {dataPacketOfIds(2, 1, {2}), {2}}, {dataPacketOfIds(3, 1, {}), {}}}},
        {"count 0 is published on the frame change",
         {{dataPacketOfIds(1, 0, {1}), {}}, {dataPacketOfIds(1, 0, {2}), {}}, {dataPacketOfIds(2, 0, {3}), {1, 2}}}},
        {"count 0 is complete at the 256th packet", countZeroWrapsAtTheTwoHundredFiftySixthPacket()},
        {"a frame counted 256 times without a match stays pending", frameCountedTwoHundredFiftySixTimes()},
        {"a repeated packet of a complete frame starts a new count",
         {{dataPacketOfIds(3, 2, {1}), {}},
          {dataPacketOfIds(3, 2, {2}), {1, 2}},
          {dataPacketOfIds(3, 2, {2}), {1, 2}},
          {dataPacketOfIds(4, 2, {3}), {2}}}},
        {"a packet without a header counts with the last header",
         {{dataPacketOfIds(9, 2, {1}), {}}, {header(0x6755, 0, true), {1}}}},
        {"a refused packet changes nothing",
         {{dataPacketOfIds(1, 2, {1}), {}},
          {dataPacketOfIds(1, 2, {2}).substr(0, 30), {}},
          {dataPacketOfIds(1, 2, {3}), {1, 3}}}},
    };
}
} // namespace

TEST(PsnPacketDecoder, AssemblesFramesAcrossPackets)
{
    for (const auto& scenario : frameScenarios())
    {
        SCOPED_TRACE(scenario.name);
        psn_packet_decoder decoder;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i)
        {
            decoder.decode(scenario.steps[i].packet);
            ASSERT_EQ(publishedIds(decoder), scenario.steps[i].published) << "after packet " << i + 1;
        }
    }
}

TEST(PsnPacketDecoder, RefusesShortAndForeignDatagrams)
{
    psn_packet_decoder decoder;
    ASSERT_TRUE(decoder.decode(dataPacketOfIds(1, 2, {1})));
    for (const std::string& bad : {std::string("\x55\x67\x00", 3), std::string("\x57\x67\x00\x80", 4),
                                   std::string("\x67\x55\x00\x80", 4), std::string("#bundle\0", 8)})
        EXPECT_FALSE(decoder.decode(bad));
    // The pending packet of frame 1 is still counted: its second packet completes it.
    decoder.decode(dataPacketOfIds(1, 2, {2}));
    EXPECT_EQ(publishedIds(decoder), (Ids{1, 2}));
}

TEST(PsnPacketDecoder, RecordsCarryAllValuesOfTheirPacket)
{
    psn_packet_decoder decoder;
    decoder.decode(dataPacket(1, 1, {fullTracker(12, 10), fullTracker(65535, 20), positionTracker(0, 1, 2, 3)}));
    const auto& full = decoder.get_trackers().at(12);
    EXPECT_EQ(full.id, 12);
    EXPECT_EQ(full.position[2], 12);
    EXPECT_EQ(full.speed[0], 13);
    EXPECT_EQ(full.orientation[1], 17);
    EXPECT_EQ(full.status, 19);
    EXPECT_EQ(decoder.get_trackers().at(65535).status, 29);
    EXPECT_EQ(decoder.get_trackers().at(0).position[1], 2);

    // Only a position this time: the other values are 0 again, not those of the earlier packet.
    decoder.decode(dataPacket(2, 1, {positionTracker(12, 5, 6, 7)}));
    const auto& bare = decoder.get_trackers().at(12);
    EXPECT_EQ(bare.position[0], 5);
    EXPECT_EQ(bare.speed[0], 0);
    EXPECT_EQ(bare.orientation[2], 0);
    EXPECT_EQ(bare.status, 0);

    // Nor values of trackers with other ids, whose chunks the decoder may reuse.
    decoder.decode(dataPacket(3, 1, {fullTracker(1, 30), fullTracker(2, 40)}));
    decoder.decode(dataPacket(4, 1, {positionTracker(3, 1, 1, 1), positionTracker(4, 1, 1, 1), positionTracker(5, 1, 1, 1)}));
    for (const auto& entry : decoder.get_trackers())
    {
        EXPECT_EQ(entry.second.speed[1], 0) << entry.first;
        EXPECT_EQ(entry.second.orientation[0], 0) << entry.first;
        EXPECT_EQ(entry.second.status, 0) << entry.first;
    }

    // A tracker in two packets of one frame keeps the record of the later packet.
    decoder.decode(dataPacket(5, 2, {positionTracker(7, 1, 1, 1)}));
    decoder.decode(dataPacket(5, 2, {positionTracker(7, 2, 2, 2)}));
    EXPECT_EQ(decoder.get_trackers().at(7).position[0], 2);
}

TEST(PsnPacketDecoder, NamesComeFromInfoPackets)
{
    psn_packet_decoder decoder;
    decoder.decode(dataPacketOfIds(1, 2, {12}));
    EXPECT_TRUE(decoder.decode(infoPacket({infoTracker(12, "Sänger links"), infoTracker(13, "Harp")})));
    EXPECT_TRUE(decoder.get_trackers().empty()) << "an info packet publishes nothing";
    decoder.decode(dataPacketOfIds(1, 2, {13}));
    EXPECT_EQ(publishedIds(decoder), (Ids{12, 13})) << "nor does it disturb the frame count";
    EXPECT_EQ(decoder.get_trackers().at(12).name, "") << "names reach only records built later";

    decoder.decode(dataPacketOfIds(2, 1, {12, 13, 14}));
    EXPECT_EQ(decoder.get_trackers().at(12).name, "Sänger links");
    EXPECT_EQ(decoder.get_trackers().at(13).name, "Harp");
    EXPECT_EQ(decoder.get_trackers().at(14).name, "");

    // Tracker 12 listed again without a name sub-chunk: its name becomes empty.
    decoder.decode(infoPacket({group(12, {})}));
    decoder.decode(dataPacketOfIds(3, 1, {12, 13}));
    EXPECT_EQ(decoder.get_trackers().at(12).name, "");
    EXPECT_EQ(decoder.get_trackers().at(13).name, "Harp");

    // Unnamed trackers of later frames, whose records may reuse those of named ones, stay unnamed.
    decoder.decode(dataPacketOfIds(4, 1, {20, 21}));
    decoder.decode(dataPacketOfIds(5, 1, {30, 31, 32}));
    EXPECT_EQ(publishedIds(decoder), (Ids{30, 31, 32}));
    for (const auto& entry : decoder.get_trackers())
        EXPECT_EQ(entry.second.name, "") << entry.first;
}
