#pragma once

#include "osc/OscMessage.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

// Takes one OSC packet apart into its messages, depth first through nested bundles.
// Made for one packet: load once, then take the messages. After any error it yields none.
class OscPacketReader
{
public:
    OscPacketReader();

    void load(const char* bytes, std::size_t size);
    const OscMessage* nextMessage();

    int error = 0;

private:
    void parseElement(const char* begin, const char* end, std::uint64_t timeTag);

    std::list<OscMessage> messages;
    std::list<OscMessage>::iterator next;
};

// Reads the arguments of one message in order, checking each one's type tag.
// The message must outlive the reader. Keeps its first error; reads after an error give 0 or "".
class OscArgumentReader
{
public:
    explicit OscArgumentReader(const OscMessage& message);

    bool checkNextType(char tag);
    std::int32_t readInt32();
    std::string readString();
    void skipArgument();
    std::size_t remainingArguments() const;

private:
    const OscMessage* message;

public:
    int error = 0;

private:
    std::size_t index = 0;
};
