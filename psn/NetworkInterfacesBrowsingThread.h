#pragma once

#include "psn/NetworkInterfaces.h"

#include <juce_core/juce_core.h>

#include <vector>

class ForwardingPSNServer;

// Lists the interfaces every 500 ms and hands the list to its server: the first listing always,
// later ones when they differ from the one handed over last.
class NetworkInterfacesBrowsingThread : public juce::Thread
{
public:
    // Starts the thread before it returns.
    explicit NetworkInterfacesBrowsingThread(ForwardingPSNServer* owner);
    ~NetworkInterfacesBrowsingThread() override;

    void run() override;

private:
    std::vector<NetworkInterfaceInfo> lastInterfaces; // sorted by index
    ForwardingPSNServer* owner;
    bool handedOver = false;
};
