#include "app/FormValidation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

int readDecimal(const juce::String& text)
{
    // strtoll saturates at its own limits; long long holds every int, so clamping gives int's.
    const long long value = std::strtoll(text.toRawUTF8(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int portNumber(const juce::String& text)
{
    const int port = readDecimal(text);
    if (port < 1 || port > 65535)
        return 0;
    // "8x0" reads as 8 while its digits say 80: where the digits alone give another number the text
    // names no one port, and is refused rather than guessed at.
    if (readDecimal(text.retainCharacters("0123456789")) != port)
        return 0;
    return port;
}

bool isValidPort(juce::String text)
{
    return portNumber(text) != 0;
}

bool isValidIPv4(juce::String text)
{
    auto rest = text;
    bool allZero = true;
    for (int part = 0; part < 4; ++part)
    {
        const auto field = rest.upToFirstOccurrenceOf(".", false, false);
        const int value = readDecimal(field);
        if (value < 0 || value > 255)
            return false;
        if (value == 0 && !rest.startsWithChar('0'))
            return false;
        allZero = allZero && value == 0;
        if (part < 3)
            rest = rest.fromFirstOccurrenceOf(".", false, false);
    }
    return !allZero;
}
