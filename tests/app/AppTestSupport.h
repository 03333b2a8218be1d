#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

// Runs the message loop for about the given time, handing out timer callbacks and posted messages.
void pumpMessages(int milliseconds);
// Hands out what is queued now, then returns.
void drainMessages();

// The per-user and all-users settings files. Tests only run inside tests/app/sandbox.sh, where HOME
// and /var/Orvida are private folders; clearSettingsFiles refuses to run anywhere else.
juce::File userSettingsFile();
juce::File allUsersSettingsFile();
void clearSettingsFiles();
// Writes a settings file holding the given name/value pairs.
void writeSettingsFile(const juce::File& file, const juce::StringPairArray& values);
// The values stored in a settings file, as the file holds them.
juce::StringPairArray readSettingsFile(const juce::File& file);
