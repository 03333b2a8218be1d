#include "osc/OscPacketReader.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace osctest;

namespace
{
using Index = std::vector<std::pair<std::size_t, std::size_t>>;

OscMessage parsed(const std::string& hexBytes)
{
    const std::vector<char> raw = exactBytes(hexBytes);
    OscMessage m("/not/yet");
    m.addInt32(99); // parseFrom must replace everything
    m.timeTag = 77;
    m.error = 5;
    m.parseFrom(raw.data(), raw.size());
    return m;
}

std::vector<const OscMessage*> allMessages(OscPacketReader& reader)
{
    std::vector<const OscMessage*> out;
    while (const OscMessage* m = reader.nextMessage())
        out.push_back(m);
    return out;
}
} // namespace

TEST(OscMessageParse, SingleIntMessage)
{
    const OscMessage m = parsed("2F 61 00 00 2C 69 00 00 00 00 00 07");
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.address, "/a");
    EXPECT_EQ(m.typeTags, "i");
    EXPECT_EQ(m.argumentIndex, (Index{{8, 4}}));
    EXPECT_EQ(m.timeTag, 1u);
    EXPECT_EQ(hex(m.argumentBytes), "2F 61 00 00 2C 69 00 00 00 00 00 07");
    OscArgumentReader args(m);
    EXPECT_EQ(args.readInt32(), 7);
    EXPECT_EQ(args.error, 0);
}

TEST(OscMessageParse, EveryTypeTagGetsItsExtent)
{
    // b (5 bytes of data), d, h, f, i, s, F, T
    const OscMessage m = parsed("2F 61 00 00 "
                                "2C 62 64 68 66 69 73 46 54 00 00 00 "
                                "00 00 00 05 01 02 03 04 05 00 00 00 "
                                "3F F0 00 00 00 00 00 00 "
                                "00 00 00 00 00 00 00 2A "
                                "3F 80 00 00 "
                                "FF FF FF FF "
                                "68 69 00 00");
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.typeTags, "bdhfisFT");
    EXPECT_EQ(m.argumentIndex, (Index{{16, 9}, {28, 8}, {36, 8}, {44, 4}, {48, 4}, {52, 3}, {56, 0}, {56, 0}}));

    const OscMessage flags = parsed("2F 61 00 00 2C 54 46 00");
    EXPECT_EQ(flags.error, 0);
    EXPECT_EQ(flags.argumentIndex, (Index{{8, 0}, {8, 0}}));
}

TEST(OscMessageParse, MalformedMessagesAreRefused)
{
    struct Case
    {
        const char* name;
        const char* hexBytes;
        OscError error;
    };
    const Case cases[] = {
        {"empty", "", OscError::BadAddress},
        {"address without NUL", "2F 61 62 63", OscError::BadAddress},
        {"address padding past the end", "2F 61 00", OscError::BadAddress},
        {"address not starting with /", "61 00 00 00 2C 00 00 00", OscError::BadAddress},
        {"non-zero address padding", "2F 61 00 01 2C 00 00 00", OscError::BadAddress},
        {"no type tag string", "2F 61 00 00", OscError::BadTypeTags},
        {"type tags not starting with ,", "2F 61 00 00 69 00 00 00 00 00 00 07", OscError::BadTypeTags},
        {"type tags without NUL", "2F 61 00 00 2C 69 69 69", OscError::BadTypeTags},
        {"type tag padding past the end", "2F 61 00 00 2C 69 00", OscError::BadTypeTags},
        {"non-zero type tag padding", "2F 61 00 00 2C 69 00 01 00 00 00 07", OscError::BadTypeTags},
        {"type tag c", "2F 61 00 00 2C 63 00 00 00 00 00 41", OscError::UnsupportedTypeTag},
        {"type tag m", "2F 61 00 00 2C 6D 00 00 00 00 00 00", OscError::UnsupportedTypeTag},
        {"type tag N", "2F 61 00 00 2C 4E 00 00", OscError::UnsupportedTypeTag},
        {"int past the end", "2F 61 00 00 2C 69 00 00", OscError::BadArguments},
        {"double past the end", "2F 61 00 00 2C 64 00 00 00 00 00 00", OscError::BadArguments},
        {"string without NUL", "2F 61 00 00 2C 73 00 00 41 42 43 44", OscError::BadArguments},
        {"non-zero string padding", "2F 61 00 00 2C 73 00 00 41 00 42 00", OscError::BadArguments},
        {"string at the very end", "2F 61 00 00 2C 69 73 00 00 00 00 01", OscError::BadArguments},
        {"blob without a count", "2F 61 00 00 2C 62 00 00", OscError::BadArguments},
        {"blob data past the end", "2F 61 00 00 2C 62 00 00 00 00 00 01", OscError::BadArguments},
        {"blob count 2^32-4", "2F 61 00 00 2C 62 00 00 FF FF FF FC", OscError::BadArguments},
        {"blob padding not zero", "2F 61 00 00 2C 62 00 00 00 00 00 01 41 42 00 00", OscError::BadArguments},
        {"four bytes left over", "2F 61 00 00 2C 69 00 00 00 00 00 07 00 00 00 00", OscError::BadArguments},
        {"length not a multiple of 4", "2F 61 00 00 2C 00 00 00 00", OscError::BadArguments},
    };
    for (const auto& c : cases)
    {
        const OscMessage m = parsed(c.hexBytes);
        EXPECT_EQ(m.error, static_cast<int>(c.error)) << c.name;
        EXPECT_EQ(m.timeTag, 1u) << c.name;
    }
}

