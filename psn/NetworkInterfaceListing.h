#pragma once

#include "platform/NetworkAdapters.h"
#include "psn/NetworkInterfaces.h"

#include <cstdint>
#include <string>
#include <vector>

// The listing rules applied to the adapters that the system reported, kept apart from the query so
// that they can be checked on any adapter list.
std::vector<NetworkInterfaceInfo> networkInterfacesFromAdapters(const std::vector<platform::NetworkAdapter>& adapters);

std::string dottedIpv4(std::uint32_t hostOrder);
