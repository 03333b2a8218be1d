#include "app/MainComponent.h"

#include "app/FormValidation.h"
#include "app/SettingsKeys.h"
#include "osc/THOscRemoteClient.h"
#include "platform/Clock.h"
#include "psn/ForwardingPSNServer.h"
#include "resources/EmbeddedResources.h"
#include "rttrpm/ForwardingRTTrPMServer.h"

using namespace juce;

namespace
{
const Colour backgroundColour(0xff181a1b);
const Colour separatorColour(0xff61666b);
const Colour lampLitColour(0xff55ff33);
const Colour lampDarkColour(0xff94999e);
constexpr std::int64_t lampLitMilliseconds = 200;

// The whole window is repainted ten times a second for the lamp. Labels, whose text is the dearest
// thing in it, keep their rendered image instead of drawing again: they paint the window's plain
// background under themselves, so the kept image is opaque and blends exactly as drawing straight
// onto the window would. Curves at fractional coordinates (logo, toggles, button outlines) land on
// other sub-pixel positions at another origin, so those controls draw straight onto the window.
class KeptImageLabel : public Label
{
public:
    KeptImageLabel(const String& name, const String& text) : Label(name, text)
    {
        setOpaque(true);
        setBufferedToImage(true);
    }

    void paint(Graphics& g) override
    {
        g.fillAll(backgroundColour);
        Label::paint(g);
    }
};

// The PosiStageNet group row and the RTTrPM port row share their place and both show when no
// protocol is chosen, so those four draw straight onto the window, through each other.
std::unique_ptr<Label> makeLabel(Component& parent, const String& name, const String& text, const Font& font,
                                 bool keepImage = true)
{
    auto label = keepImage ? std::make_unique<KeptImageLabel>(name, text) : std::make_unique<Label>(name, text);
    label->setFont(font);
    parent.addAndMakeVisible(*label);
    return label;
}

std::unique_ptr<Label> makeField(MainComponent& parent, const String& name, const String& text, const Font& font,
                                 bool keepImage = true)
{
    auto field = makeLabel(parent, name, text, font, keepImage);
    field->setEditable(false, true, false);
    field->addListener(&parent);
    return field;
}

std::unique_ptr<ToggleButton> makeToggle(MainComponent& parent)
{
    auto toggle = std::make_unique<ToggleButton>();
    toggle->setRadioGroupId(1);
    toggle->addListener(&parent);
    parent.addAndMakeVisible(*toggle);
    return toggle;
}

std::unique_ptr<TextButton> makeTextButton(MainComponent& parent, const String& caption)
{
    auto button = std::make_unique<TextButton>(caption);
    button->setButtonText(caption);
    button->addListener(&parent);
    parent.addAndMakeVisible(*button);
    return button;
}
} // namespace

MainComponent::MainComponent()
{
    // Everything is painted by paint() and the children, so nothing behind needs drawing.
    setOpaque(true);

    typeface = Typeface::createSystemTypefaceFor(embeddedFontData, (size_t) embeddedFontSize);
    Font font(typeface);
    font.setHeight(17.5f);
    const auto headingFont = font.withHeight(22.5f);
    const auto titleFont = font.withHeight(27.5f);

    lookAndFeel = std::make_unique<PanelLookAndFeel>(typeface);
    setLookAndFeel(lookAndFeel.get());

    {
        logo = std::make_unique<DrawableButton>("logo", DrawableButton::ImageFitted);
        if (auto svg = parseXML(String(logoSvg)))
            if (auto drawable = Drawable::createFromSVG(*svg))
                logo->setImages(drawable.get());
        addAndMakeVisible(*logo);
    }

    titleLabel = makeLabel(*this, "titleLabel", "Pelorin", titleFont);
    titleLabel->setJustificationType(Justification::centredRight);
    inLabel = makeLabel(*this, "inLabel", "Input", headingFont);
    psnLabel = makeLabel(*this, "psnLabel", "PosiStageNet", font);
    rttrpmLabel = makeLabel(*this, "rttrpmLabel", "RTTrPM", font);
    psnToggle = makeToggle(*this);
    rttrpmToggle = makeToggle(*this);
    psnIpLabel = makeLabel(*this, "psnIpLabel", "PosiStageNet Receive Multicast IP:", font, false);
    psnPortLabel = makeLabel(*this, "psnPortLabel", "PosiStageNet Receive UDP Port:", font);
    psnIpValue = makeField(*this, "psnIpValue", settings.getValue(psnIpKey), font, false);
    psnPortValue = makeField(*this, "psnPortValue", settings.getValue(psnPortKey), font);
    rttrpmPortLabel = makeLabel(*this, "rttrpmPortLabel", "RTTrPM Receive UDP Port:", font, false);
    rttrpmPortValue = makeField(*this, "rttrpmPortValue", settings.getValue(rttrpmPortKey), font, false);
    outLabel = makeLabel(*this, "outLabel", "OSC Output", headingFont);
    resetButton = makeTextButton(*this, "Reset To Defaults");
    oscIpLabel = makeLabel(*this, "oscIpLabel", "Send IP:", font);
    oscPortLabel = makeLabel(*this, "oscPortLabel", "Send UDP Port:", font);
    oscPrefixLabel = makeLabel(*this, "oscPrefixLabel", "OSC Address Prefix:", font);
    oscSuffixLabel = makeLabel(*this, "oscSuffixLabel", "OSC Address Suffix:", font);
    oscIpValue = makeField(*this, "oscIpValue", settings.getValue(oscDestIpKey), font);
    oscPortValue = makeField(*this, "oscPortValue", settings.getValue(oscDestPortKey), font);
    oscPrefixValue = makeField(*this, "oscPrefixValue", settings.getValue(oscAddrPrefixKey), font);
    oscSuffixValue = makeField(*this, "oscSuffixValue", settings.getValue(oscAddrSuffixKey), font);
    enableButton = makeTextButton(*this, "Enable");

    oscClient = std::make_unique<THOscRemoteClient>();
    psnServer = std::make_unique<ForwardingPSNServer>(oscClient.get());
    rttrpmServer = std::make_unique<ForwardingRTTrPMServer>(oscClient.get());

    switch (readDecimal(settings.getValue(protocolKey)))
    {
    case 0: psnToggle->setToggleState(true, sendNotification); break;
    case 1: rttrpmToggle->setToggleState(true, sendNotification); break;
    default: break;
    }

    setSize(500, 460);
    lastReceiveTimeMs.store(0);
    startTimer(100);
}

