#include "bench/load/LoadTraffic.h"

#include <algorithm>
#include <cstring>

namespace load
{
namespace
{
void putLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void putFloatLe(Bytes& out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLe32(out, bits);
}

// Chunks are written with a placeholder header that closeChunk fills in.
std::size_t openChunk(Bytes& out)
{
    out.resize(out.size() + 4);
    return out.size() - 4;
}

void closeChunk(Bytes& out, std::size_t at, std::uint16_t id, bool hasSubChunks)
{
    const std::uint32_t length = std::uint32_t(out.size() - at - 4);
    const std::uint32_t word = id | (length << 16) | (hasSubChunks ? 0x80000000u : 0u);
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(word >> (8 * i));
}

void vec3Chunk(Bytes& out, std::uint16_t id, float x, float y, float z)
{
    const std::size_t at = openChunk(out);
    putFloatLe(out, x);
    putFloatLe(out, y);
    putFloatLe(out, z);
    closeChunk(out, at, id, false);
}

void psnHeader(Bytes& out, std::uint8_t frameId, std::uint8_t packetCount)
{
    const std::size_t at = openChunk(out);
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(i)); // timestamp, not used
    out.push_back(2);
    out.push_back(3);
    out.push_back(frameId);
    out.push_back(packetCount);
    closeChunk(out, at, 0, false);
}

void putInt(Bytes& out, std::uint64_t v, int bytes, bool little)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * (little ? i : bytes - 1 - i))));
}

void putDouble(Bytes& out, double d, bool little)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putInt(out, bits, 8, little);
}

std::uint32_t readBe32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Length of an OSC string at p (NUL included, padded), or 0 when it is not well formed there.
std::size_t oscStringSize(const std::uint8_t* p, std::size_t available)
{
    const void* nul = std::memchr(p, 0, available);
    if (nul == nullptr)
        return 0;
    const std::size_t used = std::size_t(static_cast<const std::uint8_t*>(nul) - p) + 1;
    const std::size_t padded = (used + 3) & ~std::size_t(3);
    if (padded > available)
        return 0;
    for (std::size_t i = used; i < padded; ++i)
        if (p[i] != 0)
            return 0;
    return padded;
}
} // namespace

float psnZ(std::uint32_t seq)
{
    return float(seq % 4096) + 0.5f;
}

void buildPsnFrame(std::uint32_t seq, const std::vector<std::uint16_t>& ids, int packetCount, PsnFrame& out)
{
    out.seq = seq;
    out.ids = ids;
    std::sort(out.ids.begin(), out.ids.end());
    out.packets.resize(std::size_t(packetCount));
    const std::size_t perPacket = (ids.size() + std::size_t(packetCount) - 1) / std::size_t(packetCount);
    for (int p = 0; p < packetCount; ++p)
    {
        Bytes& packet = out.packets[std::size_t(p)];
        packet.clear();
        const std::size_t root = openChunk(packet);
        psnHeader(packet, std::uint8_t(seq), std::uint8_t(packetCount));
        const std::size_t list = openChunk(packet);
        const std::size_t first = std::min(ids.size(), std::size_t(p) * perPacket);
        const std::size_t last = std::min(ids.size(), first + perPacket);
        for (std::size_t k = first; k < last; ++k)
        {
            const std::uint16_t id = ids[k];
            const std::size_t tracker = openChunk(packet);
            vec3Chunk(packet, 0, float(seq), float(id), psnZ(seq));
            vec3Chunk(packet, 1, 0.5f, 0.25f, 0.125f);
            vec3Chunk(packet, 2, 1.0f, 2.0f, 3.0f);
            const std::size_t status = openChunk(packet);
            putFloatLe(packet, 1.0f);
            closeChunk(packet, status, 3, false);
            closeChunk(packet, tracker, id, true);
        }
        closeChunk(packet, list, 1, true);
        closeChunk(packet, root, 0x6755, true);
    }
}

Bytes buildPsnInfo(const std::vector<std::uint16_t>& ids)
{
    Bytes packet;
    const std::size_t root = openChunk(packet);
    psnHeader(packet, 0, 1);
    const std::size_t system = openChunk(packet);
    for (char c : std::string("load generator"))
        packet.push_back(std::uint8_t(c));
    closeChunk(packet, system, 1, false);
    const std::size_t list = openChunk(packet);
    for (std::uint16_t id : ids)
    {
        const std::size_t tracker = openChunk(packet);
        const std::size_t name = openChunk(packet);
        for (char c : "tracker " + std::to_string(id))
            packet.push_back(std::uint8_t(c));
        closeChunk(packet, name, 0, false);
        closeChunk(packet, tracker, id, true);
    }
    closeChunk(packet, list, 2, true);
    closeChunk(packet, root, 0x6756, true);
    return packet;
}

