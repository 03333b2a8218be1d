// One RTTrPM packet of 50 trackables, each with position, Euler and quaternion: parsed alone, and
// parsed and forwarded as OSC bundles by the real server. The second case opens sockets and refuses
// to run outside a network namespace of its own (scripts/in-netns).

#include "osc/THOscRemoteClient.h"
#include "rttrpm/ForwardingRTTrPMServer.h"
#include "rttrpm/RTTrPMParser.h"
#include "tests/rttrpm/RTTrPMPacketBuilder.h"

#include <benchmark/benchmark.h>

#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
constexpr int trackables = 50;

RTTrPMPacketBuilder::Bytes packet()
{
    RTTrPMPacketBuilder builder;
    for (int i = 1; i <= trackables; ++i)
        builder.trackable(std::to_string(i))
            .position(0.5 * i, 1.25, -3.0)
            .euler(1, 0.1, 0.2, 0.3)
            .quaternion(0.0, 0.0, 0.7071, 0.7071);
    return builder.build();
}

bool onlyLoopback()
{
    // if_nameindex asks the kernel about this process's own namespace (sysfs may show another's).
    struct if_nameindex* names = if_nameindex();
    if (!names)
        return false;
    bool loopbackAlone = true;
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
        loopbackAlone = loopbackAlone && std::strcmp(n->if_name, "lo") == 0;
    if_freenameindex(names);
    return loopbackAlone;
}

int boundLoopbackSocket()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return s;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int portOf(int s)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void parseOnly(benchmark::State& state)
{
    const auto bytes = packet();
    DataBuffer buffer;
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    long calls = 0;
    for (auto _ : state)
    {
        buffer.setSize(bytes.size());
        parseRTTrPMPacket(
            buffer, [&](const std::string&, double, double, double) { ++calls; },
            [&](const std::string&, int, double, double, double) { ++calls; },
            [&](const std::string&, double, double, double, double) { ++calls; });
    }
    benchmark::DoNotOptimize(calls);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// From the RTTrPM datagram's send to the last OSC datagram's arrival, over loopback.
void parseAndForward(benchmark::State& state)
{
    if (!onlyLoopback())
    {
        state.SkipWithError("opens sockets: run it through scripts/in-netns");
        return;
    }
    const auto bytes = packet();
    const int destination = boundLoopbackSocket();
    timeval timeout{1, 0};
    ::setsockopt(destination, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int sender = boundLoopbackSocket();
    const int portHolder = boundLoopbackSocket();
    const int serverPort = portOf(portHolder);
    ::close(portHolder);

    THOscRemoteClient client;
    client.connect("127.0.0.1", portOf(destination));
    std::atomic<std::int64_t> lastReceive{0};
    ForwardingRTTrPMServer server(&client);
    if (!server.start(serverPort, &lastReceive, "/trkr/src/", "/xyz", "/euler", "/quaternion"))
    {
        state.SkipWithError("cannot start the server");
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(serverPort));
    auto sendPacket = [&] {
        ::sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };

    // One round first, to learn how many bundles a packet makes.
    char datagram[65536];
    sendPacket();
    long bundles = 0;
    long oscBytes = 0;
    for (ssize_t n; (n = ::recv(destination, datagram, sizeof datagram, 0)) > 0;)
    {
        ++bundles;
        oscBytes += n;
        timeval shortWait{0, 100000};
        ::setsockopt(destination, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
    }
    ::setsockopt(destination, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const double cpuBefore = processCpuSeconds();
    for (auto _ : state)
    {
        sendPacket();
        for (long i = 0; i < bundles; ++i)
            if (::recv(destination, datagram, sizeof datagram, 0) <= 0)
            {
                state.SkipWithError("a bundle went missing");
                break;
            }
    }
    // Both threads: the server's work and this side's send and receives.
    state.counters["processCpuPerPacket_us"] =
        (processCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    server.stop();
    ::close(sender);
    ::close(destination);
    state.counters["bundles"] = static_cast<double>(bundles);
    state.counters["oscBytes"] = static_cast<double>(oscBytes);
}
} // namespace

BENCHMARK(parseOnly);
BENCHMARK(parseAndForward)->UseRealTime();
BENCHMARK_MAIN();
