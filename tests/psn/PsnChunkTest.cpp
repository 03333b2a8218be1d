#include "psn/PsnChunk.h"

#include "tests/psn/PsnChunkWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace psn;
using namespace psntest;

namespace
{
// Exposes the fields that only the chunk itself reads.
struct InspectableChunk : psn_chunk
{
    using psn_chunk::psn_chunk;
    using psn_chunk::last_header;
};

// A data-packet shaped tree: root 0x6755 with a header chunk (0) and a data tracker list (1).
struct DataTree
{
    InspectableChunk root{0x6755, nullptr, "PSN_DATA_PACKET"};
    psn_chunk* headerChunk = new psn_chunk(0, new psn_packet_header_data, "PSN_DATA_PACKET_HEADER");
    psn_chunk* trackerList = new psn_data_tracker_list_chunk(1, nullptr, "PSN_DATA_TRACKER_LIST");

    DataTree()
    {
        root.add_child(headerChunk);
        root.add_child(trackerList);
    }

    const psn_packet_header_data& packetHeader() const
    {
        return static_cast<const psn_packet_header_data&>(*headerChunk->get_data());
    }
    const psn_chunk* tracker(std::uint16_t id) const { return trackerList->find_child(id); }
    const psn_vec3_data& vec(std::uint16_t trackerId, std::uint16_t sub) const
    {
        return static_cast<const psn_vec3_data&>(*tracker(trackerId)->find_child(sub)->get_data());
    }
    float status(std::uint16_t trackerId) const
    {
        return static_cast<const psn_tracker_status_data&>(*tracker(trackerId)->find_child(3)->get_data()).status;
    }
    bool read(const std::string& bytes) { return root.deserialize(bytes.data(), bytes.size()); }
};

struct ChunkCase
{
    const char* name;
    std::string bytes;
    bool accepted;
    std::function<void(const DataTree&)> check;
};

void noCheck(const DataTree&) {}

void expectVec(const psn_vec3_data& v, float x, float y, float z)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

std::vector<ChunkCase> chunkCases()
{
    const std::string header7 = packetHeader(7, 1);
    return {
        {"three bytes", std::string("\x55\x67\x00", 3), false, noCheck},
        {"another root id", group(0x6756, {header7}), false,
         [](const DataTree& t) { EXPECT_EQ(t.root.last_header & 0xFFFF, 0x6756u); }},
        {"sub-chunk flag with length 0", header(0x6755, 0, true), true,
         [](const DataTree& t) {
             EXPECT_EQ(t.root.last_header, 0x80006755u);
             EXPECT_EQ(t.packetHeader().frame_id, 0);
         }},
        {"root one byte longer than the datagram", header(0x6755, 17, true) + header7, false,
         [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 0); }},
        {"bytes after the root are not read", group(0x6755, {header7}) + packetHeader(9, 1), true,
         [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 7); }},
        {"one byte left in the data field", chunk(0x6755, header7 + "\x01", true), true,
         [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 7); }},
        {"three bytes left in the data field", chunk(0x6755, header7 + std::string("\x00\x00\x01", 3), true), true,
         [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 7); }},
        {"unknown sub-chunk skipped, walk goes on", group(0x6755, {chunk(9, "abcd"), header7}), true,
         [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 7); }},
        {"unknown sub-chunk that overruns its parent", chunk(0x6755, header7 + header(9, 8, false) + "abcd", true),
         false, [](const DataTree& t) { EXPECT_EQ(t.packetHeader().frame_id, 7) << "nothing is undone"; }},
        {"short position payload is kept, long one read for 12 bytes",
         group(0x6755, {group(1, {group(3, {chunk(0, vec3(1, 2, 3).substr(0, 8)), chunk(1, vec3(4, 5, 6) + "tail")})})}),
         true,
         [](const DataTree& t) {
             expectVec(t.vec(3, 0), 0, 0, 0);
             expectVec(t.vec(3, 1), 4, 5, 6);
         }},
        {"tracker without sub-chunk flag", group(0x6755, {group(1, {chunk(4, vec3(1, 2, 3))})}), true,
         [](const DataTree& t) {
             ASSERT_NE(t.tracker(4), nullptr);
             expectVec(t.vec(4, 0), 0, 0, 0);
         }},
        {"tracker sub-chunks from id 4 up are skipped",
         group(0x6755, {group(1, {group(2, {chunk(4, vec3(9, 9, 9)), chunk(2, vec3(7, 8, 9)), chunk(3, f32(1.5f))})})}),
         true,
         [](const DataTree& t) {
             ASSERT_EQ(t.tracker(2)->get_children().size(), 4u);
             expectVec(t.vec(2, 2), 7, 8, 9);
             EXPECT_EQ(t.status(2), 1.5f);
         }},
        {"header after the tracker list is read by the root only",
         group(0x6755, {group(1, {positionTracker(5, 1, 2, 3)}), header7}), true,
         [](const DataTree& t) {
             EXPECT_EQ(t.packetHeader().frame_id, 7);
             EXPECT_EQ(t.trackerList->get_children().size(), 1u);
             EXPECT_EQ(t.tracker(0), nullptr);
         }},
        {"repeated tracker id overwrites only what it carries",
         group(0x6755, {group(1, {fullTracker(8, 10), positionTracker(8, 1, 2, 3)})}), true,
         [](const DataTree& t) {
             EXPECT_EQ(t.trackerList->get_children().size(), 1u);
             expectVec(t.vec(8, 0), 1, 2, 3);
             expectVec(t.vec(8, 1), 13, 14, 15);
             EXPECT_EQ(t.status(8), 19);
         }},
        {"tracker ids 0 and 65535", group(0x6755, {group(1, {positionTracker(0, 1, 1, 1), positionTracker(65535, 2, 2, 2)})}),
         true,
         [](const DataTree& t) {
             expectVec(t.vec(0, 0), 1, 1, 1);
             expectVec(t.vec(65535, 0), 2, 2, 2);
         }},
    };
}
} // namespace

