#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class NetworkInterfaceKind : std::int32_t
{
    Other = 0,
    WiFi = 1,
    Ethernet = 2,
    Loopback = 3 // a record that was not filled from an adapter
};

// One IPv4 interface. Addresses and netmasks are in host byte order.
struct NetworkInterfaceInfo
{
    std::int32_t index = -1;
    bool isUp = false;
    NetworkInterfaceKind kind = NetworkInterfaceKind::Loopback;
    std::string adapterName;
    std::string friendlyName; // UTF-8
    std::uint32_t ipv4Address = 0;
    std::string ipv4AddressString;
    std::uint32_t netmask = 0;
    std::string netmaskString;

    // The dotted strings follow from the numbers and are not compared.
    bool operator==(const NetworkInterfaceInfo& other) const;
};

// The up IPv4 adapters, each with its first unicast address outside 127.0.0.0/24, in the system's
// order; empty when the system cannot be asked.
std::vector<NetworkInterfaceInfo> getNetworkInterfaces();

// The same, sorted by index.
std::vector<NetworkInterfaceInfo> getSortedNetworkInterfaces();

// Position by position: the same records in another order differ.
bool networkInterfaceListsDiffer(const std::vector<NetworkInterfaceInfo>& a, const std::vector<NetworkInterfaceInfo>& b);

// 127.0.0.0 to 127.0.0.255 only.
bool isLoopbackAddress(std::uint32_t hostOrder);

bool isInSameSubnet(std::uint32_t hostOrder, const NetworkInterfaceInfo& info);
