// Load, soak and speed runs of the two forwarding receivers, in one process: a sender, the real
// ForwardingPSNServer or ForwardingRTTrPMServer, and a UDP receiver standing in for the OSC
// destination, all on loopback. Opens sockets: run it only inside a network namespace of its own
// (bench/load/run.sh does).
//
//   pelorin_load soak    psn|rttrpm SECONDS RATE|auto   hostile mix, every OSC message checked
//   pelorin_load speed   psn TRACKERS PACKETS | rttrpm TRACKABLES   highest loss-free rate vs. a bare relay
//   pelorin_load latency psn|rttrpm RATE COUNT           input-to-first-output latency
#include "bench/ThreadCpu.h"
#include "bench/load/LoadTraffic.h"
#include "osc/THOscRemoteClient.h"
#include "psn/ForwardingPSNServer.h"
#include "rttrpm/ForwardingRTTrPMServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <poll.h>

namespace
{
using Clock = std::chrono::steady_clock;
using load::Bytes;

constexpr const char* psnGroup = "236.10.10.10";
constexpr int psnPort = 56565;
constexpr int rttrpmPort = 26000;
constexpr int relayPort = 27000;
constexpr int oscPort = 9100;
const std::string prefix = "/trkr/src/";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "pelorin_load: %s\n", what.c_str());
    std::exit(2);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

sockaddr_in address(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
}

int udpSocket()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        fail("socket");
    return s;
}

