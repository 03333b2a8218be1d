// The relay moves the server's notifications onto JUCE's message thread.

#include "discovery/DiscoveryEventRelay.h"
#include "tests/discovery/RecordingListener.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using thdiscovery::DiscoveryEventRelay;
using namespace std::chrono_literals;

namespace
{
class CountingRelay : public DiscoveryEventRelay
{
public:
    using DiscoveryEventRelay::DiscoveryEventRelay;
    void handleAsyncUpdate() override
    {
        ++callbacks;
        DiscoveryEventRelay::handleAsyncUpdate();
    }
    int callbacks = 0; // message thread only
};

// This thread is the message thread while a test runs.
class DiscoveryEventRelayTest : public ::testing::Test
{
protected:
    DiscoveryEventRelayTest() { juce::MessageManager::getInstance(); }
    ~DiscoveryEventRelayTest() override { juce::MessageManager::deleteInstance(); }

    static void stopLoop() { juce::MessageManager::getInstanceWithoutCreating()->stopDispatchLoop(); }
    static void runLoop() { juce::MessageManager::getInstance()->runDispatchLoop(); }

    const std::map<std::string, std::string> properties{{"k", "v"}, {"z", ""}};
    const Notification addedLamp{'a', 0x7F000002, 9000, 7, "lamp", properties};
    const Notification updatedLamp{'u', 0x7F000003, 9000, 7, "lamp", {}};
    const Notification removedLamp{'r', 0x7F000002, 9000, 7, "lamp", {}};
};
} // namespace

TEST_F(DiscoveryEventRelayTest, EventsQueuedBeforeTheLoopRunsArriveInOneCallbackInOrder)
{
    RecordingListener target;
    CountingRelay relay(&target);

    std::thread discovery([&] {
        relay.serviceAdded(0x7F000002, 9000, 7, "lamp", properties);
        relay.serviceUpdated(0x7F000003, 9000, 7, "lamp", {});
        relay.serviceRemoved(0x7F000002, 9000, 7, "lamp");
    });
    discovery.join();
    stopLoop(); // queued behind the relay's callback
    runLoop();

    EXPECT_EQ(relay.callbacks, 1);
    const auto delivered = target.all();
    EXPECT_EQ(delivered, (std::vector<Notification>{addedLamp, updatedLamp, removedLamp}));
    for (const auto& n : delivered)
        EXPECT_EQ(n.thread, std::this_thread::get_id());

    relay.handleAsyncUpdate(); // a callback that finds the queue empty
    EXPECT_EQ(target.all().size(), 3u);
}

// A target that holds its first delivery until the test lets it go.
class BlockingTarget : public RecordingListener
{
public:
    void serviceAdded(std::uint32_t ipv4, std::uint16_t port, std::int32_t id, std::string name,
                      std::map<std::string, std::string> props) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return released; });
        inside = false;
        lock.unlock();
        RecordingListener::serviceAdded(ipv4, port, id, std::move(name), std::move(props));
    }

    bool waitUntilInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return inside; });
    }
    bool isInside()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return inside;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};

TEST_F(DiscoveryEventRelayTest, ASlowTargetDoesNotHoldUpTheDiscoveryThread)
{
    BlockingTarget target;
    DiscoveryEventRelay relay(&target);
    bool entered = false;
    bool queuedWhileInside = false;
    std::chrono::steady_clock::duration queueing{};

    std::thread discovery([&] {
        relay.serviceAdded(0x7F000002, 9000, 7, "lamp", properties);
        entered = target.waitUntilInside();
        const auto started = std::chrono::steady_clock::now();
        relay.serviceUpdated(0x7F000003, 9000, 7, "lamp", {});
        relay.serviceRemoved(0x7F000002, 9000, 7, "lamp");
        queueing = std::chrono::steady_clock::now() - started;
        queuedWhileInside = target.isInside();
        target.release();
        target.waitForCount(3);
        stopLoop();
    });
    runLoop();
    discovery.join();

    EXPECT_TRUE(entered);
    EXPECT_TRUE(queuedWhileInside);
    EXPECT_LT(queueing, 1s);
    EXPECT_EQ(target.all(), (std::vector<Notification>{addedLamp, updatedLamp, removedLamp}));
}
