// Sockets per interface, the interface refresh and the retry of an incomplete opening. Runs in the
// namespace that tests/psn/in-netns-with-veth makes: lo, veth0 (10.77.1.1/24) and veth1, all up.
// The tests change addresses and settings there, so they refuse to run anywhere else.

#include "discovery/DiscoveryServer.h"
#include "tests/discovery/RecordingListener.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using thdiscovery::Server;
using namespace std::chrono_literals;

namespace
{
constexpr std::uint32_t localhost = 0x7F000001;
constexpr std::uint32_t veth0First = 0x0A4D0101;  // 10.77.1.1
constexpr std::uint32_t veth0Second = 0x0A4D0201; // 10.77.2.1

void requireOwnNamespace()
{
    std::set<std::string> names;
    if (struct if_nameindex* list = if_nameindex())
    {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i)
            names.insert(i->if_name);
        if_freenameindex(list);
    }
    ASSERT_EQ(names, (std::set<std::string>{"lo", "veth0", "veth1"}))
        << "run this test through tests/psn/in-netns-with-veth";
}

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void setMaxMemberships(int count)
{
    std::ofstream("/proc/sys/net/ipv4/igmp_max_memberships") << count << '\n';
}

Server::PublishedService service(const std::string& name, Server::SendMode mode, std::int32_t interfaceIndex = 0,
                                 std::uint32_t address = 0)
{
    Server::PublishedService s;
    s.port = 9000;
    s.id = 1;
    s.name = name;
    s.sendMode = mode;
    s.interfaceIndex = interfaceIndex;
    s.ipv4Address = address;
    return s;
}

thdiscovery::ServerSettings settings(std::uint16_t port, std::uint16_t destinationPort)
{
    thdiscovery::ServerSettings s;
    s.port = port;
    s.destinationPort = destinationPort;
    s.refreshIntervalMs = 100;
    return s;
}

auto heard(char kind, const std::string& name, std::uint32_t from)
{
    return [=](const Notification& n) { return n.kind == kind && n.name == name && n.ipv4 == from; };
}
} // namespace

TEST(DiscoveryInterfaces, EachModeSendsFromItsInterfaceAndFollowsAddressChanges)
{
    requireOwnNamespace();
    const auto veth0 = static_cast<std::int32_t>(if_nametoindex("veth0"));
    RecordingListener listener; // outlives the servers
    Server receiver(settings(23061, 23069));
    Server sender(settings(23062, 23061));
    receiver.addListener(&listener);

    using Mode = Server::SendMode;
    ASSERT_TRUE(sender.publishService(service("index", Mode::ByInterfaceIndex, veth0)));
    ASSERT_TRUE(sender.publishService(service("index -2", Mode::ByInterfaceIndex, -2)));
    ASSERT_TRUE(sender.publishService(service("fallback", Mode::ByInterfaceIndexOrFallback, 999)));
    ASSERT_TRUE(sender.publishService(service("subnet", Mode::BySubnet, 0, 0x0A4D01C8))); // 10.77.1.200
    ASSERT_TRUE(sender.publishService(service("no subnet", Mode::BySubnet, 0, 0x0A630001)));
    ASSERT_TRUE(sender.publishService(service("loopback", Mode::Loopback)));

    // The loopback socket comes first, then the interface's; the sender address shows which sent.
    EXPECT_TRUE(listener.waitFor(heard('a', "index", veth0First)));
    EXPECT_TRUE(listener.waitFor(heard('a', "index -2", localhost)));
    EXPECT_TRUE(listener.waitFor(heard('a', "fallback", veth0First)));
    EXPECT_TRUE(listener.waitFor(heard('a', "subnet", veth0First)));
    EXPECT_TRUE(listener.waitFor(heard('a', "loopback", localhost)));

    // A new address reopens both servers' sockets at their next refresh.
    run("ip addr flush dev veth0 && ip addr add 10.77.2.1/24 dev veth0");
    EXPECT_TRUE(listener.waitFor(heard('u', "index", veth0Second)));
    EXPECT_TRUE(listener.waitFor(heard('u', "fallback", veth0Second)));
    // 10.77.1.200 has no interface any more: no longer sent, so it expires.
    EXPECT_TRUE(listener.waitFor(heard('r', "subnet", veth0First)));

    for (const auto& n : listener.all())
        EXPECT_NE(n.name, "no subnet");
    run("ip addr flush dev veth0 && ip addr add 10.77.1.1/24 dev veth0");
}

TEST(DiscoveryInterfaces, AnIncompleteOpeningIsRetriedWithoutAnInterfaceChange)
{
    requireOwnNamespace();
    struct RestoreMemberships
    {
        ~RestoreMemberships() { setMaxMemberships(20); }
    } restore;
    setMaxMemberships(0); // every group join fails

    RecordingListener listener;
    Server receiver(settings(23071, 23079));
    Server sender(settings(23072, 23071));
    receiver.addListener(&listener);
    ASSERT_TRUE(sender.publishService(service("svc", Server::SendMode::Loopback)));

    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(listener.all().empty()) << "no receive socket could join";

    setMaxMemberships(20);
    // The interface list never changed: only the countdown of five refreshes reopens the sockets.
    EXPECT_TRUE(listener.waitFor(heard('a', "svc", localhost), nullptr, 3s));
}
