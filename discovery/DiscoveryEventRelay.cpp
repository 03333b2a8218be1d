#include "discovery/DiscoveryEventRelay.h"

#include <utility>

namespace thdiscovery
{
namespace
{
std::unique_ptr<DiscoveryEvent> makeEvent(int type, std::uint32_t ipv4, std::uint16_t port, int id, std::string name,
                                          std::map<std::string, std::string> properties)
{
    auto event = std::make_unique<DiscoveryEvent>();
    event->type = type;
    event->ipv4 = ipv4;
    event->port = port;
    event->id = id;
    event->name = std::move(name);
    event->properties = std::move(properties);
    return event;
}
} // namespace

DiscoveryEventRelay::DiscoveryEventRelay(Server::Listener* target) : target(target) {}

DiscoveryEventRelay::~DiscoveryEventRelay()
{
    cancelPendingUpdate();
}

void DiscoveryEventRelay::serviceAdded(std::uint32_t ipv4, std::uint16_t port, int id, std::string name,
                                       std::map<std::string, std::string> properties)
{
    queue(makeEvent(0, ipv4, port, id, std::move(name), std::move(properties)));
}

void DiscoveryEventRelay::serviceUpdated(std::uint32_t ipv4, std::uint16_t port, int id, std::string name,
                                         std::map<std::string, std::string> properties)
{
    queue(makeEvent(1, ipv4, port, id, std::move(name), std::move(properties)));
}

void DiscoveryEventRelay::serviceRemoved(std::uint32_t ipv4, std::uint16_t port, int id, std::string name)
{
    queue(makeEvent(2, ipv4, port, id, std::move(name), {}));
}

void DiscoveryEventRelay::queue(std::unique_ptr<DiscoveryEvent> event)
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingEvents.push_back(std::move(event));
    triggerAsyncUpdate();
}

void DiscoveryEventRelay::handleAsyncUpdate()
{
    std::unique_lock<std::mutex> lock(mutex);
    std::unique_ptr<DiscoveryEvent> event;
    while (!pendingEvents.empty())
    {
        event = std::move(pendingEvents.front());
        pendingEvents.pop_front();
        // The target may take its time: the discovery thread keeps queueing meanwhile.
        lock.unlock();
        switch (event->type)
        {
        case 0:
            target->serviceAdded(event->ipv4, event->port, event->id, event->name, event->properties);
            break;
        case 1:
            target->serviceUpdated(event->ipv4, event->port, event->id, event->name, event->properties);
            break;
        case 2:
            target->serviceRemoved(event->ipv4, event->port, event->id, event->name);
            break;
        default:
            break;
        }
        lock.lock();
    }
}
} // namespace thdiscovery
