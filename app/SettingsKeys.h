#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The names of the stored settings and their defaults. They are the program's first static objects:
// built before the framework's and destroyed after them, so they exist for the whole run.
extern const juce::String protocolKey;
extern const juce::String psnIpKey;
extern const juce::String psnPortKey;
extern const juce::String rttrpmPortKey;
extern const juce::String oscDestPortKey;
extern const juce::String oscDestIpKey;
extern const juce::String oscAddrPrefixKey;
extern const juce::String oscAddrSuffixKey;
extern const juce::String oscAddrRotationSuffixKey; // has a default, but is never read or written

// Compared by character code, so "protocol" is not "Protocol".
extern const std::map<juce::String, juce::String> defaultSettings;
