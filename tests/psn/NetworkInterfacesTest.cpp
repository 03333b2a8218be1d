#include "psn/NetworkInterfaceListing.h"
#include "psn/NetworkInterfaces.h"

#include <gtest/gtest.h>

using platform::LinkKind;
using platform::NetworkAdapter;

namespace
{
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

NetworkAdapter adapter(int index, const std::string& name, std::vector<platform::Ipv4UnicastAddress> addresses,
                       bool up = true, LinkKind kind = LinkKind::Ethernet)
{
    NetworkAdapter a;
    a.index = index;
    a.isUp = up;
    a.kind = kind;
    a.name = name;
    a.displayName = name;
    a.ipv4Addresses = std::move(addresses);
    return a;
}

struct ListingCase
{
    const char* name;
    NetworkAdapter adapter;
    bool listed;
    std::uint32_t address; // when listed
};

std::vector<ListingCase> listingCases()
{
    return {
        {"loopback first, then 192.168.1.10/24", adapter(4, "eth0", {{ip(127, 0, 0, 1), 8}, {ip(192, 168, 1, 10), 24}}),
         true, ip(192, 168, 1, 10)},
        {"only 127.0.0.1", adapter(1, "lo", {{ip(127, 0, 0, 1), 8}}, true, LinkKind::Other), false, 0},
        {"127.1.2.3 is no loopback address here", adapter(1, "lo", {{ip(127, 1, 2, 3), 8}}, true, LinkKind::Other), true,
         ip(127, 1, 2, 3)},
        {"down adapter", adapter(2, "eth1", {{ip(10, 0, 0, 1), 8}}, false), false, 0},
        {"up adapter without address", adapter(2, "eth1", {}), false, 0},
        {"two usable addresses: the first", adapter(3, "eth2", {{ip(10, 0, 0, 2), 16}, {ip(10, 1, 0, 2), 24}}), true,
         ip(10, 0, 0, 2)},
    };
}
} // namespace

TEST(NetworkInterfaceListing, ListsEachUpAdapterWithItsFirstNonLoopbackAddress)
{
    for (const auto& c : listingCases())
    {
        SCOPED_TRACE(c.name);
        const auto listed = networkInterfacesFromAdapters({c.adapter});
        ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
        if (c.listed)
        {
            EXPECT_EQ(listed[0].ipv4Address, c.address);
            EXPECT_EQ(listed[0].index, c.adapter.index);
            EXPECT_TRUE(listed[0].isUp);
        }
    }
}

TEST(NetworkInterfaceListing, FillsTheRecordFromTheAdapter)
{
    NetworkAdapter wifi = adapter(7, "wlp2s0", {{ip(127, 0, 0, 1), 8}, {ip(192, 168, 1, 10), 24}}, true, LinkKind::Wireless);
    wifi.displayName = "WLAN – Bühne 2";
    const auto listed = networkInterfacesFromAdapters(
        {adapter(1, "lo", {{ip(127, 0, 0, 1), 8}, {ip(127, 1, 0, 1), 8}}, true, LinkKind::Other), wifi,
         adapter(3, "veth0", {{ip(10, 77, 1, 1), 32}})});
    ASSERT_EQ(listed.size(), 3u);

    EXPECT_EQ(listed[0].kind, NetworkInterfaceKind::Other) << "a loopback adapter is no loopback record";
    EXPECT_EQ(listed[0].netmask, ip(255, 0, 0, 0));

    EXPECT_EQ(listed[1].kind, NetworkInterfaceKind::WiFi);
    EXPECT_EQ(listed[1].adapterName, "wlp2s0");
    EXPECT_EQ(listed[1].friendlyName, "WLAN – Bühne 2");
    EXPECT_EQ(listed[1].ipv4AddressString, "192.168.1.10");
    EXPECT_EQ(listed[1].netmask, ip(255, 255, 255, 0));
    EXPECT_EQ(listed[1].netmaskString, "255.255.255.0");

    EXPECT_EQ(listed[2].kind, NetworkInterfaceKind::Ethernet);
    EXPECT_EQ(listed[2].netmaskString, "255.255.255.255");
}

TEST(NetworkInterfaceListing, ListsDifferPositionByPositionIgnoringDottedText)
{
    const auto listed = networkInterfacesFromAdapters(
        {adapter(2, "eth0", {{ip(10, 0, 0, 1), 8}}), adapter(3, "eth1", {{ip(10, 1, 0, 1), 16}})});
    auto reordered = std::vector<NetworkInterfaceInfo>{listed[1], listed[0]};
    EXPECT_TRUE(networkInterfaceListsDiffer(listed, reordered));
    EXPECT_TRUE(networkInterfaceListsDiffer(listed, {listed[0]}));
    EXPECT_TRUE(networkInterfaceListsDiffer({}, {NetworkInterfaceInfo{}}));

    auto textOnly = listed;
    textOnly[0].ipv4AddressString = "stale";
    textOnly[1].netmaskString = "";
    EXPECT_FALSE(networkInterfaceListsDiffer(listed, textOnly));

    // Every compared field counts.
    const std::vector<void (*)(NetworkInterfaceInfo&)> changes = {
        [](NetworkInterfaceInfo& i) { i.index = 9; },        [](NetworkInterfaceInfo& i) { i.isUp = false; },
        [](NetworkInterfaceInfo& i) { i.kind = NetworkInterfaceKind::WiFi; },
        [](NetworkInterfaceInfo& i) { i.adapterName += "x"; }, [](NetworkInterfaceInfo& i) { i.friendlyName += "x"; },
        [](NetworkInterfaceInfo& i) { i.ipv4Address += 1; }, [](NetworkInterfaceInfo& i) { i.netmask = 0; }};
    for (auto change : changes)
    {
        auto changed = listed;
        change(changed[1]);
        EXPECT_TRUE(networkInterfaceListsDiffer(listed, changed));
    }
}

TEST(NetworkInterfaceListing, AddressTests)
{
    EXPECT_TRUE(isLoopbackAddress(ip(127, 0, 0, 0)));
    EXPECT_TRUE(isLoopbackAddress(ip(127, 0, 0, 255)));
    EXPECT_FALSE(isLoopbackAddress(ip(127, 0, 1, 1)));
    EXPECT_FALSE(isLoopbackAddress(ip(10, 0, 0, 1)));

    NetworkInterfaceInfo record;
    record.ipv4Address = ip(10, 1, 0, 7);
    record.netmask = ip(255, 255, 0, 0);
    NetworkInterfaceInfo other = record;
    other.ipv4Address = ip(10, 2, 0, 7);
    EXPECT_TRUE(isInSameSubnet(ip(10, 1, 2, 3), record));
    EXPECT_FALSE(isInSameSubnet(ip(10, 1, 2, 3), other));
    EXPECT_TRUE(isInSameSubnet(ip(127, 0, 0, 5), other));
    NetworkInterfaceInfo loopbackRecord; // netmask 0
    loopbackRecord.ipv4Address = ip(127, 0, 0, 1);
    EXPECT_TRUE(isInSameSubnet(ip(192, 168, 4, 4), loopbackRecord));
}