TEST(PsnChunkTree, ReadsPacketsByTheHeaderRules)
{
    for (const auto& c : chunkCases())
    {
        SCOPED_TRACE(c.name);
        DataTree tree;
        EXPECT_EQ(tree.read(c.bytes), c.accepted);
        c.check(tree);
    }
}

TEST(PsnChunkTree, SubChunkOverrunFailsEveryLevelAndKeepsEarlierValues)
{
    DataTree tree;
    // Tracker 1 is whole; tracker 2's status claims 8 bytes where its tracker has 4 left.
    const std::string badTracker = chunk(2, header(3, 8, false) + f32(1), true);
    const std::string packet = group(0x6755, {group(1, {positionTracker(1, 4, 5, 6), badTracker})});
    EXPECT_FALSE(tree.read(packet));
    expectVec(tree.vec(1, 0), 4, 5, 6);
    EXPECT_NE(tree.tracker(2), nullptr) << "a tracker made before the failure stays";

    psn_chunk* tracker = tree.trackerList->find_child(2);
    EXPECT_FALSE(tracker->deserialize(badTracker.data(), badTracker.size()));
}

TEST(PsnChunkTree, NamesTakeTheWholeDataField)
{
    psn_chunk list(2, nullptr, "list");
    auto* tracker = new psn_info_tracker_list_chunk(2, nullptr, "PSN_INFO_TRACKER_LIST");
    list.add_child(tracker);
    const auto nameOf = [&](std::uint16_t id) {
        return static_cast<const psn_name_data&>(*tracker->find_child(id)->find_child(0)->get_data()).name;
    };
    const std::string withZero("a\0b", 3);
    const std::string bytes = group(2, {infoTracker(1, withZero), infoTracker(2, "Bühne")});
    ASSERT_TRUE(tracker->deserialize(bytes.data(), bytes.size()));
    EXPECT_EQ(nameOf(1), withZero);
    EXPECT_EQ(nameOf(2), "Bühne");

    const std::string empty = group(2, {infoTracker(1, "")});
    ASSERT_TRUE(tracker->deserialize(empty.data(), empty.size()));
    EXPECT_EQ(nameOf(1), "");
}

