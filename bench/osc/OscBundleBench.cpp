// Building one bundle of 100 position messages with our writer, with oscpack and with liblo.
// No sockets are opened: only the packet bytes are built.

#include "osc/OscPacketWriter.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
constexpr int trackers = 100;

// Counts operator new in this program, to show what our write path allocates (liblo allocates with
// malloc and is not counted).
std::atomic<long> allocations{0};

const std::vector<std::string>& addresses()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> a;
        for (int id = 0; id < trackers; ++id)
            a.push_back("/trkr/src/" + std::to_string(id) + "/xyz");
        return a;
    }();
    return all;
}

float x(int id) { return 0.25f * static_cast<float>(id); }
float y(int id) { return -1.5f + static_cast<float>(id); }
float z(int) { return 2.0f; }

void ours(benchmark::State& state)
{
    const auto& address = addresses();
    OscPacketWriter writer; // reused from bundle to bundle, as a receiver does
    long before = allocations;
    long bundles = 0;
    for (auto _ : state)
    {
        writer.reset().openBundle(1);
        for (int id = 0; id < trackers; ++id)
        {
            OscMessage m(address[static_cast<std::size_t>(id)]);
            m.addFloat32(x(id)).addFloat32(y(id)).addFloat32(z(id));
            writer.appendMessage(m);
        }
        writer.closeBundle();
        benchmark::DoNotOptimize(writer.data());
        benchmark::ClobberMemory();
        ++bundles;
    }
    state.counters["bytes"] = static_cast<double>(writer.size());
    state.counters["allocs/bundle"] = static_cast<double>(allocations - before) / static_cast<double>(bundles);
}

void oscpack(benchmark::State& state)
{
    const auto& address = addresses();
    static char buffer[8192];
    long before = allocations;
    long bundles = 0;
    std::size_t size = 0;
    for (auto _ : state)
    {
        osc::OutboundPacketStream p(buffer, sizeof buffer);
        p << osc::BeginBundle(1);
        for (int id = 0; id < trackers; ++id)
            p << osc::BeginMessage(address[static_cast<std::size_t>(id)].c_str()) << x(id) << y(id) << z(id)
              << osc::EndMessage;
        p << osc::EndBundle;
        benchmark::DoNotOptimize(p.Data());
        benchmark::ClobberMemory();
        size = p.Size();
        ++bundles;
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["allocs/bundle"] = static_cast<double>(allocations - before) / static_cast<double>(bundles);
}

void liblo(benchmark::State& state)
{
    const auto& address = addresses();
    static char buffer[8192];
    const lo_timetag immediately = {0, 1};
    std::size_t size = 0;
    for (auto _ : state)
    {
        lo_bundle b = lo_bundle_new(immediately);
        for (int id = 0; id < trackers; ++id)
        {
            lo_message m = lo_message_new();
            lo_message_add_float(m, x(id));
            lo_message_add_float(m, y(id));
            lo_message_add_float(m, z(id));
            lo_bundle_add_message(b, address[static_cast<std::size_t>(id)].c_str(), m);
        }
        size = sizeof buffer;
        lo_bundle_serialise(b, buffer, &size);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        lo_bundle_free_recursive(b);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
} // namespace

BENCHMARK(ours)->Name("bundle_of_100_positions/pelorin");
BENCHMARK(oscpack)->Name("bundle_of_100_positions/oscpack");
BENCHMARK(liblo)->Name("bundle_of_100_positions/liblo");

void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

BENCHMARK_MAIN();
