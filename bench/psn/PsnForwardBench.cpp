#include "psn/PsnPacketDecoder.h"
#include "psn/TrackerBundles.h"
#include "tests/psn/PsnChunkWriter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int packetsPerFrame = 5;
constexpr int trackersPerPacket = 20;

// One frame of 100 trackers with position, speed, orientation and status, in 5 packets; a frame per
// frame id so that every decoded frame is published.
std::vector<std::vector<std::string>> framesOf100Trackers()
{
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 256; ++frame)
    {
        std::vector<std::string> packets;
        for (int p = 0; p < packetsPerFrame; ++p)
        {
            std::vector<std::string> trackers;
            for (int t = 0; t < trackersPerPacket; ++t)
            {
                const auto id = static_cast<std::uint16_t>(p * trackersPerPacket + t);
                trackers.push_back(psntest::fullTracker(id, static_cast<float>(frame + id)));
            }
            packets.push_back(psntest::dataPacket(static_cast<std::uint8_t>(frame), packetsPerFrame, trackers));
        }
        frames.push_back(packets);
    }
    return frames;
}

void decodeAndBundleOneFrame(benchmark::State& state)
{
    const auto frames = framesOf100Trackers();
    psn::psn_packet_decoder decoder;
    std::size_t frame = 0;
    std::size_t bytesSent = 0;
    OscPacketWriter writer;
    OscMessage message{std::string()};
    for (auto _ : state)
    {
        // The server bundles after every datagram; the frame is published by its fifth.
        for (const auto& packet : frames[frame])
        {
            decoder.decode(packet);
            sendTrackerPositions(decoder.get_trackers(), "/trkr/src/", "/xyz", writer, message,
                                 [&](const OscPacketWriter& writer) { bytesSent += writer.size(); });
        }
        frame = (frame + 1) % frames.size();
    }
    benchmark::DoNotOptimize(bytesSent);
    state.counters["trackers"] = static_cast<double>(decoder.get_trackers().size());
    state.SetItemsProcessed(state.iterations() * packetsPerFrame * trackersPerPacket);
}
BENCHMARK(decodeAndBundleOneFrame)->Unit(benchmark::kMicrosecond);

void decodeOneFrame(benchmark::State& state)
{
    const auto frames = framesOf100Trackers();
    psn::psn_packet_decoder decoder;
    std::size_t frame = 0;
    for (auto _ : state)
    {
        for (const auto& packet : frames[frame])
            benchmark::DoNotOptimize(decoder.decode(packet));
        frame = (frame + 1) % frames.size();
    }
}
BENCHMARK(decodeOneFrame)->Unit(benchmark::kMicrosecond);

void bundleOneHundredTrackers(benchmark::State& state)
{
    psn::psn_packet_decoder decoder;
    const auto frames = framesOf100Trackers();
    for (const auto& packet : frames[0])
        decoder.decode(packet);
    std::size_t datagrams = 0;
    OscPacketWriter writer;
    OscMessage message{std::string()};
    for (auto _ : state)
        sendTrackerPositions(decoder.get_trackers(), "/trkr/src/", "/xyz", writer, message, [&](const OscPacketWriter&) { ++datagrams; });
    state.counters["datagrams"] = benchmark::Counter(static_cast<double>(datagrams) / state.iterations());
}
BENCHMARK(bundleOneHundredTrackers)->Unit(benchmark::kMicrosecond);
} // namespace
