#include "osc/OscMessage.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace osctest;

namespace
{
std::string written(const OscMessage& m, bool withSize)
{
    OscByteStorage out;
    m.writeTo(out, withSize);
    return hex(out);
}

float floatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

TEST(OscByteStorage, GrowsToTwiceTheUnroundedNeedAndZeroFills)
{
    struct Case
    {
        std::size_t filled, n, capacity, size;
    };
    const Case cases[] = {
        {0, 0, 200, 0},     // nothing to add
        {0, 5, 200, 8},     // rounded to 4
        {196, 4, 200, 200}, // exactly full: no growth
        {196, 3, 200, 200}, // rounded to 200: still fits
        {196, 5, 402, 204}, // 201 needed -> 402
        {200, 1, 402, 204},
    };
    for (const auto& c : cases)
    {
        OscByteStorage store;
        ASSERT_EQ(store.capacity(), 200u);
        if (c.filled != 0)
            std::memset(store.appendPadded(c.filled), 0x5A, c.filled);
        char* p = store.appendPadded(c.n);
        EXPECT_EQ(p, store.data() + c.filled);
        EXPECT_EQ(store.capacity(), c.capacity) << "filled " << c.filled << " n " << c.n;
        EXPECT_EQ(store.size(), c.size);
        for (std::size_t i = c.filled; i < store.size(); ++i)
            EXPECT_EQ(store.data()[i], 0) << i;
    }
}

TEST(OscByteStorage, GrowsToTwiceTheNeedWhenOnlyThePaddingDoesNotFit)
{
    OscByteStorage store;
    store.appendPadded(196);
    store.appendPadded(5);
    ASSERT_EQ(store.capacity(), 402u);
    ASSERT_EQ(store.size(), 204u);
    // 204 + 197 = 401 fits, but the padded 404 does not.
    store.appendPadded(197);
    EXPECT_EQ(store.capacity(), 802u);
    EXPECT_EQ(store.size(), 404u);
}

TEST(OscByteStorage, ClearKeepsCapacityAndReusedBytesComeBackZero)
{
    OscByteStorage store;
    std::memset(store.appendPadded(300), 0x7F, 300);
    const std::size_t grown = store.capacity();
    EXPECT_EQ(grown, 600u);
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.capacity(), grown);
    const char* p = store.appendPadded(300);
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(p[i], 0) << i;
}

TEST(OscByteStorage, ImpossibleSizeIsALengthFailureNotAWrap)
{
    OscByteStorage store;
    store.appendPadded(8);
    EXPECT_THROW(store.appendPadded(std::numeric_limits<std::size_t>::max() - 2), std::length_error);
    EXPECT_EQ(store.size(), 8u);
}

