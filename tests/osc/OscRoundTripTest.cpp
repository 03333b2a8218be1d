#include "osc/OscPacketReader.h"
#include "osc/OscPacketWriter.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace osctest;

namespace
{
struct Expected
{
    OscMessage message;
    std::uint64_t timeTag;
};

class RandomPacket
{
public:
    explicit RandomPacket(std::uint32_t seed) : rng(seed) {}

    // Fills the writer with a random packet and returns the messages a reader must find, in order.
    std::vector<Expected> fill(OscPacketWriter& writer)
    {
        std::vector<Expected> expected;
        if (pick(4) == 0)
        {
            OscMessage m = randomMessage();
            writer.appendMessage(m);
            expected.push_back({m, 1});
        }
        else
        {
            bundle(writer, expected, 0);
        }
        return expected;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::string randomText(int maxLength)
    {
        std::string s(static_cast<std::size_t>(pick(maxLength + 1)), ' ');
        for (char& c : s)
            c = static_cast<char>(1 + pick(255)); // any byte but NUL
        return s;
    }

    OscMessage randomMessage()
    {
        OscMessage m("/" + randomText(20));
        const int count = pick(7);
        for (int i = 0; i < count; ++i)
        {
            switch (pick(3))
            {
            case 0:
            {
                // Any bit pattern: NaNs, infinities and negative zero must come back unchanged.
                const std::uint32_t bits = static_cast<std::uint32_t>(rng());
                float f;
                std::memcpy(&f, &bits, sizeof f);
                m.addFloat32(f);
                break;
            }
            case 1: m.addInt32(static_cast<std::int32_t>(rng())); break;
            default: m.addString(randomText(12)); break;
            }
        }
        return m;
    }

    void bundle(OscPacketWriter& writer, std::vector<Expected>& expected, int depth)
    {
        const std::uint64_t timeTag = (std::uint64_t(rng()) << 32) | rng();
        writer.openBundle(timeTag);
        const int elements = pick(5);
        for (int i = 0; i < elements; ++i)
        {
            if (depth < 3 && pick(4) == 0)
                bundle(writer, expected, depth + 1);
            else
            {
                OscMessage m = randomMessage();
                writer.appendMessage(m);
                expected.push_back({m, timeTag});
            }
        }
        writer.closeBundle();
    }

    std::mt19937 rng;
};

void expectSameArguments(const OscMessage& sent, const OscMessage& got)
{
    ASSERT_EQ(got.typeTags, sent.typeTags);
    ASSERT_EQ(got.argumentIndex.size(), sent.argumentIndex.size());
    // Read both through argument readers: the built message's offsets count from its arguments, the
    // parsed message's from its first byte.
    OscArgumentReader fromSent(sent);
    OscArgumentReader fromGot(got);
    for (std::size_t k = 0; k < sent.typeTags.size(); ++k)
    {
        const auto [sentOffset, size] = sent.argumentIndex[k];
        EXPECT_EQ(got.argumentIndex[k].second, size);
        const std::string sentBytes(sent.argumentBytes.data() + sentOffset, size);
        const std::string gotBytes(got.argumentBytes.data() + got.argumentIndex[k].first, size);
        EXPECT_EQ(hex(gotBytes), hex(sentBytes)) << "argument " << k;
        switch (sent.typeTags[k])
        {
        case 's': EXPECT_EQ(fromGot.readString(), fromSent.readString()); break;
        case 'i': EXPECT_EQ(fromGot.readInt32(), fromSent.readInt32()); break;
        default:
            fromGot.skipArgument();
            fromSent.skipArgument();
        }
    }
    EXPECT_EQ(fromGot.error, 0);
    EXPECT_EQ(fromSent.error, 0);
    EXPECT_EQ(fromGot.remainingArguments(), 0u);
}
} // namespace

TEST(OscRoundTrip, RandomPacketsReadBackAsWritten)
{
    OscPacketWriter writer; // reused, as the receivers do
    for (std::uint32_t seed = 1; seed <= 400; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomPacket random(seed);
        writer.reset();
        const std::vector<Expected> expected = random.fill(writer);
        ASSERT_EQ(writer.error, 0);

        OscPacketReader reader;
        reader.load(writer.data(), writer.size());
        ASSERT_EQ(reader.error, 0);
        for (const Expected& e : expected)
        {
            const OscMessage* got = reader.nextMessage();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->error, 0);
            EXPECT_EQ(got->address, e.message.address);
            EXPECT_EQ(got->timeTag, e.timeTag);
            expectSameArguments(e.message, *got);
        }
        EXPECT_EQ(reader.nextMessage(), nullptr);
    }
}

// Damaged packets: whatever the reader makes of them, it reads only inside the packet (the sanitizer
// build checks each byte), and it hands out messages only when everything parsed.
TEST(OscRoundTrip, DamagedPacketsAreReadSafely)
{
    std::mt19937 rng(2024);
    OscPacketWriter writer;
    int refused = 0;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed)
    {
        RandomPacket random(seed);
        writer.reset();
        random.fill(writer);
        std::vector<char> damaged(writer.data(), writer.data() + writer.size());
        switch (rng() % 4)
        {
        case 0: // cut short, anywhere
            damaged.resize(rng() % (damaged.size() + 1));
            break;
        case 1: // a few bytes changed
            for (int i = 0; i < 3; ++i)
                damaged[rng() % damaged.size()] = static_cast<char>(rng());
            break;
        case 2: // a 32-bit word made large, as a size or blob count would be
        {
            const std::size_t at = (rng() % (damaged.size() / 4)) * 4;
            const std::uint32_t v = 0xFFFFFFFFu - (rng() % 64);
            for (int i = 0; i < 4; ++i)
                damaged[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
            break;
        }
        default: // a zero byte turned into a type tag or padding that is not allowed
            for (char& c : damaged)
                if (c == 0 && rng() % 8 == 0)
                {
                    c = "bchisTFm"[rng() % 8];
                    break;
                }
        }
        damaged.shrink_to_fit();

        OscPacketReader reader;
        reader.load(damaged.data(), damaged.size());
        if (reader.error != 0)
        {
            ++refused;
            EXPECT_EQ(reader.nextMessage(), nullptr);
            continue;
        }
        while (const OscMessage* m = reader.nextMessage())
        {
            ASSERT_EQ(m->error, 0);
            ASSERT_EQ(m->argumentIndex.size(), m->typeTags.size());
            OscArgumentReader args(*m);
            for (char tag : m->typeTags)
            {
                if (tag == 's')
                    args.readString();
                else if (tag == 'i')
                    args.readInt32();
                else
                    args.skipArgument();
            }
            EXPECT_EQ(args.error, 0);
        }
    }
    EXPECT_GT(refused, 500); // the damage is real
}
