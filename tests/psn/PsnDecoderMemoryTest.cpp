// What a hostile sender can make the decoder hold. Every allocation of this test program is counted by
// its usable size, so that the decoder's heap in use can be read before and after a stream of packets.
#include "psn/PsnPacketDecoder.h"

#include "tests/psn/PsnChunkWriter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<long long> heapInUse{0};
}

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

using namespace psntest;

namespace
{
constexpr long long mebibyte = 1024 * 1024;
constexpr std::size_t longestName = 32735; // fills an info packet's root chunk with one named tracker

std::string bareTracker(std::uint16_t id) { return group(id, {}); }

std::string infoPacketOf(const std::string& trackerList)
{
    return group(0x6756, {packetHeader(0, 1), chunk(2, trackerList, true)});
}

std::string dataPacketOf(std::uint8_t frameId, const std::string& trackerList)
{
    return group(0x6755, {packetHeader(frameId, 1), chunk(1, trackerList, true)});
}

// One long name for tracker 0, then frames of bare trackers listed from an offset that moves by two
// every other frame: each frame, tracker 0's record lands on a map node that has not held it before.
void longNameMovesOverMapNodes(psn::psn_packet_decoder& decoder)
{
    decoder.decode(infoPacketOf(infoTracker(0, std::string(longestName, 'n'))));
    constexpr int trackers = 1100;
    for (int frame = 0; frame < 2 * trackers; ++frame)
    {
        std::string list;
        for (int i = 0; i < trackers; ++i)
            list += bareTracker(static_cast<std::uint16_t>((i + frame / 2 * 2) % trackers));
        decoder.decode(dataPacketOf(static_cast<std::uint8_t>(frame), list));
    }
}

// Info packets alternate between one long name and ever more bare trackers, so that each long name
// lands on a pooled tracker that has not held it before.
void longNameMovesOverPooledTrackers(psn::psn_packet_decoder& decoder)
{
    const std::string named = infoPacketOf(infoTracker(0, std::string(longestName, 'n')));
    std::string bare;
    for (std::uint16_t round = 1; round <= 2300; ++round)
    {
        decoder.decode(named);
        bare += bareTracker(round);
        decoder.decode(infoPacketOf(bare));
    }
}

void everyTrackerNamedLong(psn::psn_packet_decoder& decoder)
{
    for (std::uint16_t id = 0; id < 2200; ++id)
        decoder.decode(infoPacketOf(infoTracker(id, std::string(longestName, static_cast<char>('a' + id % 26)))));
}

struct HostileStream
{
    const char* name;
    std::function<void(psn::psn_packet_decoder&)> send;
};

std::string nameOf(const psn::psn_packet_decoder& decoder, std::uint16_t id) { return decoder.get_trackers().at(id).name; }
} // namespace

TEST(PsnDecoderMemory, StaysBoundedWhateverArrives)
{
    const HostileStream streams[] = {
        {"a long name moved over the map nodes", longNameMovesOverMapNodes},
        {"a long name moved over the pooled trackers", longNameMovesOverPooledTrackers},
        {"every tracker named with a long name", everyTrackerNamedLong},
    };
    for (const auto& stream : streams)
    {
        SCOPED_TRACE(stream.name);
        const long long before = heapInUse.load();
        psn::psn_packet_decoder decoder;
        stream.send(decoder);
        const long long held = heapInUse.load() - before;
        std::printf("%s: %.1f MiB held\n", stream.name, static_cast<double>(held) / mebibyte);
        EXPECT_LE(held, 64 * mebibyte);

        // Names that fit the bound are kept whole, whatever came before them.
        const std::string longest(255, 'L');
        const std::string usual = "Downstage left, handheld microphone 2 ok"; // 40 bytes
        decoder.decode(infoPacketOf(infoTracker(1, longest) + infoTracker(2, usual)));
        decoder.decode(dataPacketOf(200, bareTracker(1) + bareTracker(2)));
        EXPECT_EQ(nameOf(decoder, 1), longest);
        EXPECT_EQ(nameOf(decoder, 2), usual);
    }
}
