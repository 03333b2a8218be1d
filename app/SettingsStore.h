#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The settings file: ~/Orvida/Vireon.settings, with /var/Orvida/Vireon.settings (read only) as the
// fallback for keys the user's file lacks. Only the names in defaultSettings can be read or stored;
// a value that is missing or empty reads as its default, which is then stored.
class SettingsStore : public juce::ApplicationProperties
{
public:
    SettingsStore();
    ~SettingsStore();

    juce::String getValue(const juce::String& key);
    void setValue(const juce::String& key, const juce::String& value);
};
