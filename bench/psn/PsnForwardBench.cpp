#include "psn/PsnPacketDecoder.h"
#include "psn/TrackerBundles.h"
#include "tests/psn/PsnChunkWriter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted, and the bytes it holds, so that a benchmark can report
// what one datagram costs the allocator once the decoder and the bundling have reached their working
// size, and what a decoder holds.
namespace
{
std::atomic<long long> allocations{0};
std::atomic<long long> heapInUse{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (p != nullptr)
        heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace
{
// Frames of `packets` packets holding `trackers` trackers with position, speed, orientation and
// status; a frame per frame id so that every decoded frame is published.
std::vector<std::vector<std::string>> frames(int trackers, int packets)
{
    const int perPacket = trackers / packets;
    std::vector<std::vector<std::string>> all;
    for (int frame = 0; frame < 256; ++frame)
    {
        std::vector<std::string> frameBytes;
        for (int p = 0; p < packets; ++p)
        {
            std::vector<std::string> chunks;
            for (int t = 0; t < perPacket; ++t)
            {
                const auto id = static_cast<std::uint16_t>(p * perPacket + t);
                chunks.push_back(psntest::fullTracker(id, static_cast<float>(frame + id)));
            }
            frameBytes.push_back(psntest::dataPacket(static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(packets), chunks));
        }
        all.push_back(frameBytes);
    }
    return all;
}

// What the server does per datagram: decode, then bundle the published trackers.
void decodeAndBundle(benchmark::State& state)
{
    const int trackers = static_cast<int>(state.range(0));
    const int packets = static_cast<int>(state.range(1));
    const auto input = frames(trackers, packets);
    psn::psn_packet_decoder decoder;
    std::size_t frame = 0;
    std::size_t bytesSent = 0;
    TrackerBundleBuffers buffers;
    auto forwardFrame = [&] {
        for (const auto& packet : input[frame])
        {
            decoder.decode(packet);
            sendTrackerPositions(decoder.get_trackers(), "/trkr/src/", "/xyz", buffers,
                                 [&](const OscPacketWriter& w) { bytesSent += w.size(); });
        }
        frame = (frame + 1) % input.size();
    };
    for (std::size_t warmUp = 0; warmUp < input.size(); ++warmUp)
        forwardFrame();
    const long long allocationsBefore = allocations.load();
    for (auto _ : state)
        forwardFrame();
    benchmark::DoNotOptimize(bytesSent);
    const double datagrams = static_cast<double>(state.iterations()) * packets;
    state.counters["allocs/datagram"] = static_cast<double>(allocations.load() - allocationsBefore) / datagrams;
    state.counters["trackers"] = static_cast<double>(decoder.get_trackers().size());
    state.SetItemsProcessed(state.iterations() * trackers);
}
BENCHMARK(decodeAndBundle)->Args({10, 1})->Args({100, 5})->Unit(benchmark::kMicrosecond);

void decodeOnly(benchmark::State& state)
{
    const auto input = frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    psn::psn_packet_decoder decoder;
    std::size_t frame = 0;
    for (auto _ : state)
    {
        for (const auto& packet : input[frame])
            benchmark::DoNotOptimize(decoder.decode(packet));
        frame = (frame + 1) % input.size();
    }
}
BENCHMARK(decodeOnly)->Args({10, 1})->Args({100, 5})->Unit(benchmark::kMicrosecond);

void bundleOnly(benchmark::State& state)
{
    psn::psn_packet_decoder decoder;
    const auto input = frames(static_cast<int>(state.range(0)), 1);
    decoder.decode(input[0][0]);
    std::size_t datagrams = 0;
    TrackerBundleBuffers buffers;
    for (auto _ : state)
        sendTrackerPositions(decoder.get_trackers(), "/trkr/src/", "/xyz", buffers,
                             [&](const OscPacketWriter&) { ++datagrams; });
    state.counters["datagrams"] = benchmark::Counter(static_cast<double>(datagrams) / state.iterations());
}
BENCHMARK(bundleOnly)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// One data datagram of `count` trackers that carry nothing but their ids, and no header chunk: 8,189
// of them fill a root chunk (32,764 bytes), the most one datagram can name.
std::string bareTrackerDatagram(int count)
{
    std::string list;
    for (int id = 0; id < count; ++id)
        list += psntest::group(static_cast<std::uint16_t>(id), {});
    return psntest::group(0x6755, {psntest::chunk(1, list, true)});
}

// Gives the decoder a last header that says one packet per frame, so that every header-less datagram
// is a whole frame and is published, as in a steady stream, and reads the datagram once.
void prepare(benchmark::State& state, psn::psn_packet_decoder& decoder, const std::string& datagram)
{
    decoder.decode(psntest::dataPacket(1, 1, {}));
    if (!decoder.decode(datagram))
        state.SkipWithError("datagram refused");
}

void reportPerTracker(benchmark::State& state, int count)
{
    state.counters["time/tracker"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Decoding cost per tracker should not grow with the number of trackers in the datagram.
void decodeBareTrackers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string datagram = bareTrackerDatagram(count);
    psn::psn_packet_decoder decoder;
    prepare(state, decoder, datagram);
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode(datagram));
    reportPerTracker(state, count);
}
BENCHMARK(decodeBareTrackers)->Arg(100)->Arg(1000)->Arg(8189)->Unit(benchmark::kMicrosecond);

// The same with the caches emptied before every datagram, as the largest case finds them anyway: what
// is left of a difference between sizes is the work per tracker, not the cache.
void decodeBareTrackersCacheCold(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string datagram = bareTrackerDatagram(count);
    psn::psn_packet_decoder decoder;
    prepare(state, decoder, datagram);
    std::vector<char> evict(64 << 20); // twice the last-level cache of the machine measured on
    char sum = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (std::size_t i = 0; i < evict.size(); i += 64)
            sum = static_cast<char>(sum + ++evict[i]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(decoder.decode(datagram));
    }
    benchmark::DoNotOptimize(sum);
    reportPerTracker(state, count);
}
BENCHMARK(decodeBareTrackersCacheCold)->Arg(100)->Arg(1000)->Arg(8189)->Iterations(300)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
// The most a sender can make a decoder hold: every id named with a name as long as is kept (grown
// from a shorter one, so that the strings have had to grow), whole frames of all 65,536 ids published
// twice, the longest tracker lists of both kinds. Run once; the counter is what the decoder holds.
void heldAtMost(benchmark::State& state)
{
    using namespace psntest;
    for (auto _ : state)
    {
        const long long before = heapInUse.load();
        psn::psn_packet_decoder decoder;
        for (std::size_t length : {std::size_t{200}, psn::psn_packet_decoder::max_name_bytes})
            for (int first = 0; first < 65536; first += 120)
            {
                std::string list;
                for (int id = first; id < first + 120 && id < 65536; ++id)
                    list += infoTracker(static_cast<std::uint16_t>(id), std::string(length, static_cast<char>('a' + id % 26)));
                decoder.decode(group(0x6756, {chunk(2, list, true)}));
            }
        for (int frame = 0; frame < 2; ++frame)
            for (int packet = 0; packet < 9; ++packet) // the most trackers a packet with a header holds
            {
                std::string list;
                for (int id = packet * 8186; id < (packet + 1) * 8186 && id < 65536; ++id)
                    list += group(static_cast<std::uint16_t>(id), {});
                decoder.decode(dataPacket(static_cast<std::uint8_t>(frame), 9, {list}));
            }
        std::string names; // an info list as long as a datagram allows, after the names above
        for (int id = 0; id < 8180; ++id)
            names += group(static_cast<std::uint16_t>(id), {});
        decoder.decode(group(0x6756, {chunk(2, names, true)}));
        if (decoder.get_trackers().size() != 65536)
            state.SkipWithError("not every tracker was published");
        state.counters["MiB held"] = static_cast<double>(heapInUse.load() - before) / (1 << 20);
    }
}
BENCHMARK(heldAtMost)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
