#include "app/SettingsStore.h"

#include "app/SettingsKeys.h"

SettingsStore::SettingsStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vireon";
    options.filenameSuffix = "settings";
    options.folderName = "Orvida";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 1000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    setStorageParameters(options);
}

SettingsStore::~SettingsStore()
{
    saveIfNeeded();
}

juce::String SettingsStore::getValue(const juce::String& key)
{
    const auto entry = defaultSettings.find(key);
    if (entry == defaultSettings.end())
        return {};

    // The user's file falls back to the all-users file for keys it does not hold.
    const auto value = getUserSettings()->getValue(key);
    if (value.isNotEmpty())
        return value;

    setValue(key, entry->second);
    return entry->second;
}

void SettingsStore::setValue(const juce::String& key, const juce::String& value)
{
    if (defaultSettings.find(key) == defaultSettings.end())
        return;
    getUserSettings()->setValue(key, value);
}
