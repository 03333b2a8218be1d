#include "osc/OscMessage.h"

#include "osc/OscBytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using oscbytes::ceil4;

OscByteStorage::OscByteStorage()
{
    bytes.reserve(initialCapacity);
}

char* OscByteStorage::appendPadded(std::size_t n)
{
    const std::size_t s = bytes.size();
    // Keeps s + ceil4(n) and the doubling below from wrapping around.
    if (n > (bytes.max_size() - s) / 2 - 4)
        throw std::length_error("OscByteStorage::appendPadded");
    // Growth is decided on the padded size: after an earlier doubling the capacity need not be a
    // multiple of 4 (402 say), and then s + n can fit while s + ceil4(n) does not.
    const std::size_t newSize = s + ceil4(n);
    if (newSize > bytes.capacity())
        bytes.reserve(std::max(2 * (s + n), newSize));
    bytes.resize(newSize); // value-initialised: the new bytes are zero
    return bytes.data() + s;
}

OscMessage::OscMessage(const std::string& address) : address(address)
{
    // Room for the four arguments of the largest message the receivers build, in one allocation.
    argumentIndex.reserve(4);
}

void OscMessage::reset(const std::string& newAddress)
{
    timeTag = 1;
    address = newAddress;
    typeTags.clear();
    argumentIndex.clear();
    argumentBytes.clear();
    error = 0;
}

OscMessage& OscMessage::addFloat32(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    typeTags.push_back('f');
    argumentIndex.emplace_back(argumentBytes.size(), 4);
    oscbytes::putBE32(argumentBytes.appendPadded(4), bits);
    return *this;
}

OscMessage& OscMessage::addInt32(std::int32_t value)
{
    typeTags.push_back('i');
    argumentIndex.emplace_back(argumentBytes.size(), 4);
    oscbytes::putBE32(argumentBytes.appendPadded(4), static_cast<std::uint32_t>(value));
    return *this;
}

OscMessage& OscMessage::addString(const std::string& text)
{
    typeTags.push_back('s');
    argumentIndex.emplace_back(argumentBytes.size(), text.size() + 1);
    std::memcpy(argumentBytes.appendPadded(text.size() + 1), text.c_str(), text.size() + 1);
    return *this;
}

void OscMessage::writeTo(OscByteStorage& out, bool withSize) const
{
    if (error != 0)
        return;
    if (withSize)
    {
        const auto size = static_cast<std::uint32_t>(ceil4(address.size() + 1))
                        + static_cast<std::uint32_t>(ceil4(typeTags.size() + 2))
                        + static_cast<std::uint32_t>(argumentBytes.size());
        oscbytes::putBE32(out.appendPadded(4), size);
    }
    std::memcpy(out.appendPadded(address.size() + 1), address.c_str(), address.size() + 1);
    char* tags = out.appendPadded(typeTags.size() + 2);
    tags[0] = ',';
    std::memcpy(tags + 1, typeTags.data(), typeTags.size()); // the NUL is already there
    if (argumentBytes.size() != 0)
        std::memcpy(out.appendPadded(argumentBytes.size()), argumentBytes.data(), argumentBytes.size());
}

namespace
{
bool allZero(const char* begin, const char* end)
{
    for (; begin < end; ++begin)
        if (*begin != 0)
            return false;
    return true;
}
} // namespace

void OscMessage::parseFrom(const char* bytes, std::size_t length)
{
    address.clear();
    typeTags.clear();
    argumentIndex.clear();
    error = 0;
    timeTag = 1;
    argumentBytes.clear();
    if (length != 0)
        std::memcpy(argumentBytes.appendPadded(length), bytes, length);

    auto fail = [this](OscError e) { error = static_cast<int>(e); };

    // Address: NUL-terminated, zero-padded, begins with "/".
    const auto* nul = static_cast<const char*>(length != 0 ? std::memchr(bytes, 0, length) : nullptr);
    if (nul == nullptr)
        return fail(OscError::BadAddress);
    const std::size_t p = static_cast<std::size_t>(nul - bytes);
    const std::size_t a = ceil4(p + 1);
    if (a > length || !allZero(bytes + p + 1, bytes + a) || bytes[0] != '/')
        return fail(OscError::BadAddress);
    address.assign(bytes, p);

    // Type tags: the same, beginning with ",".
    nul = static_cast<const char*>(a < length ? std::memchr(bytes + a, 0, length - a) : nullptr);
    if (nul == nullptr)
        return fail(OscError::BadTypeTags);
    const std::size_t q = static_cast<std::size_t>(nul - bytes);
    const std::size_t t = ceil4(q + 1);
    if (t > length || !allZero(bytes + q + 1, bytes + t) || bytes[a] != ',')
        return fail(OscError::BadTypeTags);
    typeTags.assign(bytes + a + 1, q - a - 1);

    // Arguments. Extents are computed in 64 bits so that a blob count near 2^32 cannot wrap.
    std::size_t c = t;
    for (char tag : typeTags)
    {
        std::uint64_t n = 0;
        switch (tag)
        {
        case 'F':
        case 'T':
            n = 0;
            break;
        case 'f':
        case 'i':
            n = 4;
            break;
        case 'd':
        case 'h':
            n = 8;
            break;
        case 's':
        {
            nul = static_cast<const char*>(c < length ? std::memchr(bytes + c, 0, length - c) : nullptr);
            if (nul == nullptr)
                return fail(OscError::BadArguments);
            n = static_cast<std::uint64_t>(nul - (bytes + c)) + 1;
            break;
        }
        case 'b':
            if (length - c < 4)
                return fail(OscError::BadArguments);
            n = 4 + std::uint64_t(oscbytes::getBE32(bytes + c));
            break;
        default:
            return fail(OscError::UnsupportedTypeTag);
        }
        const std::uint64_t endOfArgument = c + n;
        const std::uint64_t endOfPadding = (endOfArgument + 3) & ~std::uint64_t(3);
        if (endOfPadding > length || !allZero(bytes + endOfArgument, bytes + endOfPadding))
            return fail(OscError::BadArguments);
        argumentIndex.emplace_back(c, static_cast<std::size_t>(n));
        c = static_cast<std::size_t>(endOfPadding);
    }
    if (c != length)
        return fail(OscError::BadArguments);
}