TEST(PsnChunkTree, PayloadsWriteWhatTheyRead)
{
    psn_packet_header_data header;
    header.timestamp = 0x0102030405060708ull;
    header.version_high = 2;
    header.version_low = 3;
    header.frame_id = 200;
    header.frame_packet_count = 4;
    char bytes[12];
    header.serialize(bytes);
    EXPECT_EQ(std::string(bytes, 12), std::string("\x08\x07\x06\x05\x04\x03\x02\x01\x02\x03\xC8\x04", 12));
    psn_packet_header_data copy;
    copy.deserialize(bytes, 12);
    EXPECT_EQ(copy.timestamp, header.timestamp);
    EXPECT_EQ(copy.frame_id, 200);
    EXPECT_EQ(copy.frame_packet_count, 4);

    psn_vec3_data vec;
    vec.deserialize(vec3(1.5f, -2, 3).data(), 12);
    char out[12];
    vec.serialize(out);
    EXPECT_EQ(std::string(out, 12), vec3(1.5f, -2, 3));
}

TEST(PsnChunkTree, AddChildKeepsOneParentAndNoCycles)
{
    psn_chunk root(1, nullptr, "root");
    auto* a = new psn_chunk(2, nullptr, "a");
    auto* b = new psn_chunk(3, nullptr, "b");
    auto* c = new psn_chunk(4, nullptr, "c");
    root.add_child(a);
    root.add_child(b);
    a->add_child(c);

    root.add_child(a); // already a child: stays in place
    EXPECT_EQ(root.get_children(), (std::vector<psn_chunk*>{a, b}));
    root.add_child(&root);
    c->add_child(&root); // an ancestor
    c->add_child(a);
    EXPECT_EQ(c->get_children().size(), 0u);
    EXPECT_TRUE(root.has_descendant(c));
    EXPECT_TRUE(c->has_ancestor(&root));
    EXPECT_FALSE(root.has_descendant(nullptr));

    b->add_child(c); // moves
    EXPECT_EQ(c->get_parent(), b);
    EXPECT_TRUE(a->get_children().empty());
    EXPECT_FALSE(a->remove_child(c));

    delete b; // takes c with it and leaves the list
    EXPECT_EQ(root.get_children(), (std::vector<psn_chunk*>{a}));
    EXPECT_EQ(root.find_child(3), nullptr);
    EXPECT_EQ(root.find_child(2), a);
}

TEST(PsnChunkTree, RecycledTrackersComeBackAsNew)
{
    DataTree tree;
    auto& list = static_cast<psn_data_tracker_list_chunk&>(*tree.trackerList);
    ASSERT_TRUE(tree.read(group(0x6755, {group(1, {fullTracker(5, 10), fullTracker(6, 20)})})));
    list.recycle_children();
    EXPECT_TRUE(list.get_children().empty());

    // Two trackers were kept and three arrive: ids in their order of appearance, no value carried over.
    ASSERT_TRUE(tree.read(group(0x6755, {group(1, {group(9, {}), positionTracker(6, 1, 2, 3), group(7, {})})})));
    std::vector<std::uint16_t> ids;
    for (const psn_chunk* tracker : list.get_children())
    {
        ids.push_back(tracker->get_id());
        EXPECT_EQ(tracker->get_parent(), &list);
        ASSERT_EQ(tracker->get_children().size(), 4u);
        for (std::uint16_t sub = 1; sub < 3; ++sub)
            expectVec(tree.vec(tracker->get_id(), sub), 0, 0, 0);
        EXPECT_EQ(tree.status(tracker->get_id()), 0);
    }
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{9, 6, 7}));
    expectVec(tree.vec(9, 0), 0, 0, 0);
    expectVec(tree.vec(6, 0), 1, 2, 3);
    expectVec(tree.vec(7, 0), 0, 0, 0);
}

TEST(PsnChunkTree, TrackerListsFindTheFirstChildOfAnIdAsChildrenComeAndGo)
{
    psn_data_tracker_list_chunk list(1, nullptr, "PSN_DATA_TRACKER_LIST");
    auto* a = new psn_chunk(5, nullptr, "a");
    auto* b = new psn_chunk(5, nullptr, "b");
    auto* c = new psn_chunk(6, nullptr, "c");
    list.add_child(a);
    list.add_child(b);
    list.add_child(c);
    EXPECT_EQ(list.find_child(5), a);
    EXPECT_EQ(list.find_child(6), c);
    EXPECT_EQ(list.find_child(7), nullptr);

    ASSERT_TRUE(list.remove_child(a));
    EXPECT_EQ(list.find_child(5), b);
    list.add_child(a);
    EXPECT_EQ(list.find_child(5), b) << "a stands after b now";
    delete b;
    EXPECT_EQ(list.find_child(5), a);

    psn_chunk other(9, nullptr, "other");
    other.add_child(a); // moves
    EXPECT_EQ(list.find_child(5), nullptr);
    list.remove_children();
    EXPECT_EQ(list.find_child(6), nullptr);
}

