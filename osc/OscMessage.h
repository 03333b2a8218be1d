#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Error codes shared by every object of the OSC library. 7 stays unused.
enum class OscError : int
{
    None = 0,
    BadAddress = 1,
    BadTypeTags = 2,
    BadArguments = 3,
    UnsupportedTypeTag = 4,
    WrongArgumentType = 5,
    MissingArgument = 6,
    BadBundle = 8,
    BadPacketSize = 9,
    MessageOutsideBundle = 10
};

// Growable byte store that only ever grows by zeroed, 4-byte padded pieces.
// A pointer into it is valid only until the next append.
class OscByteStorage
{
public:
    static constexpr std::size_t initialCapacity = 200;

    OscByteStorage();

    // Adds n bytes rounded up to a multiple of 4, all zero, and returns the first of them.
    // When it must grow, the capacity becomes twice the needed size.
    char* appendPadded(std::size_t n);

    const char* data() const { return bytes.data(); }
    char* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    std::size_t capacity() const { return bytes.capacity(); }
    // Drops the bytes and keeps the capacity.
    void clear() { bytes.clear(); }

private:
    std::vector<char> bytes;
};

// One OSC message: built with the add operations, or filled from bytes by parseFrom.
// For a parsed message argumentBytes holds the whole raw message and the index offsets count from
// its start; in both cases argument k starts at argumentBytes.data() + argumentIndex[k].first.
struct OscMessage
{
    std::uint64_t timeTag = 1;
    std::string address;
    std::string typeTags;
    std::vector<std::pair<std::size_t, std::size_t>> argumentIndex; // (offset, size before padding)
    OscByteStorage argumentBytes;
    int error = 0;

    explicit OscMessage(const std::string& address);

    // Makes this a new message with the given address, as the constructor would, but keeps the
    // storage, so that a sender building message after message allocates nothing.
    void reset(const std::string& newAddress);

    OscMessage& addFloat32(float value);
    OscMessage& addInt32(std::int32_t value);
    OscMessage& addString(const std::string& text);

    // Appends the message's bytes to out, with a 4-byte size in front when withSize is true.
    // A message with an error appends nothing.
    void writeTo(OscByteStorage& out, bool withSize) const;

    // Fills the message from the bytes of one raw message; the outcome is in error.
    void parseFrom(const char* bytes, std::size_t length);
};