TEST(OscPacketReader, BundleWithThePositionMessage)
{
    const std::string raw = bytes("23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 01 00 00 00 24 " + positionMessageHex);
    ASSERT_EQ(raw.size(), 56u);
    OscPacketReader reader;
    reader.load(raw.data(), raw.size());
    EXPECT_EQ(reader.error, 0);
    const auto messages = allMessages(reader);
    ASSERT_EQ(messages.size(), 1u);
    const OscMessage& m = *messages[0];
    EXPECT_EQ(m.address, "/trkr/src/5/xyz");
    EXPECT_EQ(m.typeTags, "fff");
    EXPECT_EQ(m.argumentIndex, (Index{{24, 4}, {28, 4}, {32, 4}}));
    EXPECT_EQ(m.timeTag, 1u);
    EXPECT_EQ(reader.nextMessage(), nullptr);
}

TEST(OscPacketReader, MessagesTakeTheTimeTagOfTheirInnermostBundle)
{
    OscPacketWriter w;
    w.openBundle(1)
        .appendMessage(OscMessage("/outer/1"))
        .openBundle(2)
        .appendMessage(OscMessage("/inner/1"))
        .openBundle(0x0102030405060708ull)
        .closeBundle() // empty: yields nothing
        .appendMessage(OscMessage("/inner/2"))
        .closeBundle()
        .appendMessage(OscMessage("/outer/2"))
        .closeBundle();
    OscPacketReader reader;
    reader.load(w.data(), w.size());
    ASSERT_EQ(reader.error, 0);
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const OscMessage* m : allMessages(reader))
        seen.emplace_back(m->address, m->timeTag);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"/outer/1", 1}, {"/inner/1", 2}, {"/inner/2", 2}, {"/outer/2", 1}}));
}

TEST(OscPacketReader, PacketsThatYieldNothing)
{
    const std::string header = "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 01 ";
    const std::string message = "00 00 00 08 2F 61 00 00 2C 00 00 00 "; // one good element
    struct Case
    {
        const char* name;
        std::string hexBytes;
        OscError error;
    };
    const Case cases[] = {
        {"empty packet", "", OscError::None},
        {"empty bundle as written", header + "00 00 00 00", OscError::None},
        {"13 bytes", "2F 61 00 00 2C 00 00 00 00 00 00 00 00", OscError::BadPacketSize},
        {"bundle of header and time tag only", header, OscError::BadBundle},
        {"wrong bundle marker", "23 62 75 6E 64 6C 65 21 00 00 00 00 00 00 00 01 00 00 00 00", OscError::BadBundle},
        {"element size 6 after a good one", header + message + "00 00 00 06 2F 61 00 00", OscError::BadBundle},
        {"element past the end", header + message + "00 00 00 10 2F 61 00 00 2C 00 00 00", OscError::BadBundle},
        {"element size 2^32-4", header + "FF FF FF FC 2F 61 00 00", OscError::BadBundle},
        {"nested bundle too short", header + "00 00 00 10 " + header, OscError::BadBundle},
        {"bad message after a good one", header + message + "00 00 00 08 2F 61 00 00 2C 63 00 00", OscError::UnsupportedTypeTag},
        {"bad message in a nested bundle", header + "00 00 00 1C " + header + "00 00 00 08 61 00 00 00 2C 00 00 00", OscError::BadAddress},
        {"single bad message", "2F 61 00 00 2C 69 00 00", OscError::BadArguments},
    };
    for (const auto& c : cases)
    {
        const std::vector<char> raw = exactBytes(c.hexBytes);
        OscPacketReader reader;
        reader.load(raw.data(), raw.size());
        EXPECT_EQ(reader.error, static_cast<int>(c.error)) << c.name;
        EXPECT_EQ(reader.nextMessage(), nullptr) << c.name;
    }
}