TEST(PsnChunkTree, ALongListKeepsTheOrderOfFirstAppearance)
{
    // 5,000 trackers of 4,000 ids in a scrambled order, the first 1,000 ids twice; every eighth carries
    // a position.
    constexpr std::size_t mentions = 5000, distinct = 4000;
    const auto idAt = [](std::size_t i) { return static_cast<std::uint16_t>(i % distinct * 40503u); };
    std::string list;
    for (std::size_t i = 0; i < mentions; ++i)
        list += i % 8 == 0 ? positionTracker(idAt(i), static_cast<float>(i), 0, 0) : group(idAt(i), {});
    DataTree tree;
    ASSERT_TRUE(tree.read(group(0x6755, {chunk(1, list, true)})));

    const auto& trackers = tree.trackerList->child_chunks();
    ASSERT_EQ(trackers.size(), distinct);
    for (std::size_t i = 0; i < distinct; ++i)
    {
        ASSERT_EQ(trackers[i]->get_id(), idAt(i)) << i;
        // A second appearance overwrites the position only when it carries one.
        const std::size_t again = i + distinct;
        const float x = again < mentions && again % 8 == 0 ? static_cast<float>(again)
                        : i % 8 == 0                       ? static_cast<float>(i)
                                                           : 0.0f;
        ASSERT_EQ(tree.vec(idAt(i), 0).x, x) << i;
    }
}

TEST(PsnChunkTree, RecyclingTakesBackOnlyTrackersOfItsOwnShape)
{
    struct Case
    {
        const char* name;
        std::function<void(psn_chunk& list)> meddle; // with tracker 5 in the list
    };
    const Case cases[] = {
        {"a chunk added from outside", [](psn_chunk& list) { list.add_child(new psn_chunk(6, nullptr, "foreign")); }},
        {"a tracker that lost a sub-chunk", [](psn_chunk& list) { delete list.find_child(5)->find_child(3); }},
        {"a tracker with a sub-chunk added",
         [](psn_chunk& list) { list.find_child(5)->add_child(new psn_chunk(7, new psn_name_data, "extra")); }},
        {"a sub-chunk with a child of its own",
         [](psn_chunk& list) { list.find_child(5)->find_child(0)->add_child(new psn_chunk(1, nullptr, "deeper")); }},
        {"an info tracker", [](psn_chunk& list) {
             psn_info_tracker_list_chunk infoList(2, nullptr, "PSN_INFO_TRACKER_LIST");
             const std::string bytes = group(2, {infoTracker(6, "name")});
             ASSERT_TRUE(infoList.deserialize(bytes.data(), bytes.size()));
             list.add_child(infoList.find_child(6));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataTree tree;
        auto& list = static_cast<psn_data_tracker_list_chunk&>(*tree.trackerList);
        ASSERT_TRUE(tree.read(group(0x6755, {group(1, {fullTracker(5, 10)})})));
        c.meddle(list);
        list.recycle_children();

        // Each arriving tracker is one of the list's own, whatever the pool was handed.
        ASSERT_TRUE(tree.read(group(0x6755, {group(1, {positionTracker(6, 1, 2, 3), fullTracker(5, 20)})})));
        ASSERT_EQ(list.child_chunks().size(), 2u);
        for (const psn_chunk* tracker : list.child_chunks())
        {
            ASSERT_EQ(tracker->get_children().size(), 4u);
            for (std::uint16_t sub = 0; sub < 4; ++sub)
            {
                ASSERT_EQ(tracker->get_children()[sub]->get_id(), sub);
                EXPECT_TRUE(tracker->get_children()[sub]->get_children().empty());
            }
        }
        expectVec(tree.vec(6, 0), 1, 2, 3);
        expectVec(tree.vec(6, 1), 0, 0, 0);
        EXPECT_EQ(tree.status(6), 0);
        expectVec(tree.vec(5, 2), 26, 27, 28);
        EXPECT_EQ(tree.status(5), 29);
        list.recycle_children();
    }
}
