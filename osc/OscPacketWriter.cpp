#include "osc/OscPacketWriter.h"

#include "osc/OscBytes.h"

#include <cstring>

namespace
{
void keepFirst(int& error, int code)
{
    if (error == 0)
        error = code;
}
} // namespace

OscPacketWriter& OscPacketWriter::reset()
{
    openBundles.clear();
    bytes.clear();
    error = 0;
    return *this;
}

OscPacketWriter& OscPacketWriter::openBundle(std::uint64_t timeTag)
{
    if (!openBundles.empty())
        bytes.appendPadded(4); // filled with the nested bundle's size when it closes
    openBundles.push_back(bytes.size());
    std::memcpy(bytes.appendPadded(8), "#bundle", 8);
    oscbytes::putBE64(bytes.appendPadded(8), timeTag);
    return *this;
}

OscPacketWriter& OscPacketWriter::closeBundle()
{
    if (openBundles.empty())
    {
        keepFirst(error, static_cast<int>(OscError::BadBundle));
        return *this;
    }
    const std::size_t start = openBundles.back();
    if (bytes.size() - start == 16)
        bytes.appendPadded(4); // an empty bundle still carries one element size of 0
    if (openBundles.size() > 1)
        oscbytes::putBE32(bytes.data() + start - 4, static_cast<std::uint32_t>(bytes.size() - start));
    openBundles.pop_back();
    return *this;
}

OscPacketWriter& OscPacketWriter::appendMessage(const OscMessage& message)
{
    if (bytes.size() != 0 && openBundles.empty())
    {
        keepFirst(error, static_cast<int>(OscError::MessageOutsideBundle));
        return *this;
    }
    message.writeTo(bytes, !openBundles.empty());
    if (message.error != 0)
        keepFirst(error, message.error);
    return *this;
}

const char* OscPacketWriter::data() const
{
    if (error != 0 || bytes.size() == 0)
        return nullptr;
    return bytes.data();
}

std::size_t OscPacketWriter::size() const
{
    return error != 0 ? 0 : bytes.size();
}
