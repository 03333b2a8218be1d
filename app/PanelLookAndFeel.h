#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The form's appearance on its dark background: thin rounded outlines for text buttons with their
// captions in the embedded typeface, a rounded box with a filled square for ticked toggles, and
// transparent label and editor backgrounds. Everything else is LookAndFeel_V3's.
class PanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    // The typeface must not be null: button captions are drawn in it.
    explicit PanelLookAndFeel(juce::Typeface::Ptr typeface);
    ~PanelLookAndFeel() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Typeface::Ptr typeface;
};
