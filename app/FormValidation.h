#pragma once

#include <juce_core/juce_core.h>

// Reads a number as the C library's atoi does (leading white space, an optional sign, digits up to
// the first other character, 0 when there are none), except that values beyond the 32-bit range
// read as its nearest limit instead of being undefined.
int readDecimal(const juce::String& text);

// The port a field's text names, or 0 when it names none: the number readDecimal reads, from 1 to
// 65535, with no other digit anywhere in the text. The form checks and uses ports through this alone.
int portNumber(const juce::String& text);

// Whether the text names a port (portNumber is not 0).
bool isValidPort(juce::String text);

// A dotted IPv4 address: four parts of 0 to 255 (a zero part must begin with "0"), not all zero;
// anything after a fourth dot is ignored.
bool isValidIPv4(juce::String text);
