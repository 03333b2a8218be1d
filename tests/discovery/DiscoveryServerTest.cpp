// Servers running their threads over loopback, inside the test's own network namespace.

#include "discovery/DiscoveryDatagram.h"
#include "discovery/DiscoveryServer.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "platform/Sockets.h"
#include "tests/discovery/RecordingListener.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

using thdiscovery::Server;
using namespace std::chrono_literals;
using Properties = std::map<std::string, std::string>;

namespace
{
constexpr std::uint32_t localhost = 0x7F000001;
constexpr std::int64_t second = 1'000'000'000;

// A UDP socket bound to a 127.x address, standing in for another host.
class Peer
{
public:
    explicit Peer(std::uint32_t address, std::uint16_t port = 0)
    {
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(address);
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            ADD_FAILURE() << "cannot bind the test socket";
    }
    ~Peer() { platform::closeSocket(socket); }

    void sendTo(std::uint16_t port, const std::string& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(localhost);
        ASSERT_EQ(::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The next datagram, or an empty string after `timeout`.
    std::string receive(std::chrono::milliseconds timeout) const
    {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        char buffer[2048];
        const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    platform::SocketHandle socket = platform::invalidSocket;
};

Server::PublishedService service(const std::string& name, Properties properties = {},
                                 Server::SendMode mode = Server::SendMode::Loopback)
{
    Server::PublishedService s;
    s.port = 9000;
    s.id = 7;
    s.name = name;
    s.properties = std::move(properties);
    s.sendMode = mode;
    return s;
}

std::string datagramOf(const Server::PublishedService& s)
{
    OscPacketWriter writer;
    Server::writeServiceMessage(writer, s);
    std::string bytes(thdiscovery::discoveryMarkerSize, '\0');
    thdiscovery::writeDiscoveryMarker(bytes.data());
    return bytes + std::string(writer.data(), writer.size());
}

std::string withdrawalOf(Server::PublishedService s)
{
    s.withdrawn = true;
    return datagramOf(s);
}

// A service whose announcement is exactly `size` bytes (a multiple of 4, at least 52).
Server::PublishedService serviceOfSize(std::size_t size)
{
    auto s = service("big", {{"k", ""}});
    s.properties["k"] = std::string(size - 52 + 3, 'x');
    return s;
}

// A clock the test sets by hand.
struct ManualClock
{
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(10 * second);
    std::function<std::int64_t()> function() const
    {
        return [now = now] { return now->load(); };
    }
    void set(std::int64_t ns) const { now->store(ns); }
};

Notification added(std::uint32_t ipv4, const Server::PublishedService& s)
{
    return {'a', ipv4, s.port, s.id, s.name, s.properties};
}
Notification updated(std::uint32_t ipv4, const Server::PublishedService& s)
{
    return {'u', ipv4, s.port, s.id, s.name, s.properties};
}
Notification removed(std::uint32_t ipv4, const Server::PublishedService& s)
{
    return {'r', ipv4, s.port, s.id, s.name, {}};
}

auto sameAs(const Notification& expected)
{
    return [expected](const Notification& n) { return n == expected; };
}
} // namespace

TEST(DiscoveryServer, TwoServersFindEachOtherOverLoopback)
{
    thdiscovery::ServerSettings settingsA;
    settingsA.port = 23001;
    settingsA.destinationPort = 23002;
    thdiscovery::ServerSettings settingsB;
    settingsB.port = 23002;
    settingsB.destinationPort = 23001;
    RecordingListener heardByA, heardByB;
    Server a(settingsA);
    Server b(settingsB);
    a.addListener(&heardByA);
    b.addListener(&heardByB);

    const auto started = std::chrono::steady_clock::now();
    auto lamp = service("lamp", {{"colour", "red"}, {"zone", "2"}});
    auto desk = service("desk", {}, Server::SendMode::ByInterfaceIndexOrFallback);
    desk.interfaceIndex = -2;
    ASSERT_TRUE(a.publishService(lamp));
    ASSERT_TRUE(b.publishService(desk));
    Notification seen;
    ASSERT_TRUE(heardByB.waitFor(sameAs(added(localhost, lamp)), &seen));
    EXPECT_LT(seen.when - started, 1500ms);
    ASSERT_TRUE(heardByA.waitFor(sameAs(added(localhost, desk))));

    const auto lampBefore = lamp;
    lamp.properties["colour"] = "blue";
    ASSERT_TRUE(a.changeService(lamp));
    ASSERT_TRUE(heardByB.waitFor(sameAs(updated(localhost, lamp))));

    ASSERT_TRUE(a.withdrawService(lamp.port, lamp.id, lamp.name));
    ASSERT_TRUE(heardByB.waitFor(sameAs(removed(localhost, lamp))));

    // A server that stops withdraws nothing: the other lets its service expire 2 s after its last
    // announcement, which came at most 500 ms and a pass before the stop.
    const auto clock = service("clock");
    ASSERT_TRUE(a.publishService(clock));
    ASSERT_TRUE(heardByB.waitFor(sameAs(added(localhost, clock))));
    a.stop();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(heardByB.waitFor(sameAs(removed(localhost, clock)), &seen, 6s));
    EXPECT_GT(seen.when - stopped, 1200ms);
    EXPECT_LT(seen.when - stopped, 4000ms);

    // Repeated announcements were told once; the stopped server forgot "desk" without telling.
    const std::vector<Notification> expectedAtB{added(localhost, lampBefore), updated(localhost, lamp),
                                                removed(localhost, lamp), added(localhost, clock),
                                                removed(localhost, clock)};
    EXPECT_EQ(heardByB.all(), expectedAtB);
    EXPECT_EQ(heardByA.all(), std::vector<Notification>{added(localhost, desk)});
    a.stop(); // a second stop only closes and forgets again
}

TEST(DiscoveryServer, AnnouncesEvery500MsAndWithdrawsOnce)
{
    ManualClock clock;
    Peer receiver(localhost, 23011);
    thdiscovery::ServerSettings settings;
    settings.port = 23010;
    settings.destinationAddress = localhost;
    settings.destinationPort = 23011;
    settings.clock = clock.function();
    Server server(settings);

    const auto silent = service("silent", {}, static_cast<Server::SendMode>(5));
    const auto lamp = service("lamp", {{"k", "v"}});
    ASSERT_TRUE(server.publishService(silent));
    ASSERT_TRUE(server.publishService(lamp));
    EXPECT_EQ(receiver.receive(3000ms), datagramOf(lamp)); // first send at 10 s

    clock.set(10 * second + 500'000'000);
    EXPECT_EQ(receiver.receive(300ms), "") << "exactly 500 ms after the last send is not yet due";
    clock.set(10 * second + 500'000'001);
    EXPECT_EQ(receiver.receive(1000ms), datagramOf(lamp)) << "1 ns more is due";

    // The withdrawal is sent at once, then the record is gone.
    ASSERT_TRUE(server.withdrawService(lamp.port, lamp.id, lamp.name));
    EXPECT_FALSE(server.withdrawService(lamp.port, lamp.id, lamp.name));
    EXPECT_EQ(receiver.receive(1000ms), withdrawalOf(lamp));
    clock.set(20 * second);
    EXPECT_EQ(receiver.receive(300ms), "");
}

TEST(DiscoveryServer, PublishingRefusesWhatCannotBeSentWhole)
{
    Server server(thdiscovery::ServerSettings{23040});
    ASSERT_EQ(datagramOf(serviceOfSize(1600)).size(), 1600u);
    ASSERT_EQ(datagramOf(serviceOfSize(1604)).size(), 1604u);

    EXPECT_TRUE(server.publishService(serviceOfSize(1600)));
    EXPECT_FALSE(server.publishService(service("big"))) << "same port, id and name";
    auto grown = serviceOfSize(1604);
    EXPECT_FALSE(server.changeService(grown));
    EXPECT_FALSE(server.publishService(service(std::string("a\0b", 3))));
    EXPECT_FALSE(server.publishService(service("nul", {{"k", std::string("v\0w", 3)}})));
    EXPECT_FALSE(server.changeService(service("unknown")));
    EXPECT_FALSE(server.withdrawService(9000, 7, "unknown"));

    EXPECT_TRUE(server.withdrawService(9000, 7, "big"));
    EXPECT_FALSE(server.publishService(serviceOfSize(1604)));
    EXPECT_TRUE(server.publishService(service("big"))) << "a withdrawn identity may be published again";
}

// Datagrams from other hosts (127.0.0.2 and 127.0.0.3) to a server whose clock stands still.
class DiscoveryServerReceiving : public ::testing::Test
{
protected:
    static constexpr std::uint16_t port = 23020;
    static constexpr std::uint32_t host2 = 0x7F000002;
    static constexpr std::uint32_t host3 = 0x7F000003;

    DiscoveryServerReceiving()
    {
        thdiscovery::ServerSettings settings;
        settings.port = port;
        settings.destinationAddress = localhost;
        settings.destinationPort = 23029; // nobody listens
        settings.clock = clock.function();
        server = std::make_unique<Server>(settings);
        server->addListener(&listener);
    }

    // The thread opens the sockets in its first pass; what comes before is refused by the system.
    void SetUp() override
    {
        const auto ready = service("sync-ready");
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            fromHost2.sendTo(port, datagramOf(ready));
            if (listener.waitFor(sameAs(added(host2, ready)), nullptr, 100ms))
                return;
        }
        FAIL() << "the server does not receive";
    }
    ~DiscoveryServerReceiving() override { server->stop(); }

    // Everything sent before has been handled once the server tells of this new service: one
    // receive socket, read in order.
    void sync()
    {
        const auto marker = service("sync-" + std::to_string(syncs++));
        fromHost2.sendTo(port, datagramOf(marker));
        ASSERT_TRUE(listener.waitFor(sameAs(added(host2, marker))));
    }

    // What was told since the last call, without the sync services.
    std::vector<Notification> told()
    {
        std::vector<Notification> result;
        const auto all = listener.all();
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].name.rfind("sync-", 0) != 0)
                result.push_back(all[i]);
        seen = all.size();
        return result;
    }

