#pragma once

#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "platform/Sockets.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

class DataBuffer;
class THOscRemoteClient;

// Receives RTTrPM packets on one UDP port and forwards, for every trackable whose name begins with
// a positive number, its position, Euler and quaternion orientation as OSC bundles of about 1 KiB.
// start, stop and destruction belong to one thread; everything else runs on the server thread.
class ForwardingRTTrPMServer : public juce::Thread
{
public:
    explicit ForwardingRTTrPMServer(THOscRemoteClient* oscClient);
    ~ForwardingRTTrPMServer() override;

    // Stops a running thread first. False when the socket cannot be made or bound to the port.
    // The client and the last-receive time must outlive the running thread.
    bool start(int port,
               std::atomic<std::int64_t>* lastReceiveTimeMs,
               const std::string& addressPrefix,
               const std::string& positionSuffix,
               const std::string& eulerSuffix,
               const std::string& quaternionSuffix);
    void stop();

    void run() override;

private:
    void closeReceiveSocket();
    void processPacket(DataBuffer& buffer);
    void sendMessage(const OscMessage& message);
    // Stores the receive time and tells whether the trackable is forwarded.
    bool acceptTrackable(const std::string& name);
    void onCentroidPosition(const std::string& name, double x, double y, double z);
    void onOrientationEuler(const std::string& name, int order, double r1, double r2, double r3);
    void onOrientationQuaternion(const std::string& name, double q1, double q2, double q3, double q4);

    platform::SocketHandle receiveSocket = platform::invalidSocket;
    THOscRemoteClient* oscClient;
    std::atomic<std::int64_t>* lastReceiveTime = nullptr;
    std::string addressPrefix;
    std::string positionSuffix;
    std::string eulerSuffix;
    std::string quaternionSuffix;
    OscPacketWriter packetWriter;
};