void bindTo(int s, const char* ip, int port)
{
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = address(ip, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        fail("bind " + std::to_string(port));
}

// The receiver drains faster than anything sends; a deep buffer keeps its own scheduling hiccups
// from counting as loss of the path under test.
void deepReceiveBuffer(int s)
{
    const int bytes = 16 << 20;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// UDP counters of this network namespace: datagrams dropped because a receive buffer was full.
long long udpReceiveBufferErrors()
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values, line;
    while (std::getline(snmp, line))
        if (line.rfind("Udp:", 0) == 0)
        {
            if (names.empty())
                names = line;
            else
                values = line;
        }
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
        if (name == "RcvbufErrors")
            return std::atoll(value.c_str());
    return -1;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Nanoseconds that every thread of this process but the given ones has run.
long long cpuNsOfOtherThreads(std::initializer_list<pid_t> excluded)
{
    long long total = 0;
    for (const auto& [tid, runNs] : benchcpu::threadRunNanoseconds())
        if (std::find(excluded.begin(), excluded.end(), tid) == excluded.end())
            total += runNs;
    return total;
}

enum class Protocol
{
    Psn,
    Rttrpm
};

// The sending side: PSN goes to the multicast group through the loopback interface, as a tracking
// system on this machine would send it; RTTrPM to the server's port.
struct Sender
{
    int socket = udpSocket();
    sockaddr_in server;
    sockaddr_in relay;

    explicit Sender(Protocol protocol)
    {
        if (protocol == Protocol::Psn)
        {
            in_addr loopback{};
            loopback.s_addr = inet_addr("127.0.0.1");
            ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
            const unsigned char loop = 1;
            ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
            server = address(psnGroup, psnPort);
            relay = address(psnGroup, relayPort);
        }
        else
        {
            server = address("127.0.0.1", rttrpmPort);
            relay = address("127.0.0.1", relayPort);
        }
    }
    ~Sender() { ::close(socket); }

    void send(const Bytes& datagram, const sockaddr_in& to) const
    {
        ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

// Waits until `deadlineNs`, sleeping while far and spinning for the last stretch.
void waitUntil(std::int64_t deadlineNs)
{
    for (;;)
    {
        const std::int64_t left = deadlineNs - nowNs();
        if (left <= 0)
            return;
        if (left > 200000)
            std::this_thread::sleep_for(std::chrono::nanoseconds(left - 150000));
    }
}

// ---------------------------------------------------------------------------------------------------
// The receiver standing in for the OSC destination.

constexpr std::size_t frameRing = 4096;

struct ExpectedFrame
{
    std::atomic<std::uint32_t> seq{0xFFFFFFFF};
    std::uint16_t count = 0;
    std::uint16_t ids[200];
};

struct Receiver
{
    enum class Mode
    {
        Count,
        CheckPsn,
        CheckRttrpm,
        Latency,
        RelayLatency
    };

    Mode mode;
    int socket = udpSocket();
    std::atomic<bool> stopFlag{false};
    std::atomic<long long> datagrams{0};
    std::atomic<pid_t> tid{0};
    std::thread thread;

    // Checking.
    long long messages = 0, malformed = 0, wrong = 0, incompletePasses = 0;
    std::string firstProblem;
    ExpectedFrame* frames = nullptr;              // PSN: frames by seq % frameRing
    std::atomic<std::uint32_t>* newestSeq = nullptr; // highest seq whose datagrams may be out
    // Latency.
    Protocol relayed = Protocol::Psn; // what the bare relay echoes
    const std::int64_t* sentAtNs = nullptr;
    std::vector<std::int64_t> latenciesNs;
    std::size_t latencySlots = 0;

    explicit Receiver(Mode m) : mode(m)
    {
        bindTo(socket, "127.0.0.1", oscPort);
        deepReceiveBuffer(socket);
    }
    ~Receiver()
    {
        stop();
        ::close(socket);
    }

    void start() { thread = std::thread([this] { run(); }); }
    void stop()
    {
        stopFlag = true;
        if (thread.joinable())
            thread.join();
    }

    void problem(long long& counter, const std::string& what)
    {
        if (counter++ == 0 && firstProblem.empty())
            firstProblem = what;
    }

    void run()
    {
        tid = ::gettid();
        std::vector<std::uint8_t> buffer(1 << 20);
        std::vector<load::OscFloatMessage> parsed(64);
        std::vector<bool> seen(latencySlots, false);
        // PSN pass being read: a pass is one sending of the whole published map, ids ascending.
        std::uint32_t passSeq = 0;
        long long passId = -1;
        std::size_t passCount = 0;
        std::uint32_t highestSeq = 0;

        // Timing runs spin on the socket. The receiver stands in for another machine: waking it
        // would be measured as part of the sender's send, and its own wake-up as latency.
        const bool spin = mode == Mode::Count || mode == Mode::Latency || mode == Mode::RelayLatency;
        pollfd p{socket, POLLIN, 0};
        while (!stopFlag.load(std::memory_order_relaxed))
        {
            if (!spin && ::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0)
                continue;
            const std::int64_t arrivedNs = nowNs();
            datagrams.fetch_add(1, std::memory_order_relaxed);
            if (mode == Mode::Count)
                continue;
            if (mode == Mode::RelayLatency)
            {
                noteLatency(relayedSeq(buffer.data(), std::size_t(n)), arrivedNs, seen);
                continue;
            }

            std::size_t count = 0;
            if (const char* bad = load::readBundle(buffer.data(), std::size_t(n), parsed, count))
            {
                problem(malformed, bad);
                continue;
            }
            if (count == 0)
            {
                problem(malformed, "bundle without messages");
                continue;
            }
            if (mode == Mode::Latency)
            {
                noteLatency(parsed[0].floats[0], arrivedNs, seen);
                continue;
            }
            const std::uint32_t newest = newestSeq->load(std::memory_order_acquire);
            for (std::size_t k = 0; k < count; ++k)
            {
                const load::OscFloatMessage& m = parsed[k];
                ++messages;
                const float seqValue = m.floats[0];
                const std::uint32_t seq = std::uint32_t(seqValue);
                if (!(seqValue >= 0) || float(seq) != seqValue || seq > newest || seq < highestSeq)
                {
                    problem(wrong, "value of no frame sent, or out of order: " + m.address);
                    continue;
                }
                highestSeq = seq;
                if (mode == Mode::CheckPsn)
                    checkPsn(m, seq, passSeq, passId, passCount);
                else
                    checkRttrpm(m, seq);
            }
        }
    }

    void noteLatency(double seq, std::int64_t arrivedNs, std::vector<bool>& seen)
    {
        if (seq >= 1 && seq < double(latencySlots) && !seen[std::size_t(seq)] && sentAtNs[std::size_t(seq)] != 0)
        {
            seen[std::size_t(seq)] = true;
            latenciesNs.push_back(arrivedNs - sentAtNs[std::size_t(seq)]);
        }
    }

    // The sequence number inside an echoed input: the first tracker's x (PSN, little-endian float
    // at byte 32) or the first position's x (RTTrPM, big-endian double at byte 29).
    double relayedSeq(const std::uint8_t* data, std::size_t size) const
    {
        if (relayed == Protocol::Psn && size >= 36)
        {
            float x;
            std::memcpy(&x, data + 32, 4);
            return x;
        }
        if (relayed == Protocol::Rttrpm && size >= 37)
        {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | data[29 + i];
            double x;
            std::memcpy(&x, &bits, 8);
            return x;
        }
        return -1;
    }

    void checkPsn(const load::OscFloatMessage& m, std::uint32_t seq, std::uint32_t& passSeq, long long& passId,
                  std::size_t& passCount)
    {
        const long long id = load::addressNumber(m.address, prefix, "/xyz");
        if (id < 0 || id > 65535 || m.typeTags != "fff" || m.floats[1] != float(id) || m.floats[2] != load::psnZ(seq))
        {
            problem(wrong, "address or values not of the frame: " + m.address);
            return;
        }
        const ExpectedFrame& frame = frames[seq % frameRing];
        if (frame.seq.load(std::memory_order_acquire) != seq)
            return; // the generator is more than a ring ahead; cannot be checked
        if (!std::binary_search(frame.ids, frame.ids + frame.count, std::uint16_t(id)))
        {
            problem(wrong, "tracker that the frame does not hold: " + m.address);
            return;
        }
        if (seq != passSeq || id <= passId)
        {
            if (passId >= 0 && passCount != frames[passSeq % frameRing].count)
                ++incompletePasses;
            passSeq = seq;
            passCount = 0;
        }
        passId = id;
        ++passCount;
    }

    void checkRttrpm(const load::OscFloatMessage& m, std::uint32_t seq)
    {
        long long number = -1;
        bool valuesRight = false;
        if (m.typeTags == "fff")
        {
            number = load::addressNumber(m.address, prefix, "/xyz");
            valuesRight = m.floats[2] == 1.5f;
        }
        else if (m.typeTags == "ifff")
        {
            number = load::addressNumber(m.address, prefix, "/euler");
            valuesRight = m.intArgument == std::int32_t(seq % 65536) && m.floats[2] == -2.25f;
        }
        else
        {
            number = load::addressNumber(m.address, prefix, "/quaternion");
            valuesRight = m.floats[2] == 0.25f && m.floats[3] == -1.0f;
        }
        if (number <= 0 || m.floats[1] != float(number) || !valuesRight)
            problem(wrong, "address or values not of the packet: " + m.address);
    }

    long long count() const { return datagrams.load(); }
};

// ---------------------------------------------------------------------------------------------------
// The two paths under test: the real receiver, and the bare relay beside it.

struct ServerUnderTest
{
    Protocol protocol;
    THOscRemoteClient client;
    std::atomic<std::int64_t> lastReceive{0};
    std::unique_ptr<ForwardingPSNServer> psn;
    std::unique_ptr<ForwardingRTTrPMServer> rttrpm;

    explicit ServerUnderTest(Protocol p) : protocol(p)
    {
        if (!client.connect("127.0.0.1", oscPort))
            fail("client connect");
        bool started;
        if (p == Protocol::Psn)
        {
            psn = std::make_unique<ForwardingPSNServer>(&client);
            started = psn->start(psnGroup, psnPort, &lastReceive, prefix, "/xyz");
        }
        else
        {
            rttrpm = std::make_unique<ForwardingRTTrPMServer>(&client);
            started = rttrpm->start(rttrpmPort, &lastReceive, prefix, "/xyz", "/euler", "/quaternion");
        }
        if (!started)
            fail("server start");
    }
    ~ServerUnderTest()
    {
        if (psn)
            psn->stop();
        if (rttrpm)
            rttrpm->stop();
    }
};

// A plain blocking receive and a send of a same-size datagram, nothing else: the machine's own limit
// for this path. For PSN its socket joins the group on loopback as the server's does.
struct BareRelay
{
    int in = udpSocket();
    int out = udpSocket();
    std::atomic<bool> stopFlag{false};
    std::thread thread;

    explicit BareRelay(Protocol protocol)
    {
        bindTo(in, "0.0.0.0", relayPort);
        if (protocol == Protocol::Psn)
        {
            ip_mreq join{};
            join.imr_multiaddr.s_addr = inet_addr(psnGroup);
            join.imr_interface.s_addr = inet_addr("127.0.0.1");
            if (::setsockopt(in, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
                fail("relay join");
        }
        timeval tick{0, 50000};
        ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        thread = std::thread([this] {
            std::vector<std::uint8_t> buffer(1 << 20);
            const sockaddr_in to = address("127.0.0.1", oscPort);
            while (!stopFlag.load(std::memory_order_relaxed))
            {
                const ssize_t n = ::recv(in, buffer.data(), buffer.size(), 0);
                if (n >= 0)
                    ::sendto(out, buffer.data(), std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        });
    }
    ~BareRelay()
    {
        stopFlag = true;
        thread.join();
        ::close(in);
        ::close(out);
    }
};

// Sends `datagrams` in turn until something arrives at the receiver; the PSN server listens only
// once its interface list has been handed over.
void waitForForwarding(const Sender& sender, const sockaddr_in& to, const std::vector<Bytes>& datagrams, Receiver& receiver)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const long long before = receiver.count();
    for (std::size_t i = 0; receiver.count() == before; ++i)
    {
        if (Clock::now() > deadline)
            fail("nothing forwarded within 10 s");
        sender.send(datagrams[i % datagrams.size()], to);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// ---------------------------------------------------------------------------------------------------
// speed

struct Trial
{
    long long sent = 0, received = 0, dropped = 0;
    double seconds = 0;
};

// Sends `inputs` in turn at `rate` per second (0: as fast as possible) for `seconds`, then waits for
// the outputs to settle.
Trial runTrial(const Sender& sender, const sockaddr_in& to, const std::vector<Bytes>& inputs, double rate,
               double seconds, Receiver& receiver)
{
    // Carries on where the last trial stopped, so that a frame's packets always come in turn.
    static std::size_t cursor = 0;
    Trial t;
    const long long receivedBefore = receiver.count();
    const long long droppedBefore = udpReceiveBufferErrors();
    const std::int64_t start = nowNs();
    const std::int64_t end = start + std::int64_t(seconds * 1e9);
    for (long long i = 0;; ++i)
    {
        if (rate > 0)
            waitUntil(start + std::int64_t(double(i) * 1e9 / rate));
        if (nowNs() >= end)
            break;
        sender.send(inputs[cursor++ % inputs.size()], to);
        ++t.sent;
    }
    t.seconds = double(nowNs() - start) / 1e9;
    long long last = -1;
    while (receiver.count() != last) // settled when nothing came for 100 ms
    {
        last = receiver.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    t.received = receiver.count() - receivedBefore;
    t.dropped = udpReceiveBufferErrors() - droppedBefore;
    return t;
}

// The highest input rate at which every input gives its `perInput` outputs and nothing is dropped.
// This machine is shared: a rate counts as sustained when one of three trials at it is loss-free, so
// that another process's burst does not decide the figure.
double sustainedRate(const char* label, const Sender& sender, const sockaddr_in& to, const std::vector<Bytes>& inputs,
                     long long perInput, Receiver& receiver)
{
    auto sustained = [&](double rate, double seconds, bool report) {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const Trial t = runTrial(sender, to, inputs, rate, seconds, receiver);
            const bool lossFree = t.dropped == 0 && t.received == t.sent * perInput;
            if (report)
                std::printf("  %-6s %9.0f datagrams/s: sent %lld, outputs %lld (expected %lld), dropped %lld\n", label,
                            rate, t.sent, t.received, t.sent * perInput, t.dropped);
            if (lossFree)
                return true;
        }
        return false;
    };
    const Trial flood = runTrial(sender, to, inputs, 0, 1.0, receiver);
    const double forwarded = double(flood.received) / double(perInput) / flood.seconds;
    std::printf("  %-6s flooded: %.0f datagrams/s sent, %.0f of them forwarded per second\n", label,
                double(flood.sent) / flood.seconds, forwarded);
    double high = std::max(forwarded, double(flood.sent) / flood.seconds) * 1.1;
    double low = 0;
    for (int step = 0; step < 8; ++step)
    {
        const double rate = (low + high) / 2;
        (sustained(rate, 1.0, false) ? low : high) = rate;
    }
    // Confirm over a longer stretch, stepping down until it holds.
    while (low >= 100 && !sustained(low, 3.0, true))
        low *= 0.95;
    return low;
}

// Whole cycles of the inputs, as the trials send them: a frame's packets in turn keep the whole
// frame published.
long long outputsPerInput(const Sender& sender, const sockaddr_in& to, const std::vector<Bytes>& inputs,
                          Receiver& receiver)
{
    const long long before = receiver.count();
    const std::size_t sends = 20 * inputs.size();
    for (std::size_t i = 0; i < sends; ++i)
    {
        sender.send(inputs[i % inputs.size()], to);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return (receiver.count() - before) / (long long)sends;
}

// Processor time that the path under test (every thread but the sender's and the receiver's) spends
// per input datagram at a rate both paths sustain: the cost itself, apart from how the scheduler
// shares this machine's cores between the sender, the path and the receiver.
double cpuMicrosecondsPerInput(const Sender& sender, const sockaddr_in& to, const std::vector<Bytes>& inputs,
                               double rate, Receiver& receiver)
{
    const std::initializer_list<pid_t> notThePath{::getpid(), receiver.tid.load()};
    const long long before = cpuNsOfOtherThreads(notThePath);
    const Trial t = runTrial(sender, to, inputs, rate, 3.0, receiver);
    const long long spent = cpuNsOfOtherThreads(notThePath) - before;
    return double(spent) / 1000.0 / double(t.sent);
}

std::vector<std::uint16_t> trackerIds(int count)
{
    std::vector<std::uint16_t> ids;
    for (int i = 1; i <= count; ++i)
        ids.push_back(std::uint16_t(i));
    return ids;
}

std::vector<load::RttrpmTrackable> numberedTrackables(int count)
{
    std::vector<load::RttrpmTrackable> trackables;
    for (int i = 1; i <= count; ++i)
        trackables.push_back({std::uint32_t(i), 0});
    return trackables;
}

int speed(Protocol protocol, int trackers, int packets)
{
    std::vector<Bytes> inputs;
    if (protocol == Protocol::Psn)
    {
        load::PsnFrame frame;
        load::buildPsnFrame(1, trackerIds(trackers), packets, frame);
        inputs = frame.packets;
        std::printf("PosiStageNet, frames of %d packet(s) holding %d trackers (%zu bytes per packet)\n", packets,
                    trackers, inputs[0].size());
    }
    else
    {
        inputs.push_back(load::buildRttrpmPacket(1, numberedTrackables(trackers), false, false, false));
        std::printf("RTTrPM, %d trackables with position, Euler and quaternion (%zu bytes per packet)\n", trackers,
                    inputs[0].size());
    }

    Receiver receiver(Receiver::Mode::Count);
    receiver.start();
    Sender sender(protocol);
    // Two rounds, relay then server in each, so that both paths meet this shared machine's changing
    // load alike; a path's figure is its best round: a burst of another process can only lower one.
    double relayRate = 0, serverRate = 0;
    double relayCpu = 1e9, serverCpu = 1e9;
    const double costRate = 10000;
    long long perInput = 0;
    for (int round = 1; round <= 2; ++round)
    {
        std::printf(" round %d\n", round);
        {
            BareRelay relay(protocol);
            waitForForwarding(sender, sender.relay, inputs, receiver);
            relayRate = std::max(relayRate, sustainedRate("relay", sender, sender.relay, inputs, 1, receiver));
            relayCpu = std::min(relayCpu, cpuMicrosecondsPerInput(sender, sender.relay, inputs, costRate, receiver));
        }
        {
            ServerUnderTest server(protocol);
            waitForForwarding(sender, sender.server, inputs, receiver);
            for (const Bytes& input : inputs) // publish the whole frame once
                sender.send(input, sender.server);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            perInput = outputsPerInput(sender, sender.server, inputs, receiver);
            std::printf("  the server sends %lld OSC datagram(s) per input datagram\n", perInput);
            serverRate = std::max(serverRate, sustainedRate("server", sender, sender.server, inputs, perInput, receiver));
            serverCpu = std::min(serverCpu, cpuMicrosecondsPerInput(sender, sender.server, inputs, costRate, receiver));
        }
    }
    std::printf("RESULT sustained input datagrams/s: server %.0f, bare relay %.0f, ratio %.2f\n", serverRate, relayRate,
                serverRate / relayRate);
    std::printf("RESULT processor time per input datagram at %.0f datagrams/s: server %.2f us, bare relay %.2f us, "
                "ratio %.2f\n",
                costRate, serverCpu, relayCpu, relayCpu / serverCpu);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// latency

void reportLatency(const char* label, std::vector<std::int64_t> l, double rate, int count)
{
    if (l.size() < 2)
        fail("no latencies measured");
    std::sort(l.begin(), l.end());
    auto percentile = [&](double p) { return double(l[std::size_t(p * double(l.size() - 1))]) / 1000.0; };
    std::printf("RESULT %-6s latency at %.0f datagrams/s over %zu of %d inputs: p50 %.1f us, p99 %.1f us, max %.1f us\n",
                label, rate, l.size(), count, percentile(0.5), percentile(0.99), double(l.back()) / 1000.0);
}

int latency(Protocol protocol, double rate, int count)
{
    // Input k carries k in its values, so the first output that carries k ends its latency.
    std::vector<Bytes> inputs(std::size_t(count) + 1);
    for (int k = 0; k <= count; ++k)
    {
        if (protocol == Protocol::Psn)
        {
            load::PsnFrame frame;
            load::buildPsnFrame(std::uint32_t(k), trackerIds(10), 1, frame);
            inputs[std::size_t(k)] = frame.packets[0];
        }
        else
            inputs[std::size_t(k)] = load::buildRttrpmPacket(std::uint32_t(k), numberedTrackables(10), false, false, false);
    }
    std::printf("%s, 10 %s per input, %d inputs at %.0f datagrams/s\n",
                protocol == Protocol::Psn ? "PosiStageNet" : "RTTrPM",
                protocol == Protocol::Psn ? "trackers" : "trackables (position, Euler, quaternion)", count, rate);
    Sender sender(protocol);
    // The bare relay first, as the machine's own figure for this path, then the server.
    for (const bool relayPath : {true, false})
    {
        std::vector<std::int64_t> sentAt(inputs.size(), 0);
        Receiver receiver(relayPath ? Receiver::Mode::RelayLatency : Receiver::Mode::Latency);
        receiver.relayed = protocol;
        receiver.sentAtNs = sentAt.data();
        receiver.latencySlots = sentAt.size();
        receiver.latenciesNs.reserve(sentAt.size());
        std::unique_ptr<BareRelay> relay;
        std::unique_ptr<ServerUnderTest> server;
        if (relayPath)
            relay = std::make_unique<BareRelay>(protocol);
        else
            server = std::make_unique<ServerUnderTest>(protocol);
        const sockaddr_in& to = relayPath ? sender.relay : sender.server;
        receiver.start();
        waitForForwarding(sender, to, {inputs[0]}, receiver);

        const std::int64_t start = nowNs();
        for (int k = 1; k <= count; ++k)
        {
            waitUntil(start + std::int64_t(double(k) * 1e9 / rate));
            sentAt[std::size_t(k)] = nowNs();
            sender.send(inputs[std::size_t(k)], to);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        receiver.stop();
        reportLatency(relayPath ? "relay" : "server", receiver.latenciesNs, rate, count);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// soak

struct MixStats
{
    long long sent = 0, valid = 0, info = 0, truncated = 0, random = 0;
    long long dropped = 0;
};

// Sends the hostile mix at `rate` for `seconds`: valid frames (PSN: 1-5 packets, 1-200 trackers;
// RTTrPM: 1-100 trackables, some with refused names, both byte orders), info packets (PSN), cut
// copies of valid packets and random bytes. `onSecond` runs once a second.
template <typename OnSecond>
MixStats sendMix(Protocol protocol, const Sender& sender, double rate, double seconds, std::uint32_t& seq,
                 ExpectedFrame* frames, std::atomic<std::uint32_t>& newestSeq, std::mt19937& random, OnSecond onSecond)
{
    MixStats stats;
    const long long droppedBefore = udpReceiveBufferErrors();
    load::PsnFrame frame;
    Bytes lastValid;
    std::vector<const Bytes*> queue;
    std::vector<Bytes> scratch(2);
    std::vector<std::uint16_t> ids;
    std::vector<load::RttrpmTrackable> trackables;
    const std::int64_t start = nowNs();
    const std::int64_t end = start + std::int64_t(seconds * 1e9);
    std::int64_t nextSecond = start + 1000000000;
    long long i = 0;
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    while (nowNs() < end)
    {
        queue.clear();
        const int kind = pick(0, 99);
        if (kind < 50)
        {
            ++seq;
            if (protocol == Protocol::Psn)
            {
                // Ids from a pool of about 2000, as a tracking system has a set of trackers; the
                // decoder keeps every name it was ever told, so an endless supply of fresh ids
                // would grow it (see the README) and hide what this run measures.
                const int count = pick(1, 200), step = pick(1, 5), base = pick(0, 999);
                ids.clear();
                for (int k = 0; k < count; ++k)
                    ids.push_back(std::uint16_t(base + k * step));
                load::buildPsnFrame(seq, ids, pick(1, 5), frame);
                ExpectedFrame& slot = frames[seq % frameRing];
                slot.seq.store(0xFFFFFFFF, std::memory_order_release);
                slot.count = std::uint16_t(frame.ids.size());
                std::copy(frame.ids.begin(), frame.ids.end(), slot.ids);
                slot.seq.store(seq, std::memory_order_release);
                for (const Bytes& packet : frame.packets)
                    queue.push_back(&packet);
                lastValid = frame.packets.back();
            }
            else
            {
                trackables.clear();
                const int count = pick(1, 100);
                for (int k = 0; k < count; ++k)
                    trackables.push_back({pick(0, 9) == 0 ? 0u : std::uint32_t(pick(1, 100000)), pick(0, 4)});
                const bool li = pick(0, 1) == 1;
                scratch[0] = load::buildRttrpmPacket(seq, trackables, li, pick(0, 1) == 1, pick(0, 1) == 1);
                queue.push_back(&scratch[0]);
                lastValid = scratch[0];
            }
            newestSeq.store(seq, std::memory_order_release);
            stats.valid += 1;
        }
        else if (kind < 60 && protocol == Protocol::Psn)
        {
            ids.clear();
            for (int k = pick(1, 50); k > 0; --k)
                ids.push_back(std::uint16_t(pick(0, 1999)));
            scratch[0] = load::buildPsnInfo(ids);
            queue.push_back(&scratch[0]);
            stats.info += 1;
        }
        else if (kind < 80 && !lastValid.empty())
        {
            // A cut copy of the newest valid packet. An RTTrPM one claims its cut length, so the
            // parser reads into the cut; the messages before it carry the newest values.
            if (protocol == Protocol::Psn)
                scratch[1].assign(lastValid.begin(), lastValid.begin() + pick(0, int(lastValid.size()) - 1));
            else
            {
                const bool li = lastValid[0] == 0x54;
                scratch[1] = load::truncateRttrpm(lastValid, std::size_t(pick(0, int(lastValid.size()) - 1)), li);
            }
            queue.push_back(&scratch[1]);
            stats.truncated += 1;
        }
        else
        {
            scratch[0] = load::randomDatagram(random, 1500);
            queue.push_back(&scratch[0]);
            stats.random += 1;
        }
        for (const Bytes* datagram : queue)
        {
            waitUntil(start + std::int64_t(double(i++) * 1e9 / rate));
            sender.send(*datagram, sender.server);
            ++stats.sent;
        }
        if (nowNs() >= nextSecond)
        {
            nextSecond += 1000000000;
            onSecond();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stats.dropped = udpReceiveBufferErrors() - droppedBefore;
    return stats;
}

int soak(Protocol protocol, double seconds, const std::string& rateText)
{
    auto frames = std::make_unique<ExpectedFrame[]>(frameRing);
    std::atomic<std::uint32_t> newestSeq{0};
    std::uint32_t seq = 0;
    std::mt19937 random(12345);

    Receiver receiver(protocol == Protocol::Psn ? Receiver::Mode::CheckPsn : Receiver::Mode::CheckRttrpm);
    receiver.frames = frames.get();
    receiver.newestSeq = &newestSeq;
    Sender sender(protocol);
    ServerUnderTest server(protocol);
    receiver.start();
    {
        // First contact: one valid frame, sent until the server forwards it.
        ++seq;
        std::vector<Bytes> first;
        if (protocol == Protocol::Psn)
        {
            load::PsnFrame frame;
            load::buildPsnFrame(seq, {1, 2, 3}, 1, frame);
            frames[seq].count = 3;
            std::copy(frame.ids.begin(), frame.ids.end(), frames[seq].ids);
            frames[seq].seq = seq;
            first = frame.packets;
        }
        else
            first.push_back(load::buildRttrpmPacket(seq, numberedTrackables(3), false, false, false));
        newestSeq = seq;
        waitForForwarding(sender, sender.server, first, receiver);
    }

    double rate = std::atof(rateText.c_str());
    if (rateText == "auto")
    {
        // The highest rate at which nothing is dropped over 2 s of the mix.
        double low = 1000, high = 400000;
        for (int step = 0; step < 9; ++step)
        {
            const double r = std::sqrt(low * high);
            const long long incompleteBefore = receiver.incompletePasses;
            const MixStats s = sendMix(protocol, sender, r, 2.0, seq, frames.get(), newestSeq, random, [] {});
            (s.dropped == 0 && receiver.incompletePasses == incompleteBefore ? low : high) = r;
        }
        rate = low * 0.9;
        std::printf("highest rate without drops over 2 s: %.0f datagrams/s; soaking at %.0f\n", low, rate);
    }

    const long messagesBefore = long(receiver.messages);
    const long long incompleteBefore = receiver.incompletePasses;
    const long long outputsBefore = receiver.count();
    long rssAtWarmUp = -1, rssMax = 0;
    int second = 0;
    const double warmUp = std::min(10.0, seconds / 4);
    const MixStats s = sendMix(protocol, sender, rate, seconds, seq, frames.get(), newestSeq, random, [&] {
        ++second;
        const long rss = residentKiB();
        if (second == std::max(1, int(warmUp)))
            rssAtWarmUp = rss;
        if (second >= std::max(1, int(warmUp)))
            rssMax = std::max(rssMax, rss);
    });
    const long rssEnd = residentKiB();
    receiver.stop();

    std::printf("%s soak: %.0f s at %.0f datagrams/s\n", protocol == Protocol::Psn ? "PosiStageNet" : "RTTrPM", seconds,
                rate);
    std::printf("  sent %lld datagrams: %lld valid %s, %lld info, %lld truncated, %lld random\n", s.sent, s.valid,
                protocol == Protocol::Psn ? "frames" : "packets", s.info, s.truncated, s.random);
    std::printf("  received %lld OSC datagrams, %ld messages checked\n", receiver.count() - outputsBefore,
                long(receiver.messages) - messagesBefore);
    std::printf("  malformed %lld, wrong %lld, incomplete passes %lld, datagrams dropped by full buffers %lld\n",
                receiver.malformed, receiver.wrong, receiver.incompletePasses - incompleteBefore, s.dropped);
    if (!receiver.firstProblem.empty())
        std::printf("  first problem: %s\n", receiver.firstProblem.c_str());
    std::printf("  resident memory: %ld KiB after %.0f s warm-up, %ld KiB at most after, %ld KiB at the end: growth %ld KiB\n",
                rssAtWarmUp, warmUp, rssMax, rssEnd, rssMax - rssAtWarmUp);
    // Memory is judged only over runs long enough for the working set to have settled, and not
    // under AddressSanitizer, whose quarantine holds freed memory on purpose.
#if defined(__SANITIZE_ADDRESS__)
    const bool memoryJudged = false;
#else
    const bool memoryJudged = seconds >= 20;
#endif
    const bool memoryOk = !memoryJudged || rssMax - rssAtWarmUp < 1024;
    if (!memoryJudged)
        std::printf("  (memory growth not judged in this run)\n");
    const bool ok = receiver.malformed == 0 && receiver.wrong == 0 && memoryOk;
    std::printf("RESULT %s\n", ok ? "pass" : "FAIL");
    return ok ? 0 : 1;
}

Protocol protocolOf(const std::string& text)
{
    if (text == "psn")
        return Protocol::Psn;
    if (text == "rttrpm")
        return Protocol::Rttrpm;
    fail("protocol is psn or rttrpm");
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 4 && a[0] == "soak")
        return soak(protocolOf(a[1]), std::atof(a[2].c_str()), a[3]);
    if (a.size() >= 4 && a[0] == "speed" && a[1] == "psn")
        return speed(Protocol::Psn, std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
    if (a.size() >= 3 && a[0] == "speed" && a[1] == "rttrpm")
        return speed(Protocol::Rttrpm, std::atoi(a[2].c_str()), 1);
    if (a.size() >= 4 && a[0] == "latency")
        return latency(protocolOf(a[1]), std::atof(a[2].c_str()), std::atoi(a[3].c_str()));
    std::fprintf(stderr,
                 "usage: pelorin_load soak psn|rttrpm SECONDS RATE|auto\n"
                 "       pelorin_load speed psn TRACKERS PACKETS | speed rttrpm TRACKABLES\n"
                 "       pelorin_load latency psn|rttrpm RATE COUNT\n"
                 "Opens sockets: run it in a network namespace of its own (bench/load/run.sh).\n");
    return 2;
}