Bytes buildRttrpmPacket(std::uint32_t seq,
                        const std::vector<RttrpmTrackable>& trackables,
                        bool li,
                        bool ld,
                        bool shuffled)
{
    static const char* const refused[] = {"abc", "0", "-2", "", " "};
    Bytes out;
    out.push_back(li ? 0x54 : 0x41);
    out.push_back(li ? 0x41 : 0x54);
    out.push_back(ld ? 0x34 : 0x43);
    out.push_back(ld ? 0x43 : 0x34);
    out.push_back(0x00);
    out.push_back(0x02);
    putInt(out, seq, 4, li); // packet identifier
    out.push_back(0);        // format
    putInt(out, 0, 2, li);   // size, filled in below
    putInt(out, 0, 4, li);   // context
    out.push_back(std::uint8_t(trackables.size()));
    for (const RttrpmTrackable& t : trackables)
    {
        const std::string name =
            t.number > 0 ? std::to_string(t.number) : std::string(refused[t.refusedNameKind % 5]);
        const double n = double(t.number);
        const std::size_t moduleAt = out.size();
        out.push_back(0x01);
        putInt(out, 0, 2, li);
        out.push_back(std::uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(3);
        auto position = [&] {
            out.push_back(0x02);
            putInt(out, 29, 2, li);
            putInt(out, 0, 2, li);
            putDouble(out, double(seq), ld);
            putDouble(out, n, ld);
            putDouble(out, 1.5, ld);
        };
        auto euler = [&] {
            out.push_back(0x04);
            putInt(out, 31, 2, li);
            putInt(out, 0, 2, li);
            putInt(out, seq % 65536, 2, li);
            putDouble(out, double(seq), ld);
            putDouble(out, n, ld);
            putDouble(out, -2.25, ld);
        };
        auto quaternion = [&] {
            out.push_back(0x03);
            putInt(out, 37, 2, li);
            putInt(out, 0, 2, li);
            putDouble(out, double(seq), ld);
            putDouble(out, n, ld);
            putDouble(out, 0.25, ld);
            putDouble(out, -1.0, ld);
        };
        if (shuffled)
        {
            quaternion();
            position();
            euler();
        }
        else
        {
            position();
            euler();
            quaternion();
        }
        const std::size_t moduleSize = out.size() - moduleAt;
        out[moduleAt + 1] = std::uint8_t(li ? moduleSize : moduleSize >> 8);
        out[moduleAt + 2] = std::uint8_t(li ? moduleSize >> 8 : moduleSize);
    }
    out[11] = std::uint8_t(li ? out.size() : out.size() >> 8);
    out[12] = std::uint8_t(li ? out.size() >> 8 : out.size());
    return out;
}

Bytes truncateRttrpm(const Bytes& packet, std::size_t length, bool li)
{
    Bytes out(packet.begin(), packet.begin() + std::ptrdiff_t(std::min(length, packet.size())));
    if (out.size() >= 13)
    {
        out[11] = std::uint8_t(li ? out.size() : out.size() >> 8);
        out[12] = std::uint8_t(li ? out.size() >> 8 : out.size());
    }
    return out;
}

Bytes randomDatagram(std::mt19937& random, std::size_t maxLength)
{
    Bytes out(std::uniform_int_distribution<std::size_t>(0, maxLength)(random));
    for (auto& b : out)
        b = std::uint8_t(random());
    if (out.size() >= 2 && out[1] == 0x67 && (out[0] == 0x55 || out[0] == 0x56))
        out[1] = 0x68;
    return out;
}

const char* readBundle(const std::uint8_t* data, std::size_t size, std::vector<OscFloatMessage>& out, std::size_t& count)
{
    count = 0;
    static const std::uint8_t head[16] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (size < 20 || std::memcmp(data, head, 16) != 0)
        return "not a bundle with time tag 1";
    std::size_t at = 16;
    while (at < size)
    {
        if (size - at < 4)
            return "element size cut off";
        const std::size_t length = readBe32(data + at);
        at += 4;
        if (length == 0 || length % 4 != 0 || length > size - at)
            return "bad element size";
        const std::uint8_t* m = data + at;
        const std::size_t addressSize = oscStringSize(m, length);
        if (addressSize == 0 || m[0] != '/')
            return "bad address";
        const std::size_t tagSize = oscStringSize(m + addressSize, length - addressSize);
        if (tagSize == 0 || m[addressSize] != ',')
            return "bad type tags";
        const char* tags = reinterpret_cast<const char*>(m + addressSize + 1);
        const std::size_t tagCount = std::strlen(tags);
        const bool known = (tagCount == 3 && std::memcmp(tags, "fff", 3) == 0) ||
                           (tagCount == 4 && (std::memcmp(tags, "ifff", 4) == 0 || std::memcmp(tags, "ffff", 4) == 0));
        if (!known)
            return "unexpected type tags";
        if (addressSize + tagSize + 4 * tagCount != length)
            return "message length does not match its arguments";
        if (count == out.size())
            out.emplace_back();
        OscFloatMessage& message = out[count++];
        message.address.assign(reinterpret_cast<const char*>(m));
        message.typeTags.assign(tags, tagCount);
        message.floatCount = 0;
        const std::uint8_t* argument = m + addressSize + tagSize;
        for (std::size_t k = 0; k < tagCount; ++k, argument += 4)
        {
            const std::uint32_t bits = readBe32(argument);
            if (tags[k] == 'i')
                message.intArgument = std::int32_t(bits);
            else
                std::memcpy(&message.floats[message.floatCount++], &bits, 4);
        }
        at += length;
    }
    return nullptr;
}

long long addressNumber(const std::string& address, const std::string& prefix, const std::string& suffix)
{
    if (address.size() <= prefix.size() + suffix.size() || address.compare(0, prefix.size(), prefix) != 0 ||
        address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::size_t first = prefix.size(), last = address.size() - suffix.size();
    if (last - first > 10 || (address[first] == '0' && last - first > 1))
        return -1;
    long long value = 0;
    for (std::size_t i = first; i < last; ++i)
    {
        if (address[i] < '0' || address[i] > '9')
            return -1;
        value = value * 10 + (address[i] - '0');
    }
    return value;
}
} // namespace load