MainComponent::~MainComponent()
{
    // The look-and-feel goes before the controls that would still reach it.
    setLookAndFeel(nullptr);

    settings.setValue(protocolKey, psnToggle->getToggleState() ? "0" : "1");
    settings.setValue(psnIpKey, psnIpValue->getText());
    settings.setValue(psnPortKey, psnPortValue->getText());
    settings.setValue(rttrpmPortKey, rttrpmPortValue->getText());
    settings.setValue(oscDestPortKey, oscPortValue->getText());
    settings.setValue(oscDestIpKey, oscIpValue->getText());
    settings.setValue(oscAddrPrefixKey, oscPrefixValue->getText());
    settings.setValue(oscAddrSuffixKey, oscSuffixValue->getText());

    // The store is a plain member and would go last; what its destructor does is done here, first.
    settings.saveIfNeeded();
    settings.closeFiles();

    lookAndFeel.reset();
    typeface = nullptr;
    // The receiver threads use the sender until they stop, so they go before it.
    rttrpmServer.reset();
    psnServer.reset();
    oscClient.reset();
}

void MainComponent::paint(Graphics& g)
{
    g.fillAll(backgroundColour);

    const int separatorY = logo->getBottom() + 10;
    if (20 < getWidth() - 20)
    {
        g.setColour(separatorColour);
        g.drawHorizontalLine(separatorY, 20.0f, (float) (getWidth() - 20));
    }

    const std::int64_t age = platform::wallClockMilliseconds() - lastReceiveTimeMs.load();
    const bool lit = age < lampLitMilliseconds;
    const Rectangle<float> lamp((float) rxLampCentre.x - 10.0f, (float) rxLampCentre.y - 10.0f, 20.0f, 20.0f);
    g.setColour(lit ? lampLitColour : lampDarkColour);
    g.fillEllipse(lamp);
    if (lit)
    {
        g.setColour(backgroundColour);
        g.setFont(10.0f);
        g.drawFittedText("RX", lamp.toNearestInt(), Justification::centred, 1);
    }
}

