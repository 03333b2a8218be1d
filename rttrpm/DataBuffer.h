#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// One received datagram, read field by field from the front. No read ever passes the end of the
// datagram: it throws ReadException instead and leaves the read position where it was.
class DataBuffer
{
public:
    struct ReadException : std::exception
    {
        const char* what() const noexcept override;
    };

    // Large enough for any datagram a socket can deliver.
    static constexpr std::size_t capacity = 0x100000;

    DataBuffer();
    DataBuffer(DataBuffer&& other) noexcept;
    DataBuffer& operator=(DataBuffer&& other) noexcept;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // Declares how many bytes of the storage are valid and restarts reading at the first byte.
    void setSize(std::size_t n);
    std::uint8_t* data() { return buffer.get(); }
    std::size_t size() const { return dataSize; }

    // littleEndian true: least significant byte first; false: network order.
    std::uint8_t readUInt8();
    std::uint16_t readUInt16(bool littleEndian);
    std::uint32_t readUInt32(bool littleEndian);
    double readDouble(bool littleEndian);
    std::string readString(std::size_t n);

    // Moves the cursor by n bytes in 64-bit modular arithmetic: the two's complement of k moves it
    // back by k bytes. A move that lands past the end throws, like a read.
    void skip(std::size_t n);

private:
    // Checks the end rule for n bytes, advances, and returns where those bytes begin.
    const std::uint8_t* take(std::size_t n);
    std::uint64_t readUnsigned(std::size_t bytes, bool littleEndian);

    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t dataSize = 0;
    std::size_t position = 0;
};
