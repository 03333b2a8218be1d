#include "app/SettingsKeys.h"

// init_priority puts these ahead of every static object of default priority (the framework's
// included), and so destroys them after all of those. The table is built from the keys.
#define PELORIN_EARLY(priority) __attribute__((init_priority(priority)))

const juce::String protocolKey PELORIN_EARLY(101) ("Protocol");
const juce::String psnIpKey PELORIN_EARLY(101) ("PsnIP");
const juce::String psnPortKey PELORIN_EARLY(101) ("PsnPort");
const juce::String rttrpmPortKey PELORIN_EARLY(101) ("RTTrPMPort");
const juce::String oscDestPortKey PELORIN_EARLY(101) ("OSCDestPort");
const juce::String oscDestIpKey PELORIN_EARLY(101) ("OSCDestIP");
const juce::String oscAddrPrefixKey PELORIN_EARLY(101) ("OSCAddrPrefix");
const juce::String oscAddrSuffixKey PELORIN_EARLY(101) ("OSCAddrSuffix");
const juce::String oscAddrRotationSuffixKey PELORIN_EARLY(101) ("OSCAddrRotationSuffix");

const std::map<juce::String, juce::String> defaultSettings PELORIN_EARLY(102) {
    { protocolKey, "0" },
    { psnIpKey, "236.10.10.10" },
    { psnPortKey, "56565" },
    { rttrpmPortKey, "26000" },
    { oscDestPortKey, "8880" },
    { oscDestIpKey, "127.0.0.1" },
    { oscAddrPrefixKey, "/trkr/src/" },
    { oscAddrSuffixKey, "/xyz" },
    { oscAddrRotationSuffixKey, "/eulerrot" },
};