TEST(OscMessage, PositionMessageWithAndWithoutSizePrefix)
{
    const OscMessage m = positionMessage("5", 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(m.timeTag, 1u);
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(m.typeTags, "fff");
    EXPECT_EQ(written(m, true), "00 00 00 24 " + positionMessageHex);
    EXPECT_EQ(written(m, false), positionMessageHex);

    // A two-digit tracker: 16 characters of address take 20 bytes.
    const OscMessage two = positionMessage("12", 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(written(two, true).substr(0, 11), "00 00 00 28");
    OscByteStorage out;
    two.writeTo(out, true);
    EXPECT_EQ(out.size(), 44u);
}

TEST(OscMessage, FieldsArePaddedToGroupsOfFour)
{
    // Size of each written message and the size prefix; the prefix always counts the rest.
    struct Case
    {
        const char* address;
        int ints; // number of int32 arguments
        std::size_t size;
    };
    const Case cases[] = {
        {"/ab", 0, 4 + 4},  // 3 characters + NUL: exactly 4; no arguments: "," NUL NUL NUL
        {"/abc", 0, 8 + 4}, // the NUL starts a new group
        {"/abc", 1, 8 + 4 + 4},  // ",i" NUL: 3 -> 4
        {"/abc", 2, 8 + 4 + 8},  // ",ii" NUL: exactly 4
        {"/abc", 3, 8 + 8 + 12}, // ",iii" NUL: 5 -> 8
        {"/abc", 4, 8 + 8 + 16}, // ",iiii" NUL: 6 -> 8
        {"/abcdefg", 5, 12 + 8 + 20}, // ",iiiii" NUL: 7 -> 8
    };
    for (const auto& c : cases)
    {
        OscMessage m(c.address);
        for (int i = 0; i < c.ints; ++i)
            m.addInt32(i);
        OscByteStorage plain, prefixed;
        m.writeTo(plain, false);
        m.writeTo(prefixed, true);
        EXPECT_EQ(plain.size(), c.size) << c.address << " " << c.ints;
        ASSERT_EQ(prefixed.size(), c.size + 4);
        EXPECT_EQ(hex(prefixed.data(), 4), hex(bytes("00 00 00") + static_cast<char>(c.size)));
        EXPECT_EQ(std::string(prefixed.data() + 4, c.size), std::string(plain.data(), plain.size()));
    }
    EXPECT_EQ(written(OscMessage("/ab"), false), "2F 61 62 00 2C 00 00 00");
}

TEST(OscMessage, ArgumentsAreStoredBigEndianWithTheirIndex)
{
    struct Case
    {
        const char* name;
        void (*add)(OscMessage&);
        char tag;
        std::size_t indexSize;
        const char* argumentHex;
    };
    const Case cases[] = {
        {"1.0", [](OscMessage& m) { m.addFloat32(1.0f); }, 'f', 4, "3F 80 00 00"},
        {"-0.0", [](OscMessage& m) { m.addFloat32(-0.0f); }, 'f', 4, "80 00 00 00"},
        {"NaN payload kept", [](OscMessage& m) { m.addFloat32(floatFromBits(0x7FA00001u)); }, 'f', 4, "7F A0 00 01"},
        {"-2", [](OscMessage& m) { m.addInt32(-2); }, 'i', 4, "FF FF FF FE"},
        {"2781", [](OscMessage& m) { m.addInt32(2781); }, 'i', 4, "00 00 0A DD"},
        {"57005", [](OscMessage& m) { m.addInt32(57005); }, 'i', 4, "00 00 DE AD"},
        {"INT32_MIN", [](OscMessage& m) { m.addInt32(std::numeric_limits<std::int32_t>::min()); }, 'i', 4, "80 00 00 00"},
        {"empty text", [](OscMessage& m) { m.addString(""); }, 's', 1, "00 00 00 00"},
        {"3 characters", [](OscMessage& m) { m.addString("abc"); }, 's', 4, "61 62 63 00"},
        {"4 characters", [](OscMessage& m) { m.addString("abcd"); }, 's', 5, "61 62 63 64 00 00 00 00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OscMessage m("/x");
        m.addInt32(0x01020304); // a first argument, so that offsets other than 0 are seen
        c.add(m);
        EXPECT_EQ(m.typeTags, std::string("i") + c.tag);
        ASSERT_EQ(m.argumentIndex.size(), 2u);
        EXPECT_EQ(m.argumentIndex[1], std::make_pair(std::size_t(4), c.indexSize));
        EXPECT_EQ(hex(m.argumentBytes), std::string("01 02 03 04 ") + c.argumentHex);
        EXPECT_EQ(m.error, 0);
    }
}

TEST(OscMessage, MixedArgumentsWrittenInOrder)
{
    OscMessage m("/qv");
    m.addInt32(0xADD).addString("name").addFloat32(0.5f);
    EXPECT_EQ(written(m, true), "00 00 00 1C "
                                "2F 71 76 00 2C 69 73 66 00 00 00 00 "
                                "00 00 0A DD 6E 61 6D 65 00 00 00 00 3F 00 00 00");
}

TEST(OscMessage, MessageWithAnErrorWritesNothing)
{
    OscMessage m = positionMessage("5", 1, 2, 3);
    m.error = static_cast<int>(OscError::BadArguments);
    for (bool withSize : {false, true})
    {
        OscByteStorage out;
        std::memset(out.appendPadded(4), 0x11, 4);
        m.writeTo(out, withSize);
        EXPECT_EQ(hex(out), "11 11 11 11") << withSize;
    }
}

TEST(OscMessage, ResetMessageWritesAsANewOneAndKeepsItsStorage)
{
    OscMessage reused("/a/much/longer/address/than/the/next/one");
    reused.addString("text").addInt32(7).addFloat32(1.0f);
    reused.error = static_cast<int>(OscError::BadArguments);
    reused.timeTag = 9;
    const auto capacity = reused.argumentBytes.capacity();

    reused.reset("/trkr/src/5/xyz");
    reused.addFloat32(1.0f).addFloat32(2.0f).addFloat32(3.0f);
    OscMessage fresh("/trkr/src/5/xyz");
    fresh.addFloat32(1.0f).addFloat32(2.0f).addFloat32(3.0f);

    EXPECT_EQ(reused.timeTag, 1u);
    EXPECT_EQ(reused.error, 0);
    EXPECT_EQ(reused.typeTags, "fff");
    EXPECT_EQ(reused.argumentIndex, fresh.argumentIndex);
    EXPECT_EQ(written(reused, true), written(fresh, true));
    EXPECT_EQ(reused.argumentBytes.capacity(), capacity);
}