TEST(OscArgumentReader, ReadsInOrderAndKeepsTheFirstError)
{
    const OscMessage m = parsed("2F 61 00 00 2C 73 69 00 68 65 6C 6C 6F 00 00 00 FF FF FF FE");
    ASSERT_EQ(m.error, 0);

    OscArgumentReader wrongOrder(m);
    EXPECT_EQ(wrongOrder.readInt32(), 0);
    EXPECT_EQ(wrongOrder.error, static_cast<int>(OscError::WrongArgumentType));
    EXPECT_EQ(wrongOrder.readString(), "");
    EXPECT_EQ(wrongOrder.error, static_cast<int>(OscError::WrongArgumentType));
    EXPECT_EQ(wrongOrder.remainingArguments(), 2u);

    OscArgumentReader inOrder(m);
    EXPECT_TRUE(inOrder.checkNextType('s'));
    EXPECT_EQ(inOrder.remainingArguments(), 2u); // checking does not move
    EXPECT_EQ(inOrder.readString(), "hello");
    EXPECT_EQ(inOrder.readInt32(), -2);
    EXPECT_EQ(inOrder.error, 0);
    EXPECT_EQ(inOrder.remainingArguments(), 0u);
    EXPECT_EQ(inOrder.readInt32(), 0);
    EXPECT_EQ(inOrder.error, static_cast<int>(OscError::MissingArgument));

    OscArgumentReader skipping(m);
    skipping.skipArgument();
    skipping.skipArgument();
    EXPECT_EQ(skipping.error, 0);
    skipping.skipArgument();
    EXPECT_EQ(skipping.error, static_cast<int>(OscError::MissingArgument));
    EXPECT_EQ(skipping.remainingArguments(), 0u);
}

TEST(OscArgumentReader, SkipMovesPastAnErrorButReadsDoNot)
{
    OscMessage built("/qv");
    built.addString("x").addInt32(5).addInt32(6);
    OscArgumentReader args(built);
    EXPECT_FALSE(args.checkNextType('i'));
    EXPECT_EQ(args.error, static_cast<int>(OscError::WrongArgumentType));
    args.skipArgument();
    EXPECT_EQ(args.remainingArguments(), 2u);
    EXPECT_FALSE(args.checkNextType('i')); // the error stays
    EXPECT_EQ(args.readInt32(), 0);
    EXPECT_EQ(args.remainingArguments(), 2u);
}

TEST(OscArgumentReader, StartsWithTheMessageError)
{
    // The string runs past the end: the message keeps error 3 and its parsed first argument.
    const OscMessage m = parsed("2F 61 00 00 2C 69 73 00 00 00 00 07 41 42 43 44");
    ASSERT_EQ(m.error, static_cast<int>(OscError::BadArguments));
    ASSERT_EQ(m.argumentIndex.size(), 1u);
    OscArgumentReader args(m);
    EXPECT_EQ(args.error, static_cast<int>(OscError::BadArguments));
    EXPECT_FALSE(args.checkNextType('i'));
    EXPECT_EQ(args.readInt32(), 0);
    args.skipArgument();
    EXPECT_EQ(args.readString(), "");
    EXPECT_EQ(args.error, static_cast<int>(OscError::BadArguments));
}

TEST(OscPacketReader, NestingAsDeepAsTheLargestDatagramAllows)
{
    // 3,000 levels with one message at the bottom: close to the 65,507 bytes a UDP datagram can carry.
    OscPacketWriter w;
    for (std::uint64_t level = 1; level <= 3000; ++level)
        w.openBundle(level);
    w.appendMessage(OscMessage("/deep"));
    for (int level = 0; level < 3000; ++level)
        w.closeBundle();
    ASSERT_EQ(w.error, 0);
    ASSERT_LE(w.size(), 65507u);

    OscPacketReader reader;
    reader.load(w.data(), w.size());
    EXPECT_EQ(reader.error, 0);
    const OscMessage* m = reader.nextMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->address, "/deep");
    EXPECT_EQ(m->timeTag, 3000u);
}
