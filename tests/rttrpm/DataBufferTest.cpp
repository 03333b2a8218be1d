#include "rttrpm/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
void load(DataBuffer& buffer, const std::vector<std::uint8_t>& bytes)
{
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    buffer.setSize(bytes.size());
}

std::size_t back(std::size_t k)
{
    return std::numeric_limits<std::size_t>::max() - k + 1;
}
} // namespace

TEST(DataBuffer, NewBufferIsEmptyAndRefusesToRead)
{
    DataBuffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data()[0], 0);
    EXPECT_EQ(buffer.data()[DataBuffer::capacity - 1], 0);
    EXPECT_THROW(buffer.readUInt8(), DataBuffer::ReadException);
    try
    {
        buffer.skip(1);
        FAIL() << "skip past the end did not throw";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "Buffer too small");
    }
}

TEST(DataBuffer, ReadsEachWidthInBothByteOrders)
{
    DataBuffer buffer;
    load(buffer, {0x12, 0x34});
    EXPECT_EQ(buffer.readUInt16(false), 0x1234);
    buffer.setSize(2);
    EXPECT_EQ(buffer.readUInt16(true), 0x3412);

    load(buffer, {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(buffer.readUInt32(false), 0x12345678u);
    EXPECT_EQ(buffer.readUInt32(true), 0x78563412u);

    load(buffer, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF});
    EXPECT_EQ(buffer.readDouble(false), 1.0);
    EXPECT_EQ(buffer.readDouble(true), -1.0);
}

TEST(DataBuffer, FailedReadLeavesTheCursorAndTheBufferUsable)
{
    DataBuffer buffer;
    load(buffer, {0x12, 0x34});
    buffer.readUInt16(false);
    EXPECT_THROW(buffer.readUInt8(), DataBuffer::ReadException);
    buffer.skip(back(2));
    EXPECT_EQ(buffer.readUInt8(), 0x12) << "the failed read moved the cursor";

    load(buffer, {1, 2, 3});
    EXPECT_THROW(buffer.readUInt32(false), DataBuffer::ReadException);
    EXPECT_THROW(buffer.readDouble(false), DataBuffer::ReadException);
    EXPECT_THROW(buffer.readString(4), DataBuffer::ReadException);
    EXPECT_EQ(buffer.readUInt8(), 1);
    buffer.setSize(3);
    buffer.skip(3);
    buffer.skip(0);
    EXPECT_EQ(buffer.readString(0), "");
    EXPECT_THROW(buffer.skip(1), DataBuffer::ReadException);
}

TEST(DataBuffer, SkipOfATwosComplementMovesBack)
{
    DataBuffer buffer;
    std::vector<std::uint8_t> bytes(12);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    load(buffer, bytes);
    buffer.skip(10);
    buffer.skip(back(3));
    EXPECT_EQ(buffer.readUInt8(), 7);
    // Before the first byte wraps to far past the end.
    EXPECT_THROW(buffer.skip(back(9)), DataBuffer::ReadException);
    EXPECT_EQ(buffer.readUInt8(), 8);
}

TEST(DataBuffer, ReadStringKeepsZeroBytesAndNeverWraps)
{
    DataBuffer buffer;
    load(buffer, {0x41, 0x00, 0x42});
    const std::string text = buffer.readString(3);
    EXPECT_EQ(text, std::string("A\0B", 3));

    // A length that wraps the cursor round to the start must not read the whole address space.
    buffer.setSize(3);
    buffer.readUInt8();
    EXPECT_THROW(buffer.readString(back(1)), DataBuffer::ReadException);
    EXPECT_EQ(buffer.readUInt8(), 0x00);
}

TEST(DataBuffer, SizeNeverExceedsTheStorage)
{
    DataBuffer buffer;
    buffer.setSize(DataBuffer::capacity + 100);
    EXPECT_EQ(buffer.size(), DataBuffer::capacity);
    EXPECT_THROW(buffer.skip(DataBuffer::capacity + 1), DataBuffer::ReadException);
}

TEST(DataBuffer, MovedFromBufferReadsNothing)
{
    DataBuffer buffer;
    load(buffer, {9, 8});
    DataBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.readUInt16(false), 0x0908);
    EXPECT_EQ(buffer.size(), 0u); // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_THROW(buffer.readUInt8(), DataBuffer::ReadException);
}
