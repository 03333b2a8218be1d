#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
enum class LinkKind
{
    Other,
    Wireless,
    Ethernet
};

struct Ipv4UnicastAddress
{
    std::uint32_t hostOrder = 0;
    int prefixLength = 0;
};

// One network adapter as the operating system reports it.
struct NetworkAdapter
{
    int index = 0;
    bool isUp = false;
    LinkKind kind = LinkKind::Other;
    std::string name;
    std::string displayName; // UTF-8
    std::vector<Ipv4UnicastAddress> ipv4Addresses; // in the system's order
};

// The adapters in the order of the system's answer; any failure yields an empty list.
std::vector<NetworkAdapter> queryNetworkAdapters();
} // namespace platform
