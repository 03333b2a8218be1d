// Feeds arbitrary datagrams to the RTTrPM parser through a DataBuffer. Besides the sanitizers, checks
// that nothing but a well-formed header (known signatures, version 2, size equal to the datagram)
// ever leads to a callback, that names stay within their 255 bytes, and that no exception escapes.
#include "rttrpm/DataBuffer.h"
#include "rttrpm/RTTrPMParser.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
bool headerAccepted(const std::uint8_t* data, std::size_t size)
{
    if (size < 18)
        return false;
    const unsigned intSignature = (data[0] << 8) | data[1];
    const unsigned floatSignature = (data[2] << 8) | data[3];
    if ((intSignature != 0x4154 && intSignature != 0x5441) || (floatSignature != 0x4334 && floatSignature != 0x3443))
        return false;
    if (data[4] != 0 || data[5] != 2)
        return false;
    const bool little = intSignature == 0x5441;
    const std::size_t declared = little ? (data[11] | (data[12] << 8)) : ((data[11] << 8) | data[12]);
    return declared == size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static DataBuffer buffer;
    if (size > DataBuffer::capacity)
        return 0;
    if (size > 0)
        std::memcpy(buffer.data(), data, size);
    buffer.setSize(size);

    std::size_t calls = 0;
    auto checkName = [&](const std::string& name) {
        ++calls;
        require(name.size() <= 255, "name longer than its length byte allows");
        require(name.empty() || std::string(reinterpret_cast<const char*>(data), size).find(name) != std::string::npos,
                "name that the datagram does not hold");
    };
    parseRTTrPMPacket(
        buffer, [&](const std::string& name, double, double, double) { checkName(name); },
        [&](const std::string& name, int order, double, double, double) {
            checkName(name);
            require(order >= 0 && order <= 0xFFFF, "Euler order outside 16 bits");
        },
        [&](const std::string& name, double, double, double, double) { checkName(name); });

    if (calls > 0)
        require(headerAccepted(data, size), "callback for a packet whose header must be refused");
    require(calls <= 255 * 255, "more reports than 255 modules of 255 sub-modules can hold");
    return 0;
}