    ManualClock clock;
    RecordingListener listener;
    std::unique_ptr<Server> server;
    Peer fromHost2{host2};
    Peer fromHost3{host3};
    int syncs = 0;
    std::size_t seen = 0;
};

TEST_F(DiscoveryServerReceiving, AddsUpdatesAndRemovesByPortIdAndName)
{
    const auto x = service("X", {{"k", "v"}});
    fromHost2.sendTo(port, datagramOf(x));
    fromHost2.sendTo(port, datagramOf(x)); // repeated: renews only
    sync();
    EXPECT_EQ(told(), std::vector<Notification>{added(host2, x)});

    fromHost3.sendTo(port, datagramOf(x)); // same service, another sender
    auto changed = x;
    changed.properties["k"] = "w";
    fromHost3.sendTo(port, datagramOf(changed));
    auto dropped = x;
    dropped.properties.clear();
    fromHost3.sendTo(port, datagramOf(dropped));
    sync();
    EXPECT_EQ(told(), (std::vector<Notification>{updated(host3, x), updated(host3, changed), updated(host3, dropped)}));

    auto lower = service("x");
    auto otherPort = x;
    otherPort.port = 9001;
    auto otherId = x;
    otherId.id = 8;
    fromHost3.sendTo(port, datagramOf(lower));
    fromHost3.sendTo(port, datagramOf(otherPort));
    fromHost3.sendTo(port, datagramOf(otherId));
    auto emptyKey = x;
    emptyKey.properties = {{"", "v"}};
    fromHost3.sendTo(port, datagramOf(emptyKey)); // ignored as a whole
    sync();
    EXPECT_EQ(told(), (std::vector<Notification>{added(host3, lower), added(host3, otherPort), added(host3, otherId)}));

    // The withdrawal's sender is told, not the address the record last had.
    fromHost2.sendTo(port, withdrawalOf(x));
    fromHost2.sendTo(port, withdrawalOf(x)); // unknown by now: no effect
    sync();
    EXPECT_EQ(told(), std::vector<Notification>{removed(host2, x)});
    fromHost2.sendTo(port, datagramOf(x));
    sync();
    EXPECT_EQ(told(), std::vector<Notification>{added(host2, x)}) << "announced again after its removal";

    RecordingListener other;
    server->addListener(&other);
    server->addListener(&other); // once only
    server->removeListener(&listener);
    const auto y = service("Y");
    fromHost2.sendTo(port, datagramOf(y));
    ASSERT_TRUE(other.waitFor(sameAs(added(host2, y))));
    server->removeListener(&other);
    EXPECT_EQ(other.all(), std::vector<Notification>{added(host2, y)});
    EXPECT_TRUE(told().empty());
}

