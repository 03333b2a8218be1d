#include "rttrpm/DataBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

const char* DataBuffer::ReadException::what() const noexcept
{
    return "Buffer too small";
}

DataBuffer::DataBuffer() : buffer(new std::uint8_t[capacity]())
{
}

DataBuffer::DataBuffer(DataBuffer&& other) noexcept
    : buffer(std::move(other.buffer)),
      dataSize(std::exchange(other.dataSize, 0)),
      position(std::exchange(other.position, 0))
{
}

DataBuffer& DataBuffer::operator=(DataBuffer&& other) noexcept
{
    buffer = std::move(other.buffer);
    dataSize = std::exchange(other.dataSize, 0);
    position = std::exchange(other.position, 0);
    return *this;
}

void DataBuffer::setSize(std::size_t n)
{
    // A size beyond the storage would let reads run off its end.
    dataSize = std::min(n, buffer ? capacity : std::size_t{0});
    position = 0;
}

const std::uint8_t* DataBuffer::take(std::size_t n)
{
    const std::size_t newPosition = position + n; // wraps on purpose, see skip()
    // The wrap is only meant for moving backwards; a read that wraps would run off the storage.
    if (dataSize < newPosition || n > dataSize)
        throw ReadException();
    const std::uint8_t* start = buffer.get() + position;
    position = newPosition;
    return start;
}

std::uint64_t DataBuffer::readUnsigned(std::size_t bytes, bool littleEndian)
{
    const std::uint8_t* p = take(bytes);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value = (value << 8) | p[littleEndian ? bytes - 1 - i : i];
    return value;
}

std::uint8_t DataBuffer::readUInt8()
{
    return *take(1);
}

std::uint16_t DataBuffer::readUInt16(bool littleEndian)
{
    return static_cast<std::uint16_t>(readUnsigned(2, littleEndian));
}

std::uint32_t DataBuffer::readUInt32(bool littleEndian)
{
    return static_cast<std::uint32_t>(readUnsigned(4, littleEndian));
}

double DataBuffer::readDouble(bool littleEndian)
{
    const std::uint64_t bits = readUnsigned(8, littleEndian);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string DataBuffer::readString(std::size_t n)
{
    const std::uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

void DataBuffer::skip(std::size_t n)
{
    const std::size_t newPosition = position + n;
    if (dataSize < newPosition)
        throw ReadException();
    position = newPosition;
}
