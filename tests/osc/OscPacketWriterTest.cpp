#include "osc/OscPacketWriter.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

using namespace osctest;

namespace
{
OscMessage eulerMessage()
{
    OscMessage m("/trkr/src/3/euler");
    m.addInt32(1).addFloat32(0).addFloat32(0).addFloat32(0);
    return m;
}

OscMessage quaternionMessage()
{
    OscMessage m("/trkr/src/3/quaternion");
    m.addFloat32(0).addFloat32(0).addFloat32(0).addFloat32(1);
    return m;
}

OscMessage messageWithError(OscError e)
{
    OscMessage m("/bad");
    m.addInt32(1);
    m.error = static_cast<int>(e);
    return m;
}

const std::string bundleHeader1 = "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 01";
} // namespace

TEST(OscPacketWriter, NewWriterPresentsNothing)
{
    OscPacketWriter w;
    EXPECT_EQ(w.data(), nullptr);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_EQ(w.error, 0);
}

TEST(OscPacketWriter, BundleSizes)
{
    struct Case
    {
        const char* name;
        void (*fill)(OscPacketWriter&);
        std::size_t size;
    };
    const Case cases[] = {
        {"opened only", [](OscPacketWriter& w) { w.openBundle(1); }, 16},
        {"empty bundle", [](OscPacketWriter& w) { w.openBundle(1).closeBundle(); }, 20},
        {"position, one digit", [](OscPacketWriter& w) { w.openBundle(1).appendMessage(positionMessage("5", 1, 2, 3)).closeBundle(); }, 16 + 40},
        {"position, two digits", [](OscPacketWriter& w) { w.openBundle(1).appendMessage(positionMessage("42", 1, 2, 3)).closeBundle(); }, 16 + 44},
        {"euler", [](OscPacketWriter& w) { w.openBundle(1).appendMessage(eulerMessage()).closeBundle(); }, 16 + 48},
        {"quaternion", [](OscPacketWriter& w) { w.openBundle(1).appendMessage(quaternionMessage()).closeBundle(); }, 16 + 52},
        {"26 positions", [](OscPacketWriter& w) {
             w.openBundle(1);
             for (int i = 0; i < 26; ++i)
                 w.appendMessage(positionMessage("7", 1, 2, 3));
             w.closeBundle();
         }, 16 + 26 * 40},
    };
    for (const auto& c : cases)
    {
        OscPacketWriter w;
        c.fill(w);
        EXPECT_EQ(w.size(), c.size) << c.name;
        EXPECT_EQ(w.error, 0) << c.name;
    }

    OscPacketWriter empty;
    empty.openBundle(1).closeBundle();
    EXPECT_EQ(hex(empty), bundleHeader1 + " 00 00 00 00");

    OscPacketWriter one;
    one.openBundle(1).appendMessage(positionMessage("5", 1, 2, 3)).closeBundle();
    EXPECT_EQ(hex(one), bundleHeader1 + " 00 00 00 24 " + positionMessageHex);
}

TEST(OscPacketWriter, NestedBundlesCarryTheirSizeInTheSlotBeforeThem)
{
    OscPacketWriter w;
    w.openBundle(1).openBundle(2).appendMessage(positionMessage("5", 1, 2, 3)).closeBundle().closeBundle();
    EXPECT_EQ(hex(w), bundleHeader1 + " 00 00 00 38 " + "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 02 "
                          + "00 00 00 24 " + positionMessageHex);
    EXPECT_EQ(w.size(), 76u);

    w.reset().openBundle(1).openBundle(2).closeBundle().closeBundle();
    EXPECT_EQ(hex(w), bundleHeader1 + " 00 00 00 14 " + "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 02 "
                          + "00 00 00 00");
    EXPECT_EQ(w.size(), 40u);

    // Three levels with a message after the innermost bundle: each slot counts to the end of its
    // own bundle's last element.
    w.reset().openBundle(1).openBundle(2).openBundle(3).closeBundle().appendMessage(OscMessage("/ab")).closeBundle().closeBundle();
    EXPECT_EQ(hex(w), bundleHeader1 + " 00 00 00 34 "                        // middle: 16 + 24 + 12
                          + "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 02 00 00 00 14 "
                          + "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 03 00 00 00 00 "
                          + "00 00 00 08 2F 61 62 00 2C 00 00 00");
}

// Operations: O openBundle(1), C closeBundle, A append a good message, E append a message with
// error 3. The state goes on after an error; the error and the empty packet stay until reset.
TEST(OscPacketWriter, ErrorsAndStates)
{
    struct Case
    {
        const char* ops;
        int error;
        std::size_t size; // when there is no error
    };
    const Case cases[] = {
        {"", 0, 0},
        {"A", 0, 8},           // a single message, no size prefix
        {"OC", 0, 20},
        {"OCOC", 0, 40},       // a second top-level bundle right behind the first, no error
        {"AO", 0, 24},         // likewise after a single message
        {"C", 8, 0},
        {"OCC", 8, 0},
        {"AA", 10, 0},
        {"OCA", 10, 0},
        {"E", 3, 0},
        {"OE", 3, 0},
        {"CAA", 8, 0},         // the first error stays
        {"OECC", 3, 0},
        {"AAOE", 10, 0},
    };
    for (const auto& c : cases)
    {
        OscPacketWriter w;
        for (const char* op = c.ops; *op; ++op)
        {
            switch (*op)
            {
            case 'O': w.openBundle(1); break;
            case 'C': w.closeBundle(); break;
            case 'A': w.appendMessage(OscMessage("/ab")); break;
            case 'E': w.appendMessage(messageWithError(OscError::BadArguments)); break;
            }
        }
        EXPECT_EQ(w.error, c.error) << c.ops;
        EXPECT_EQ(w.size(), c.size) << c.ops;
        if (c.size == 0)
            EXPECT_EQ(w.data(), nullptr) << c.ops;
    }
}

TEST(OscPacketWriter, ResetClearsEverythingAndKeepsTheStorage)
{
    OscPacketWriter w;
    w.openBundle(1).openBundle(2);
    for (int i = 0; i < 40; ++i)
        w.appendMessage(positionMessage("9", 1, 2, 3));
    w.closeBundle().closeBundle().closeBundle();
    ASSERT_EQ(w.error, 8);

    w.reset();
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_EQ(w.data(), nullptr);
    // Nothing is left open: a single message is a complete packet again.
    w.appendMessage(positionMessage("5", 1, 2, 3));
    EXPECT_EQ(hex(w), positionMessageHex);
    const char* first = w.data();

    // Refilled to the same size, the writer does not move its bytes: the capacity was kept.
    w.reset().openBundle(1).openBundle(2);
    for (int i = 0; i < 40; ++i)
        w.appendMessage(positionMessage("9", 1, 2, 3));
    w.closeBundle().closeBundle();
    EXPECT_EQ(w.data(), first);
    EXPECT_EQ(w.size(), 16u + 4 + 16 + 40 * 40);
}