void MainComponent::resized()
{
    // reduced() keeps the width and height at 0 or more.
    auto area = getLocalBounds().reduced(20);

    auto row = area.removeFromTop(50);
    logo->setBounds(row.removeFromLeft(80));
    titleLabel->setBounds(row);

    area.removeFromTop(31);
    inLabel->setBounds(area.removeFromTop(22));
    area.removeFromTop(11);

    row = area.removeFromTop(22);
    psnToggle->setBounds(row.removeFromLeft(22));
    psnLabel->setBounds(row);
    row = area.removeFromTop(22);
    rttrpmToggle->setBounds(row.removeFromLeft(22));
    rttrpmLabel->setBounds(row);
    area.removeFromTop(11);

    const auto placeRow = [&area](Label& caption, Label& value) {
        auto r = area.removeFromTop(22);
        caption.setBounds(r.removeFromLeft(300));
        value.setBounds(r);
    };
    placeRow(*psnIpLabel, *psnIpValue);
    placeRow(*psnPortLabel, *psnPortValue);
    area.removeFromTop(22);
    // The RTTrPM port row stands where the multicast group row is; the toggles show one of them.
    rttrpmPortLabel->setBounds(psnIpLabel->getBounds());
    rttrpmPortValue->setBounds(psnIpValue->getBounds());

    row = area.removeFromTop(22);
    outLabel->setBounds(row.removeFromLeft(300));
    resetButton->setBounds(area.getX() + std::min(300, area.getWidth()), row.getY() + (row.getHeight() - 25) / 2,
                           130, 25);
    area.removeFromTop(11);

    placeRow(*oscIpLabel, *oscIpValue);
    placeRow(*oscPortLabel, *oscPortValue);
    placeRow(*oscPrefixLabel, *oscPrefixValue);
    placeRow(*oscSuffixLabel, *oscSuffixValue);
    area.removeFromTop(22);

    const int cx = area.getX() + area.getWidth() / 2;
    const int cy = area.getY() + area.getHeight() / 2;
    enableButton->setBounds(cx - 100, cy - 15, 200, 30);
    rxLampCentre = { cx + 130, cy };
}

void MainComponent::timerCallback()
{
    repaint();
}

bool MainComponent::validate()
{
    if (psnToggle->getToggleState())
    {
        if (!isValidIPv4(psnIpValue->getText()) || !isValidPort(psnPortValue->getText()))
            return false;
    }
    else if (rttrpmToggle->getToggleState())
    {
        if (!isValidPort(rttrpmPortValue->getText()))
            return false;
    }
    if (!isValidIPv4(oscIpValue->getText()) || !isValidPort(oscPortValue->getText()))
        return false;
    return oscPrefixValue->getText().startsWithChar('/');
}

void MainComponent::editorShown(Label* label, TextEditor& editor)
{
    if (label == psnPortValue.get() || label == rttrpmPortValue.get() || label == oscPortValue.get())
        editor.setInputRestrictions(5, "0123456789");
    else if (label == psnIpValue.get() || label == oscIpValue.get())
        editor.setInputRestrictions(15, ".0123456789");
}

void MainComponent::labelTextChanged(Label*)
{
    enableButton->setEnabled(validate());
}

void MainComponent::buttonClicked(Button* button)
{
    if (button == enableButton.get())
    {
        if (running)
        {
            psnServer->stop();
            rttrpmServer->stop();
            oscClient->close();
            setRunning(false);
            return;
        }

        setRunning(false);
        if (!oscClient->connect(oscIpValue->getText().toStdString(), portNumber(oscPortValue->getText())))
            return;

        const auto prefix = oscPrefixValue->getText().toStdString();
        const auto suffix = oscSuffixValue->getText().toStdString();
        bool started = false;
        if (psnToggle->getToggleState())
            started = psnServer->start(psnIpValue->getText().toStdString(), portNumber(psnPortValue->getText()),
                                       &lastReceiveTimeMs, prefix, suffix);
        if (!started && rttrpmToggle->getToggleState())
            started = rttrpmServer->start(portNumber(rttrpmPortValue->getText()), &lastReceiveTimeMs, prefix, suffix,
                                          "/euler", "/quaternion");
        if (started)
            setRunning(true);
    }
    else if (button == psnToggle.get() || button == rttrpmToggle.get())
    {
        const bool psn = psnToggle->getToggleState();
        const bool rttrpm = rttrpmToggle->getToggleState();
        for (auto* c : { psnIpLabel.get(), psnIpValue.get(), psnPortLabel.get(), psnPortValue.get() })
            c->setVisible(psn);
        rttrpmPortLabel->setVisible(rttrpm);
        rttrpmPortValue->setVisible(rttrpm);
        enableButton->setEnabled(validate());
    }
    else if (button == resetButton.get())
    {
        oscIpValue->setText("127.0.0.1", sendNotification);
        oscPortValue->setText("8880", sendNotification);
        oscPrefixValue->setText("/trkr/src/", sendNotification);
        oscSuffixValue->setText("/xyz", sendNotification);
    }
}

void MainComponent::setRunning(bool shouldRun)
{
    running = shouldRun;
    for (Component* c : std::initializer_list<Component*> { psnToggle.get(), rttrpmToggle.get(), psnIpValue.get(),
                                                             psnPortValue.get(), rttrpmPortValue.get(),
                                                             resetButton.get(), oscIpValue.get(), oscPortValue.get(),
                                                             oscPrefixValue.get(), oscSuffixValue.get() })
        c->setEnabled(!shouldRun);
    enableButton->setToggleState(shouldRun, dontSendNotification); // no click, no state message
}
