#pragma once

// Builds RTTrPM packets for tests and benchmarks: trackable modules with their sub-modules, raw
// modules and sub-modules of any type and declared size, in either byte order.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class RTTrPMPacketBuilder
{
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit RTTrPMPacketBuilder(bool intLittle = false, bool floatLittle = false)
        : intLittle(intLittle), floatLittle(floatLittle)
    {
    }

    // Version bytes as they stand on the wire (the version is network order in both orders).
    RTTrPMPacketBuilder& version(std::uint8_t first, std::uint8_t second)
    {
        versionBytes = {first, second};
        return *this;
    }

    RTTrPMPacketBuilder& trackable(const std::string& name, bool withTimestamp = false)
    {
        Bytes body{static_cast<std::uint8_t>(name.size())};
        body.insert(body.end(), name.begin(), name.end());
        if (withTimestamp)
            putInt(body, 0x02030405u, 4); // would be taken for counts if it were not skipped
        body.push_back(0);                 // sub-module count, counted as they are added
        modules.push_back({withTimestamp ? std::uint8_t{0x51} : std::uint8_t{0x01}, -1, body.size() - 1, body});
        return *this;
    }

    // Declared size -1: the true size.
    RTTrPMPacketBuilder& position(double x, double y, double z, int declaredSize = -1)
    {
        Bytes body{0xAA, 0xBB}; // latency, never read
        putDoubles(body, {x, y, z});
        return subModule(0x02, body, declaredSize);
    }

    RTTrPMPacketBuilder& euler(std::uint16_t order, double r1, double r2, double r3)
    {
        Bytes body;
        putInt(body, 0x1234, 2); // latency
        putInt(body, order, 2);
        putDoubles(body, {r1, r2, r3});
        return subModule(0x04, body, -1);
    }

    RTTrPMPacketBuilder& quaternion(double q1, double q2, double q3, double q4)
    {
        Bytes body;
        putInt(body, 0x1234, 2); // latency
        putDoubles(body, {q1, q2, q3, q4});
        return subModule(0x03, body, -1);
    }

    // A sub-module of the last trackable: type, size field and body.
    RTTrPMPacketBuilder& subModule(std::uint8_t type, const Bytes& body, int declaredSize = -1)
    {
        Module& module = modules.back();
        Bytes& out = module.body;
        out.push_back(type);
        putInt(out, declaredSize < 0 ? body.size() + 3 : static_cast<std::uint32_t>(declaredSize), 2);
        out.insert(out.end(), body.begin(), body.end());
        ++out[module.subModuleCountOffset];
        return *this;
    }

    // A module of any type: type, size field and body.
    RTTrPMPacketBuilder& module(std::uint8_t type, const Bytes& body, int declaredSize = -1)
    {
        modules.push_back({type, declaredSize, 0, body});
        return *this;
    }

    // Bytes written as they are, after the modules built so far (and counted by none).
    RTTrPMPacketBuilder& raw(const Bytes& bytes)
    {
        modules.push_back({0, -2, 0, bytes});
        return *this;
    }

    // Module count -1: the number of modules added. The packet size field holds the datagram's
    // length unless packetSize is given.
    Bytes build(int moduleCount = -1, long packetSize = -1) const
    {
        Bytes out{intLittle ? std::uint8_t{0x54} : std::uint8_t{0x41}, intLittle ? std::uint8_t{0x41} : std::uint8_t{0x54},
                  floatLittle ? std::uint8_t{0x34} : std::uint8_t{0x43}, floatLittle ? std::uint8_t{0x43} : std::uint8_t{0x34},
                  versionBytes[0], versionBytes[1]};
        putInt(out, 0xCAFEF00Du, 4); // packet identifier
        out.push_back(0x7F);         // packet format
        putInt(out, 0, 2);           // packet size, filled below
        putInt(out, 0x0BADBEEFu, 4); // context
        int counted = 0;
        for (const Module& module : modules)
            counted += module.declaredSize != -2;
        out.push_back(static_cast<std::uint8_t>(moduleCount < 0 ? counted : moduleCount));
        for (const Module& module : modules)
        {
            if (module.declaredSize == -2)
            {
                out.insert(out.end(), module.body.begin(), module.body.end());
                continue;
            }
            out.push_back(module.type);
            putInt(out, module.declaredSize < 0 ? module.body.size() + 3 : static_cast<std::uint32_t>(module.declaredSize), 2);
            out.insert(out.end(), module.body.begin(), module.body.end());
        }
        setPacketSize(out, packetSize < 0 ? out.size() : static_cast<std::size_t>(packetSize));
        return out;
    }

    // The first n bytes of a packet, with the size field saying n where it is still there.
    Bytes cutAt(std::size_t n) const
    {
        Bytes out = build();
        out.resize(n);
        if (n >= 13)
            setPacketSize(out, n);
        return out;
    }

private:
    struct Module
    {
        std::uint8_t type;
        int declaredSize; // -1 true size, -2 raw bytes
        std::size_t subModuleCountOffset;
        Bytes body;
    };

    void putInt(Bytes& out, std::uint32_t value, int bytes) const
    {
        for (int i = 0; i < bytes; ++i)
        {
            const int shift = intLittle ? 8 * i : 8 * (bytes - 1 - i);
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    void putDoubles(Bytes& out, std::initializer_list<double> values) const
    {
        for (double value : values)
        {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int i = 0; i < 8; ++i)
            {
                const int shift = floatLittle ? 8 * i : 8 * (7 - i);
                out.push_back(static_cast<std::uint8_t>(bits >> shift));
            }
        }
    }

    void setPacketSize(Bytes& out, std::size_t size) const
    {
        const auto value = static_cast<std::uint16_t>(size);
        out[11] = static_cast<std::uint8_t>(intLittle ? value : value >> 8);
        out[12] = static_cast<std::uint8_t>(intLittle ? value >> 8 : value);
    }

    bool intLittle;
    bool floatLittle;
    std::array<std::uint8_t, 2> versionBytes{0x00, 0x02};
    std::vector<Module> modules;
};
