#include "rttrpm/RTTrPMParser.h"

#include <cstdint>

namespace
{
constexpr std::uint16_t intSignatureBigEndian = 0x4154;
constexpr std::uint16_t intSignatureLittleEndian = 0x5441;
constexpr std::uint16_t floatSignatureBigEndian = 0x4334;
constexpr std::uint16_t floatSignatureLittleEndian = 0x3443;
constexpr std::uint16_t supportedVersion = 2;

constexpr std::uint8_t trackableModule = 0x01;
constexpr std::uint8_t trackableWithTimestampModule = 0x51;
constexpr std::uint8_t centroidPositionSubModule = 0x02;
constexpr std::uint8_t quaternionSubModule = 0x03;
constexpr std::uint8_t eulerSubModule = 0x04;

// Type byte and 16-bit size, already read when a block is stepped over.
constexpr std::size_t blockHeaderSize = 3;

// Moves to the block's type byte plus its declared size. Sizes below the header length move
// backwards, which the buffer's modular skip allows; the 8-bit counts bound the walk.
void stepOverBlock(DataBuffer& buffer, std::uint16_t declaredSize)
{
    buffer.skip(static_cast<std::size_t>(declaredSize) - blockHeaderSize);
}
} // namespace

void parseRTTrPMPacket(DataBuffer& buffer,
                       RTTrPMPositionCallback onPosition,
                       RTTrPMEulerCallback onEuler,
                       RTTrPMQuaternionCallback onQuaternion)
{
    try
    {
        const std::uint16_t intSignature = buffer.readUInt16(false);
        const std::uint16_t floatSignature = buffer.readUInt16(false);

        bool intLittle;
        if (intSignature == intSignatureBigEndian)
            intLittle = false;
        else if (intSignature == intSignatureLittleEndian)
            intLittle = true;
        else
            return;

        bool floatLittle;
        if (floatSignature == floatSignatureBigEndian)
            floatLittle = false;
        else if (floatSignature == floatSignatureLittleEndian)
            floatLittle = true;
        else
            return;

        // The version is network order in either packet order.
        if (buffer.readUInt16(false) != supportedVersion)
            return;

        buffer.readUInt32(intLittle); // packet identifier
        buffer.readUInt8();           // packet format
        if (buffer.readUInt16(intLittle) != buffer.size())
            return;
        buffer.readUInt32(intLittle); // context
        const std::uint8_t moduleCount = buffer.readUInt8();

        for (std::uint8_t module = 0; module < moduleCount; ++module)
        {
            const std::uint8_t moduleType = buffer.readUInt8();
            const std::uint16_t moduleSize = buffer.readUInt16(intLittle);

            if (moduleType != trackableModule && moduleType != trackableWithTimestampModule)
            {
                stepOverBlock(buffer, moduleSize);
                continue;
            }

            // A trackable's own size is not trusted: the next module follows its last sub-module.
            const std::string name = buffer.readString(buffer.readUInt8());
            if (moduleType == trackableWithTimestampModule)
                buffer.readUInt32(intLittle);
            const std::uint8_t subModuleCount = buffer.readUInt8();

            for (std::uint8_t subModule = 0; subModule < subModuleCount; ++subModule)
            {
                const std::uint8_t subModuleType = buffer.readUInt8();
                const std::uint16_t subModuleSize = buffer.readUInt16(intLittle);

                switch (subModuleType)
                {
                case centroidPositionSubModule:
                {
                    buffer.skip(2); // latency
                    const double x = buffer.readDouble(floatLittle);
                    const double y = buffer.readDouble(floatLittle);
                    const double z = buffer.readDouble(floatLittle);
                    onPosition(name, x, y, z);
                    break;
                }
                case eulerSubModule:
                {
                    buffer.readUInt16(intLittle); // latency
                    const int order = buffer.readUInt16(intLittle);
                    const double r1 = buffer.readDouble(floatLittle);
                    const double r2 = buffer.readDouble(floatLittle);
                    const double r3 = buffer.readDouble(floatLittle);
                    onEuler(name, order, r1, r2, r3);
                    break;
                }
                case quaternionSubModule:
                {
                    buffer.readUInt16(intLittle); // latency
                    const double q1 = buffer.readDouble(floatLittle);
                    const double q2 = buffer.readDouble(floatLittle);
                    const double q3 = buffer.readDouble(floatLittle);
                    const double q4 = buffer.readDouble(floatLittle);
                    onQuaternion(name, q1, q2, q3, q4);
                    break;
                }
                default:
                    stepOverBlock(buffer, subModuleSize);
                    break;
                }
            }
        }
    }
    catch (const DataBuffer::ReadException&)
    {
        // A truncated packet ends here; what was reported before the cut stays reported.
    }
}
