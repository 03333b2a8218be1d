#include "psn/NetworkInterfacesBrowsingThread.h"

#include "psn/ForwardingPSNServer.h"

NetworkInterfacesBrowsingThread::NetworkInterfacesBrowsingThread(ForwardingPSNServer* server)
    : juce::Thread("NetworkIntBrowsing"), owner(server)
{
    startThread();
}

NetworkInterfacesBrowsingThread::~NetworkInterfacesBrowsingThread()
{
    stopThread(-1);
}

void NetworkInterfacesBrowsingThread::run()
{
    while (!threadShouldExit())
    {
        auto listing = getSortedNetworkInterfaces();
        // The first listing goes over even when it is empty, so that the server has its loopback
        // record from the start on a machine with loopback addresses only.
        if (!handedOver || networkInterfaceListsDiffer(listing, lastInterfaces))
        {
            lastInterfaces = std::move(listing);
            handedOver = true;
            owner->setNetworkInterfaces(lastInterfaces);
        }
        wait(500);
    }
}
