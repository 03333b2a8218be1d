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

bool isValidPort(juce::String text)
{
    const auto digits = text.retainCharacters("0123456789");
    if (digits.isEmpty())
        return false;
    const int port = readDecimal(digits);
    return port >= 1 && port <= 65535;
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
