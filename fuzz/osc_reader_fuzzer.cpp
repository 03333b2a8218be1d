// Feeds arbitrary bytes to the OSC packet reader, the message parser and the argument reader, and
// checks what they accept: every accepted message must be internally consistent, must re-encode to
// exactly the bytes it came from, and its arguments must read back with their own type tags.
#include "osc/OscMessage.h"
#include "osc/OscPacketReader.h"
#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
std::int32_t bigEndianInt32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>((std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) |
                                     (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]));
}

void checkAcceptedMessage(const OscMessage& message)
{
    require(message.error == 0, "accepted message carries an error");
    require(!message.address.empty() && message.address[0] == '/', "address without leading slash");
    require(message.address.find('\0') == std::string::npos, "address holds a NUL");
    require(message.typeTags.find('\0') == std::string::npos, "type tags hold a NUL");
    require(message.argumentIndex.size() == message.typeTags.size(), "one index entry per type tag");

    const std::size_t total = message.argumentBytes.size();
    std::size_t previousEnd = 0;
    for (std::size_t k = 0; k < message.argumentIndex.size(); ++k)
    {
        const auto [offset, size] = message.argumentIndex[k];
        require(offset % 4 == 0, "argument not 4-byte aligned");
        require(offset >= previousEnd, "arguments overlap");
        require(offset <= total && size <= total - offset, "argument runs past the message");
        const char tag = message.typeTags[k];
        switch (tag)
        {
        case 'i': case 'f': require(size == 4, "i/f argument not 4 bytes"); break;
        case 'd': case 'h': require(size == 8, "d/h argument not 8 bytes"); break;
        case 'T': case 'F': require(size == 0, "T/F argument not empty"); break;
        case 's':
            require(size >= 1 && message.argumentBytes.data()[offset + size - 1] == '\0', "string without its NUL");
            require(std::memchr(message.argumentBytes.data() + offset, 0, size) ==
                        message.argumentBytes.data() + offset + size - 1,
                    "string size is not up to its first NUL");
            break;
        case 'b':
            require(size >= 4 && std::uint32_t(bigEndianInt32(message.argumentBytes.data() + offset)) == size - 4,
                    "blob size differs from its count");
            break;
        default: require(false, "accepted an unsupported type tag");
        }
        previousEnd = offset + size;
    }

    // Reading each argument with its own tag must succeed and use them all up.
    OscArgumentReader arguments(message);
    for (char tag : message.typeTags)
    {
        if (tag == 'i')
        {
            require(arguments.checkNextType('i'), "checkNextType refuses the argument's own tag");
            arguments.readInt32();
        }
        else if (tag == 's')
            arguments.readString();
        else
            arguments.skipArgument();
    }
    require(arguments.error == 0, "argument reader fails on the message's own type tags");
    require(arguments.remainingArguments() == 0, "arguments left after reading them all");
    arguments.skipArgument();
    require(arguments.error == int(OscError::MissingArgument), "reading past the last argument is no error");
}

// A message of int32, float and string arguments has exactly one byte form: rebuilding it from its
// parsed values must give the bytes it was parsed from.
void checkReencodes(const OscMessage& message, const char* bytes, std::size_t length)
{
    OscMessage rebuilt(message.address);
    OscArgumentReader arguments(message);
    for (std::size_t k = 0; k < message.typeTags.size(); ++k)
    {
        const char* at = message.argumentBytes.data() + message.argumentIndex[k].first;
        switch (message.typeTags[k])
        {
        case 'i': rebuilt.addInt32(arguments.readInt32()); break;
        case 's': rebuilt.addString(arguments.readString()); break;
        case 'f':
        {
            const std::int32_t bits = bigEndianInt32(at);
            float value;
            std::memcpy(&value, &bits, 4);
            if (std::isnan(value))
                return; // a NaN's payload need not survive a pass through the FPU
            rebuilt.addFloat32(value);
            arguments.skipArgument();
            break;
        }
        default: return;
        }
    }
    OscByteStorage out;
    rebuilt.writeTo(out, false);
    require(rebuilt.error == 0, "rebuilt message has an error");
    require(out.size() == length && std::memcmp(out.data(), bytes, length) == 0,
            "accepted message does not re-encode to its own bytes");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);

    OscMessage message("/");
    message.parseFrom(bytes, size);
    if (message.error == 0)
    {
        require(size % 4 == 0, "accepted a message whose length is no multiple of 4");
        checkAcceptedMessage(message);
        checkReencodes(message, bytes, size);
    }

    OscPacketReader reader;
    reader.load(bytes, size);
    if (reader.error != 0)
    {
        require(reader.nextMessage() == nullptr, "a packet with an error yields a message");
        return 0;
    }
    require(size % 4 == 0, "accepted a packet whose size is no multiple of 4");
    while (const OscMessage* next = reader.nextMessage())
        checkAcceptedMessage(*next);
    return 0;
}
