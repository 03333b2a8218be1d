#pragma once

// A listener that records what it is told, for tests on any thread.

#include "discovery/DiscoveryServer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

struct Notification
{
    char kind; // 'a' added, 'u' updated, 'r' removed
    std::uint32_t ipv4;
    std::uint16_t port;
    std::int32_t id;
    std::string name;
    std::map<std::string, std::string> properties;
    std::thread::id thread = std::this_thread::get_id();
    std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now();

    bool operator==(const Notification& o) const
    {
        return kind == o.kind && ipv4 == o.ipv4 && port == o.port && id == o.id && name == o.name
               && properties == o.properties;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Notification& n)
{
    out << n.kind << " " << std::hex << n.ipv4 << std::dec << " " << n.port << " " << n.id << " '" << n.name << "' {";
    for (const auto& [key, value] : n.properties)
        out << key << "=" << value << ",";
    return out << "}";
}

class RecordingListener : public thdiscovery::Server::Listener
{
public:
    void serviceAdded(std::uint32_t ipv4, std::uint16_t port, std::int32_t id, std::string name,
                      std::map<std::string, std::string> properties) override
    {
        record({'a', ipv4, port, id, std::move(name), std::move(properties)});
    }
    void serviceUpdated(std::uint32_t ipv4, std::uint16_t port, std::int32_t id, std::string name,
                        std::map<std::string, std::string> properties) override
    {
        record({'u', ipv4, port, id, std::move(name), std::move(properties)});
    }
    void serviceRemoved(std::uint32_t ipv4, std::uint16_t port, std::int32_t id, std::string name) override
    {
        record({'r', ipv4, port, id, std::move(name), {}});
    }

    std::vector<Notification> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notifications;
    }

    // Waits until some notification satisfies `match`; returns a copy of the first that does.
    bool waitFor(const std::function<bool(const Notification&)>& match, Notification* found = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto test = [&] {
            for (const auto& n : notifications)
                if (match(n))
                {
                    if (found != nullptr)
                        *found = n;
                    return true;
                }
            return false;
        };
        return changed.wait_for(lock, timeout, test);
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return notifications.size() >= count; });
    }

private:
    void record(Notification n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        notifications.push_back(std::move(n));
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notification> notifications;
};
