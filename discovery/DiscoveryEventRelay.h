#pragma once

// Hands the server's notifications, which come on the discovery thread, to a listener on JUCE's
// message thread, in the order the server reported them.

#include "discovery/DiscoveryServer.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace thdiscovery
{
struct DiscoveryEvent
{
    int type = 0; // 0 added, 1 updated, 2 removed
    std::uint32_t ipv4 = 0;
    std::uint16_t port = 0;
    int id = 0;
    std::string name;
    std::map<std::string, std::string> properties; // empty for a removed service
};

// Register the relay with a server (addListener) and remove it before destroying it. `target` is
// borrowed and must outlive every delivery; events still queued when the relay is destroyed are
// dropped, and a pending callback is cancelled.
class DiscoveryEventRelay : public Server::Listener, public juce::AsyncUpdater
{
public:
    explicit DiscoveryEventRelay(Server::Listener* target);
    ~DiscoveryEventRelay() override;

    void serviceAdded(std::uint32_t ipv4, std::uint16_t port, int id, std::string name,
                      std::map<std::string, std::string> properties) override;
    void serviceUpdated(std::uint32_t ipv4, std::uint16_t port, int id, std::string name,
                        std::map<std::string, std::string> properties) override;
    void serviceRemoved(std::uint32_t ipv4, std::uint16_t port, int id, std::string name) override;

    void handleAsyncUpdate() override;

private:
    void queue(std::unique_ptr<DiscoveryEvent> event);

    std::mutex mutex;
    std::deque<std::unique_ptr<DiscoveryEvent>> pendingEvents;
    Server::Listener* target;
};
} // namespace thdiscovery
