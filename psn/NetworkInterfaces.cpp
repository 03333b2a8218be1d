#include "psn/NetworkInterfaces.h"

#include "psn/NetworkInterfaceListing.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::uint32_t netmaskOfPrefix(int prefixLength)
{
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - prefixLength);
}

NetworkInterfaceKind kindOf(platform::LinkKind link)
{
    switch (link)
    {
    case platform::LinkKind::Wireless: return NetworkInterfaceKind::WiFi;
    case platform::LinkKind::Ethernet: return NetworkInterfaceKind::Ethernet;
    case platform::LinkKind::Other: break;
    }
    return NetworkInterfaceKind::Other;
}
} // namespace

bool NetworkInterfaceInfo::operator==(const NetworkInterfaceInfo& other) const
{
    return index == other.index && ipv4Address == other.ipv4Address && netmask == other.netmask
        && kind == other.kind && isUp == other.isUp && adapterName == other.adapterName
        && friendlyName == other.friendlyName;
}

std::string dottedIpv4(std::uint32_t hostOrder)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (hostOrder >> 24) & 0xFFu, (hostOrder >> 16) & 0xFFu,
                  (hostOrder >> 8) & 0xFFu, hostOrder & 0xFFu);
    return text;
}

std::vector<NetworkInterfaceInfo> networkInterfacesFromAdapters(const std::vector<platform::NetworkAdapter>& adapters)
{
    std::vector<NetworkInterfaceInfo> result;
    for (const auto& adapter : adapters)
    {
        if (!adapter.isUp)
            continue;
        for (const auto& address : adapter.ipv4Addresses)
        {
            if (isLoopbackAddress(address.hostOrder))
                continue;
            NetworkInterfaceInfo info;
            info.adapterName = adapter.name;
            info.index = adapter.index;
            info.isUp = true;
            info.friendlyName = adapter.displayName;
            info.kind = kindOf(adapter.kind);
            info.ipv4Address = address.hostOrder;
            info.ipv4AddressString = dottedIpv4(address.hostOrder);
            info.netmask = netmaskOfPrefix(address.prefixLength);
            info.netmaskString = dottedIpv4(info.netmask);
            result.push_back(std::move(info));
            break;
        }
    }
    return result;
}

std::vector<NetworkInterfaceInfo> getNetworkInterfaces()
{
    return networkInterfacesFromAdapters(platform::queryNetworkAdapters());
}

std::vector<NetworkInterfaceInfo> getSortedNetworkInterfaces()
{
    auto interfaces = getNetworkInterfaces();
    std::sort(interfaces.begin(), interfaces.end(),
              [](const NetworkInterfaceInfo& a, const NetworkInterfaceInfo& b) { return a.index < b.index; });
    return interfaces;
}

bool networkInterfaceListsDiffer(const std::vector<NetworkInterfaceInfo>& a, const std::vector<NetworkInterfaceInfo>& b)
{
    return !(a == b);
}

bool isLoopbackAddress(std::uint32_t hostOrder)
{
    return (hostOrder & 0xFFFFFF00u) == 0x7F000000u;
}

bool isInSameSubnet(std::uint32_t hostOrder, const NetworkInterfaceInfo& info)
{
    if (isLoopbackAddress(hostOrder))
        return true;
    return (hostOrder & info.netmask) == (info.ipv4Address & info.netmask);
}
