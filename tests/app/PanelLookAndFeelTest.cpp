#include "app/PanelLookAndFeel.h"
#include "resources/EmbeddedResources.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Renders as usual and notes every filled path with the colour it was filled with; strokes arrive
// here as the filled outline of the stroke. Fonts set on the context are noted too.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingContext(const juce::Image& image) : LowLevelGraphicsSoftwareRenderer(image) {}

    struct Fill
    {
        juce::Colour colour;
        juce::Rectangle<float> bounds;
    };

    void setFill(const juce::FillType& fill) override
    {
        colour = fill.colour;
        LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }
    void fillPath(const juce::Path& path, const juce::AffineTransform& transform) override
    {
        fills.push_back({ colour, path.getBoundsTransformed(transform) });
        LowLevelGraphicsSoftwareRenderer::fillPath(path, transform);
    }
    void drawGlyph(int glyph, const juce::AffineTransform& transform) override
    {
        glyphs.push_back({ colour, { transform.getTranslationX(), transform.getTranslationY() } });
        LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, transform);
    }
    void setFont(const juce::Font& font) override
    {
        fonts.push_back(font);
        LowLevelGraphicsSoftwareRenderer::setFont(font);
    }

    juce::Colour colour;
    std::vector<Fill> fills;
    struct Glyph
    {
        juce::Colour colour;
        juce::Point<float> origin;
    };
    std::vector<Glyph> glyphs;
    std::vector<juce::Font> fonts;
};

juce::Typeface::Ptr embeddedTypeface()
{
    static auto typeface = juce::Typeface::createSystemTypefaceFor(embeddedFontData, (size_t) embeddedFontSize);
    return typeface;
}

// Paints a component with its look-and-feel into a recording context.
template <typename Paint>
std::unique_ptr<RecordingContext> record(int width, int height, Paint paint)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    auto context = std::make_unique<RecordingContext>(image);
    juce::Graphics g(*context);
    paint(g);
    return context;
}

void expectRect(juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), 1e-3f);
    EXPECT_NEAR(actual.getY(), expected.getY(), 1e-3f);
    EXPECT_NEAR(actual.getWidth(), expected.getWidth(), 1e-3f);
    EXPECT_NEAR(actual.getHeight(), expected.getHeight(), 1e-3f);
}
} // namespace

TEST(PanelLookAndFeel, EmbeddedFontIsIbmPlexSansRegular)
{
    ASSERT_GT(embeddedFontSize, 100000);
    EXPECT_EQ(juce::ByteOrder::bigEndianInt(embeddedFontData), 0x00010000u);
    auto typeface = embeddedTypeface();
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "IBM Plex Sans");
    EXPECT_EQ(typeface->getStyle(), "Regular");
}

