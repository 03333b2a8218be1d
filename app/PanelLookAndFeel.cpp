#include "app/PanelLookAndFeel.h"

#include <algorithm>

using namespace juce;

namespace
{
constexpr float captionHeight = 17.5f;
}

PanelLookAndFeel::PanelLookAndFeel(Typeface::Ptr typefaceToUse)
    : typeface(std::move(typefaceToUse))
{
    setColour(TextButton::buttonColourId, Colour(0xffcacccf));
    setColour(TextButton::buttonOnColourId, Colour(0xff3399ff));
    setColour(TextButton::textColourOffId, Colour(0xffcacccf));
    setColour(TextButton::textColourOnId, Colour(0xff3399ff));
    setColour(DrawableButton::backgroundColourId, Colour(0x00000000));
    setColour(DrawableButton::backgroundOnColourId, Colour(0x00000000));
    setColour(DrawableButton::textColourId, Colour(0xffcacccf));
    setColour(DrawableButton::textColourOnId, Colour(0xff3399ff));
    setColour(Label::backgroundColourId, Colour(0x00000000));
    setColour(Label::textColourId, Colour(0xffcacccf));
    setColour(Label::outlineColourId, Colour(0x00000000));
    setColour(Label::backgroundWhenEditingColourId, Colour(0x00000000));
    setColour(Label::textWhenEditingColourId, Colour(0xfff2f2f3));
    setColour(Label::outlineWhenEditingColourId, Colour(0x00000000));
    setColour(TextEditor::backgroundColourId, Colour(0x00000000));
    setColour(TextEditor::textColourId, Colour(0xfff2f2f3));
    setColour(TextEditor::highlightColourId, Colour(0xff3399ff));
    setColour(TextEditor::highlightedTextColourId, Colour(0xfff2f2f3));
    setColour(TextEditor::outlineColourId, Colour(0xff3399ff));
    setColour(TextEditor::focusedOutlineColourId, Colour(0x00000000));
    setColour(TextEditor::shadowColourId, Colour(0x00000000));
    setColour(CaretComponent::caretColourId, Colour(0xfff2f2f3));
}

PanelLookAndFeel::~PanelLookAndFeel() = default;

void PanelLookAndFeel::drawButtonBackground(Graphics& g, Button& button, const Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour.withMultipliedSaturation(button.hasKeyboardFocus(true) ? 1.3f : 0.9f)
                      .withMultipliedAlpha(button.isEnabled() ? 0.9f : 0.5f);
    if (shouldDrawButtonAsDown)
        colour = colour.contrasting(0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.contrasting(0.1f);

    // Only the outline: the inside shows the window's background.
    g.setColour(colour);
    g.drawRoundedRectangle(1.0f, 1.0f, (float) button.getWidth() - 2.0f, (float) button.getHeight() - 2.0f,
                           5.0f, 1.0f);
}

void PanelLookAndFeel::drawButtonText(Graphics& g, TextButton& button, bool, bool)
{
    Font font(typeface);
    font.setHeight(captionHeight);
    g.setFont(font);
    g.setColour(button.findColour(button.getToggleState() ? TextButton::textColourOnId : TextButton::textColourOffId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = std::min(4, roundToInt((float) button.getHeight() * 0.3f));
    const int cornerSize = std::min(button.getWidth(), button.getHeight()) / 2;
    const int indentLimit = roundToInt(captionHeight * 0.6f);
    const int leftIndent = std::min(indentLimit, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(indentLimit, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText(button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                         Justification::centred, 2, 0.8f);
}

void PanelLookAndFeel::drawToggleButton(Graphics& g, ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    const float fontSize = std::min(15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox(g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour(button.findColour(ToggleButton::textColourId));
    g.setFont(fontSize);
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    if (button.getButtonText().isNotEmpty())
    {
        const int textX = (int) tickWidth + 5;
        g.drawFittedText(button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                         Justification::centredLeft, 10, 0.0f);
    }
}

void PanelLookAndFeel::drawTickBox(Graphics& g, Component&, float x, float y, float w, float h, bool ticked,
                                   bool isEnabled, bool shouldDrawButtonAsHighlighted, bool)
{
    // This look-and-feel's own colour, not one set on the component.
    auto colour = findColour(TextButton::buttonColourId);
    if (!isEnabled)
        colour = colour.withAlpha(0.5f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.withMultipliedBrightness(1.25f);

    g.setColour(colour);
    g.drawRoundedRectangle(x + 0.1f * w, y + 0.1f * h, 0.8f * w, 0.8f * h, 5.0f, 1.0f);
    if (ticked)
        g.fillRoundedRectangle(x + 0.25f * w, y + 0.25f * h, 0.5f * w, 0.5f * h, 5.0f);
}
