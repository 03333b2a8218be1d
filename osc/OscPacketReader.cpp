#include "osc/OscPacketReader.h"

#include "osc/OscBytes.h"

#include <cstring>

namespace
{
void keepFirst(int& error, OscError code)
{
    if (error == 0)
        error = static_cast<int>(code);
}
} // namespace

OscPacketReader::OscPacketReader() : next(messages.begin()) {}

void OscPacketReader::load(const char* bytes, std::size_t size)
{
    if (size % 4 != 0)
        keepFirst(error, OscError::BadPacketSize);
    else
        parseElement(bytes, bytes + size, 1);
    next = messages.begin();
}

void OscPacketReader::parseElement(const char* begin, const char* end, std::uint64_t timeTag)
{
    if (begin == end)
        return;
    if (*begin != '#')
    {
        OscMessage& message = messages.emplace_back(std::string());
        message.parseFrom(begin, static_cast<std::size_t>(end - begin));
        message.timeTag = timeTag;
        if (message.error != 0 && error == 0)
            error = message.error;
        return;
    }

    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (length < 20 || std::memcmp(begin, "#bundle", 8) != 0)
        return keepFirst(error, OscError::BadBundle);
    const std::uint64_t bundleTimeTag = oscbytes::getBE64(begin + 8);
    const char* element = begin + 16;
    for (;;)
    {
        if (end - element < 4)
            return keepFirst(error, OscError::BadBundle);
        const std::uint32_t n = oscbytes::getBE32(element);
        element += 4;
        if (n % 4 != 0 || n > static_cast<std::size_t>(end - element))
            return keepFirst(error, OscError::BadBundle);
        parseElement(element, element + n, bundleTimeTag);
        element += n;
        if (error != 0 || element == end)
            return;
    }
}

const OscMessage* OscPacketReader::nextMessage()
{
    if (error != 0 || next == messages.end())
        return nullptr;
    return &*next++;
}

OscArgumentReader::OscArgumentReader(const OscMessage& message) : message(&message), error(message.error) {}

bool OscArgumentReader::checkNextType(char tag)
{
    if (index >= message->argumentIndex.size())
    {
        keepFirst(error, OscError::MissingArgument);
        return false;
    }
    if (error != 0)
        return false;
    if (index >= message->typeTags.size())
    {
        keepFirst(error, OscError::MissingArgument);
        return false;
    }
    if (message->typeTags[index] != tag)
    {
        keepFirst(error, OscError::WrongArgumentType);
        return false;
    }
    return true;
}

std::int32_t OscArgumentReader::readInt32()
{
    if (!checkNextType('i'))
        return 0;
    const auto value = oscbytes::getBE32(message->argumentBytes.data() + message->argumentIndex[index].first);
    ++index;
    return static_cast<std::int32_t>(value);
}

std::string OscArgumentReader::readString()
{
    if (!checkNextType('s'))
        return {};
    const auto& [offset, size] = message->argumentIndex[index];
    ++index;
    // The size counts the terminating NUL.
    return std::string(message->argumentBytes.data() + offset, size != 0 ? size - 1 : 0);
}

void OscArgumentReader::skipArgument()
{
    if (index < message->argumentIndex.size())
        ++index;
    else
        keepFirst(error, OscError::MissingArgument);
}

std::size_t OscArgumentReader::remainingArguments() const
{
    return message->argumentIndex.size() - index;
}