TEST(PanelLookAndFeel, TextButtonOutlineAlphaAndCaption)
{
    PanelLookAndFeel lookAndFeel(embeddedTypeface());
    juce::TextButton button;
    button.setLookAndFeel(&lookAndFeel);

    const struct
    {
        const char* caption;
        int width, height;
        juce::Rectangle<float> captionBox;
        bool enabled, on;
        juce::uint32 outline, text;
    } cases[] = {
        // 255 x 0.9 = 229.5 and 255 x 0.5 = 127.5, both to the even neighbour.
        { "Enable", 200, 30, { 9, 4, 182, 22 }, true, false, 0xe6cacccf, 0xffcacccf },
        { "Enable", 200, 30, { 9, 4, 182, 22 }, false, false, 0x80cacccf, 0x80cacccf },
        { "Enable", 200, 30, { 9, 4, 182, 22 }, true, true, 0xe63399ff, 0xff3399ff },  // blue, saturation x 0.9
        { "Reset To Defaults", 130, 25, { 8, 4, 114, 17 }, true, false, 0xe6cacccf, 0xffcacccf },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.caption) + (c.enabled ? ", enabled" : ", disabled") + (c.on ? ", on" : ""));
        button.setButtonText(c.caption);
        button.setBounds(0, 0, c.width, c.height);
        button.setEnabled(c.enabled);
        button.setToggleState(c.on, juce::dontSendNotification);
        auto context = record(c.width, c.height, [&](juce::Graphics& g) {
            lookAndFeel.drawButtonBackground(g, button, button.findColour(c.on ? juce::TextButton::buttonOnColourId
                                                                              : juce::TextButton::buttonColourId),
                                             false, false);
            lookAndFeel.drawButtonText(g, button, false, false);
        });
        ASSERT_EQ(context->fills.size(), 1u);
        const auto& outline = context->fills.front();
        if (c.on)
        {
            EXPECT_EQ(outline.colour.getAlpha(), 230);
            EXPECT_EQ(outline.colour.getBlue(), 0xff);
            EXPECT_NEAR(outline.colour.getHue(), juce::Colour(c.outline).getHue(), 0.01f);
        }
        else
            EXPECT_EQ(outline.colour.getARGB(), c.outline);
        // A 1-pixel stroke around (1, 1, width - 2, height - 2).
        expectRect(outline.bounds, { 0.5f, 0.5f, c.width - 1.0f, c.height - 1.0f });

        // The caption's glyphs in the caption colour, starting inside its box, around its middle.
        ASSERT_FALSE(context->glyphs.empty());
        for (const auto& glyph : context->glyphs)
        {
            EXPECT_EQ(glyph.colour.getARGB(), c.text);
            EXPECT_TRUE(c.captionBox.contains(glyph.origin)) << glyph.origin.toString();
        }
        EXPECT_LT(context->glyphs.front().origin.x, c.width / 2.0f - 15.0f);
        EXPECT_GT(context->glyphs.back().origin.x, c.width / 2.0f + 5.0f);
        ASSERT_FALSE(context->fonts.empty());
        EXPECT_EQ(context->fonts.back().getTypefaceName(), "IBM Plex Sans");
        EXPECT_FLOAT_EQ(context->fonts.back().getHeight(), 17.5f);
    }
    button.setLookAndFeel(nullptr);
}

TEST(PanelLookAndFeel, NarrowTextButtonDrawsOutlineButNoCaption)
{
    PanelLookAndFeel lookAndFeel(embeddedTypeface());
    juce::TextButton button("Enable");
    // 8 wide: the indents, 4 on each side, leave no room.
    button.setBounds(0, 0, 8, 30);
    auto context = record(8, 30, [&](juce::Graphics& g) {
        lookAndFeel.drawButtonBackground(g, button, juce::Colours::white, false, false);
        lookAndFeel.drawButtonText(g, button, false, false);
    });
    EXPECT_EQ(context->fills.size(), 1u);
    EXPECT_TRUE(context->glyphs.empty());
}

TEST(PanelLookAndFeel, TickBoxGeometryAndColours)
{
    PanelLookAndFeel lookAndFeel(embeddedTypeface());
    juce::ToggleButton toggle;
    toggle.setBounds(0, 0, 22, 22);

    const struct
    {
        bool ticked, enabled, highlighted, down;
        juce::uint32 colour;
    } cases[] = {
        { true, true, false, false, 0xffcacccf },  { false, true, false, true, 0xffcacccf },
        { true, true, true, false, 0 /* brighter */ }, { true, false, false, false, 0x80cacccf },
        { false, false, true, true, 0x80cacccf },
    };
    const auto brighter = juce::Colour(0xffcacccf).withMultipliedBrightness(1.25f).getARGB();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("ticked ") + (c.ticked ? "1" : "0") + " enabled " + (c.enabled ? "1" : "0")
                     + " highlighted " + (c.highlighted ? "1" : "0") + " down " + (c.down ? "1" : "0"));
        toggle.setToggleState(c.ticked, juce::dontSendNotification);
        toggle.setEnabled(c.enabled);
        auto context = record(22, 22, [&](juce::Graphics& g) {
            lookAndFeel.drawToggleButton(g, toggle, c.highlighted, c.down);
        });
        ASSERT_EQ(context->fills.size(), c.ticked ? 2u : 1u);
        const auto colour = c.colour != 0 ? c.colour : brighter;
        // Tick box 16.5 at (4, 2.75): the outline (5.65, 4.4, 13.2, 13.2), stroked 1 wide.
        EXPECT_EQ(context->fills[0].colour.getARGB(), colour);
        expectRect(context->fills[0].bounds, { 5.15f, 3.9f, 14.2f, 14.2f });
        if (c.ticked)
        {
            EXPECT_EQ(context->fills[1].colour.getARGB(), colour);
            expectRect(context->fills[1].bounds, { 8.125f, 6.875f, 8.25f, 8.25f });
        }
    }
}
