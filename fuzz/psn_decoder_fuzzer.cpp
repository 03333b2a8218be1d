// Feeds a sequence of whole datagrams to one PosiStageNet decoder, so that frame assembly across
// packets is fuzzed too. Input: datagrams one after the other, each preceded by its length as two
// bytes little-endian (a length past the end takes the rest). Besides the sanitizers, checks that a
// refused datagram or an info packet never changes the published trackers, that every published
// record sits under its own id, and that the decoder's heap stays within its bound.
#include "psn/PsnPacketDecoder.h"
#include "fuzz/FuzzCheck.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace
{
// What the decoder may hold after any datagrams: a fixed part (the pages of its two tracker-list
// indexes, up to 512 KiB each) and a share of the bytes fed to it so far. The densest input, one datagram of 8,189 trackers
// that carry nothing but their ids, makes it hold about 270 bytes per byte, for pooled trackers and
// records; nothing may make it grow with repetition.
constexpr std::size_t fixedHeapBytes = std::size_t{2} << 20;
constexpr std::size_t heapBytesPerInputByte = 384;

using Trackers = std::map<std::uint16_t, psn::psn_tracker_record>;

bool sameRecord(const psn::psn_tracker_record& a, const psn::psn_tracker_record& b)
{
    // Bit patterns, so that NaN positions compare as what they are.
    return a.id == b.id && a.name == b.name && std::memcmp(a.position, b.position, sizeof a.position) == 0 &&
           std::memcmp(a.speed, b.speed, sizeof a.speed) == 0 &&
           std::memcmp(a.orientation, b.orientation, sizeof a.orientation) == 0 &&
           std::memcmp(&a.status, &b.status, sizeof a.status) == 0;
}

bool sameTrackers(const Trackers& a, const Trackers& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !sameRecord(i->second, j->second))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t heapBefore = __sanitizer_get_current_allocated_bytes();
    psn::psn_packet_decoder decoder;
    std::size_t at = 0;
    while (at < size)
    {
        std::size_t length = data[at];
        if (at + 1 < size)
            length |= std::size_t(data[at + 1]) << 8;
        at += 2;
        if (at > size)
            break;
        length = std::min(length, size - at);
        {
            const std::string datagram(reinterpret_cast<const char*>(data + at), length);
            const Trackers before = decoder.get_trackers();
            const bool accepted = decoder.decode(datagram);
            const Trackers& after = decoder.get_trackers();
            if (!accepted)
                require(sameTrackers(before, after), "a refused datagram changed the published trackers");
            if (length >= 2 && datagram[0] == '\x56' && datagram[1] == '\x67')
                require(sameTrackers(before, after), "an info packet changed the published trackers");
            if (length < 4)
                require(!accepted, "a datagram under 4 bytes was accepted");
            for (const auto& [id, record] : after)
                require(record.id == id, "a published record sits under another id");
        }
        at += length;
        const auto held = static_cast<long long>(__sanitizer_get_current_allocated_bytes() - heapBefore);
        require(held <= static_cast<long long>(fixedHeapBytes + heapBytesPerInputByte * at),
                "the decoder holds more than its bound");
    }
    return 0;
}
