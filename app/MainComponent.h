#pragma once

#include "app/PanelLookAndFeel.h"
#include "app/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

class ForwardingPSNServer;
class ForwardingRTTrPMServer;
class THOscRemoteClient;

// The window's content: the settings form, the Enable button and the receive lamp. It owns the
// settings store, the OSC sender, both receivers and the look-and-feel.
class MainComponent : public juce::Component,
                      public juce::Label::Listener,
                      public juce::Button::Listener,
                      public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    void labelTextChanged(juce::Label* label) override;
    void editorShown(juce::Label* label, juce::TextEditor& editor) override;
    void buttonClicked(juce::Button* button) override;

    void timerCallback() override;

private:
    bool validate();
    void setRunning(bool shouldRun);

    // Lets the tests reach the shared receive time and the running flag.
    friend struct MainComponentProbe;

    std::unique_ptr<juce::DrawableButton> logo;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> inLabel;
    std::unique_ptr<juce::Label> psnLabel;
    std::unique_ptr<juce::Label> rttrpmLabel;
    std::unique_ptr<juce::ToggleButton> psnToggle;
    std::unique_ptr<juce::ToggleButton> rttrpmToggle;
    std::unique_ptr<juce::Label> psnIpLabel;
    std::unique_ptr<juce::Label> psnIpValue;
    std::unique_ptr<juce::Label> psnPortLabel;
    std::unique_ptr<juce::Label> psnPortValue;
    std::unique_ptr<juce::Label> rttrpmPortLabel;
    std::unique_ptr<juce::Label> rttrpmPortValue;
    std::unique_ptr<juce::Label> outLabel;
    std::unique_ptr<juce::TextButton> resetButton;
    std::unique_ptr<juce::Label> oscIpLabel;
    std::unique_ptr<juce::Label> oscIpValue;
    std::unique_ptr<juce::Label> oscPortLabel;
    std::unique_ptr<juce::Label> oscPortValue;
    std::unique_ptr<juce::Label> oscPrefixLabel;
    std::unique_ptr<juce::Label> oscPrefixValue;
    std::unique_ptr<juce::Label> oscSuffixLabel;
    std::unique_ptr<juce::Label> oscSuffixValue;
    std::unique_ptr<juce::TextButton> enableButton;

    bool running = false;

    std::unique_ptr<ForwardingPSNServer> psnServer;
    std::unique_ptr<ForwardingRTTrPMServer> rttrpmServer;
    std::unique_ptr<THOscRemoteClient> oscClient;

    juce::Typeface::Ptr typeface;
    std::unique_ptr<PanelLookAndFeel> lookAndFeel;

    std::atomic<std::int64_t> lastReceiveTimeMs { 0 };
    juce::Point<int> rxLampCentre;

    SettingsStore settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
