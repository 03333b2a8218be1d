#include "rttrpm/ForwardingRTTrPMServer.h"

#include "osc/OscBundleFlush.h"
#include "osc/THOscRemoteClient.h"
#include "platform/Clock.h"
#include "platform/SocketWaitSet.h"
#include "rttrpm/DataBuffer.h"
#include "rttrpm/RTTrPMParser.h"

#include <climits>

namespace
{
constexpr int receiveWaitMilliseconds = 50;

// Trackable names are C text to the tracking systems that pad them: the text ends at the first
// zero byte. A zero byte inside an OSC address would end the address early and turn the rest of
// the message into garbage, taking the receiver's parse of the whole bundle with it.
std::string nameText(const std::string& name)
{
    return name.substr(0, name.find('\0'));
}

// True when the text begins with a decimal number from 1 to INT_MAX, read as std::stoi reads it:
// leading white space, one optional sign, at least one digit, anything after the digits ignored.
bool beginsWithPositiveNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return false;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return false; // also rejects every negative value out of range
    }
    return !negative && value > 0;
}
} // namespace

ForwardingRTTrPMServer::ForwardingRTTrPMServer(THOscRemoteClient* oscClient)
    : juce::Thread("ForwardingRTTrPMServer"), oscClient(oscClient)
{
    platform::startSockets();
}

ForwardingRTTrPMServer::~ForwardingRTTrPMServer()
{
    stopThread(-1);
    closeReceiveSocket();
    platform::cleanupSockets();
}

void ForwardingRTTrPMServer::closeReceiveSocket()
{
    if (receiveSocket == platform::invalidSocket)
        return;
    platform::closeSocket(receiveSocket);
    receiveSocket = platform::invalidSocket;
}

bool ForwardingRTTrPMServer::start(int port,
                                   std::atomic<std::int64_t>* lastReceiveTimeMs,
                                   const std::string& prefix,
                                   const std::string& positionSuffixText,
                                   const std::string& eulerSuffixText,
                                   const std::string& quaternionSuffixText)
{
    stopThread(-1);
    closeReceiveSocket();

    lastReceiveTime = lastReceiveTimeMs;
    addressPrefix = prefix;
    positionSuffix = positionSuffixText;
    eulerSuffix = eulerSuffixText;
    quaternionSuffix = quaternionSuffixText;

    receiveSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (receiveSocket == platform::invalidSocket)
        return false;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    // No address reuse: a port that another socket holds must fail here.
    if (::bind(receiveSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false; // the socket stays until the next start, stop or destruction

    return startThread(); // a thread that cannot start is no success either
}

void ForwardingRTTrPMServer::stop()
{
    stopThread(-1);
    closeReceiveSocket();
}

void ForwardingRTTrPMServer::run()
{
    DataBuffer buffer;
    platform::SocketWaitSet waitSet(1);
    waitSet.add(receiveSocket);
    while (!threadShouldExit())
    {
        if (!waitSet.wait(receiveWaitMilliseconds))
            continue;

        // Without waiting: a socket reported readable may hold nothing after all, and a blocking
        // receive would then hold stop until the sender speaks again. A datagram that does not fit
        // has length -1 and is dropped.
        long length = -1;
        if (platform::receiveQueuedDatagrams(receiveSocket, reinterpret_cast<char*>(buffer.data()),
                                             DataBuffer::capacity, 1, &length) == 0
            || length < 0)
            continue;

        buffer.setSize(static_cast<std::size_t>(length));
        processPacket(buffer);
    }
}

void ForwardingRTTrPMServer::processPacket(DataBuffer& buffer)
{
    packetWriter.reset();
    packetWriter.openBundle(oscflush::immediately);

    parseRTTrPMPacket(
        buffer,
        [this](const std::string& name, double x, double y, double z) { onCentroidPosition(name, x, y, z); },
        [this](const std::string& name, int order, double r1, double r2, double r3) {
            onOrientationEuler(name, order, r1, r2, r3);
        },
        [this](const std::string& name, double q1, double q2, double q3, double q4) {
            onOrientationQuaternion(name, q1, q2, q3, q4);
        });

    oscflush::sendLastBundle(packetWriter, [this](const OscPacketWriter& bundle) { oscClient->send(bundle); });
}

void ForwardingRTTrPMServer::sendMessage(const OscMessage& message)
{
    oscflush::appendMessage(packetWriter, message, [this](const OscPacketWriter& bundle) { oscClient->send(bundle); });
}

bool ForwardingRTTrPMServer::acceptTrackable(const std::string& name)
{
    // Every position or orientation lights the receive lamp, forwarded or not.
    lastReceiveTime->exchange(platform::wallClockMilliseconds());
    return beginsWithPositiveNumber(nameText(name));
}

void ForwardingRTTrPMServer::onCentroidPosition(const std::string& name, double x, double y, double z)
{
    if (!acceptTrackable(name))
        return;
    OscMessage message(addressPrefix + nameText(name) + positionSuffix);
    message.addFloat32(static_cast<float>(x)).addFloat32(static_cast<float>(y)).addFloat32(static_cast<float>(z));
    sendMessage(message);
}

void ForwardingRTTrPMServer::onOrientationEuler(const std::string& name, int order, double r1, double r2, double r3)
{
    if (!acceptTrackable(name))
        return;
    OscMessage message(addressPrefix + nameText(name) + eulerSuffix);
    message.addInt32(order)
        .addFloat32(static_cast<float>(r1))
        .addFloat32(static_cast<float>(r2))
        .addFloat32(static_cast<float>(r3));
    sendMessage(message);
}

void ForwardingRTTrPMServer::onOrientationQuaternion(const std::string& name, double q1, double q2, double q3, double q4)
{
    if (!acceptTrackable(name))
        return;
    OscMessage message(addressPrefix + nameText(name) + quaternionSuffix);
    message.addFloat32(static_cast<float>(q1))
        .addFloat32(static_cast<float>(q2))
        .addFloat32(static_cast<float>(q3))
        .addFloat32(static_cast<float>(q4));
    sendMessage(message);
}
