#include "psn/PsnPacketDecoder.h"
#include "psn/TrackerBundles.h"
#include "tests/psn/PsnChunkWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of the process is counted, so that a benchmark can report what one datagram costs
// the allocator once the decoder and the bundling have reached their working size.
namespace
{
std::atomic<long long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
} // namespace