TEST_F(DiscoveryServerReceiving, DatagramsOver1600BytesAreDroppedNotCut)
{
    const auto big = serviceOfSize(1600);
    // Its first 1600 bytes would be a valid announcement.
    fromHost2.sendTo(port, datagramOf(big) + std::string(4, '\0'));
    sync();
    EXPECT_TRUE(told().empty());
    fromHost2.sendTo(port, datagramOf(big));
    sync();
    EXPECT_EQ(told(), std::vector<Notification>{added(host2, big)});
}

TEST_F(DiscoveryServerReceiving, ExpiresOnlyAfterMoreThanTwoSeconds)
{
    const auto x = service("X", {{"k", "v"}});
    fromHost3.sendTo(port, datagramOf(x)); // seen at 10 s
    sync();
    fromHost2.sendTo(port, datagramOf(x)); // renewed at 10 s, now at host 2
    sync();
    EXPECT_EQ(told(), (std::vector<Notification>{added(host3, x), updated(host2, x)}));

    clock.set(12 * second);
    sync();
    sync(); // a whole pass, expiry included, has run at 12 s
    EXPECT_TRUE(told().empty()) << "exactly 2 s stays";

    clock.set(12 * second + 1);
    ASSERT_TRUE(listener.waitFor(sameAs(removed(host2, x))));
    sync();
    EXPECT_EQ(told(), std::vector<Notification>{removed(host2, x)}) << "only once, with its stored address";
}
