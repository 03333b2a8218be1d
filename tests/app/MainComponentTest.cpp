#include "app/MainComponent.h"
#include "app/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/Sockets.h"
#include "tests/app/AppTestSupport.h"
#include "tests/psn/PsnChunkWriter.h"
#include "tests/rttrpm/RTTrPMPacketBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

struct MainComponentProbe
{
    static std::atomic<std::int64_t>& lastReceive(MainComponent& m) { return m.lastReceiveTimeMs; }
    static bool running(const MainComponent& m) { return m.running; }
};

namespace
{
using juce::Colour;

constexpr juce::uint32 background = 0xff181a1b;
constexpr juce::uint32 separator = 0xff61666b;
constexpr juce::uint32 lampDark = 0xff94999e;
constexpr juce::uint32 lampLit = 0xff55ff33;

// The children in the order the form makes them; toggles have no name.
const char* const childNames[] = {
    "logo",           "titleLabel",     "inLabel",         "psnLabel",        "rttrpmLabel",
    "",               "",               "psnIpLabel",      "psnPortLabel",    "psnIpValue",
    "psnPortValue",   "rttrpmPortLabel", "rttrpmPortValue", "outLabel",       "Reset To Defaults",
    "oscIpLabel",     "oscPortLabel",   "oscPrefixLabel",  "oscSuffixLabel",  "oscIpValue",
    "oscPortValue",   "oscPrefixValue", "oscSuffixValue",  "Enable",
};
enum Child
{
    logo, titleLabel, inLabel, psnLabel, rttrpmLabel, psnToggle, rttrpmToggle, psnIpLabel, psnPortLabel,
    psnIpValue, psnPortValue, rttrpmPortLabel, rttrpmPortValue, outLabel, resetButton, oscIpLabel, oscPortLabel,
    oscPrefixLabel, oscSuffixLabel, oscIpValue, oscPortValue, oscPrefixValue, oscSuffixValue, enableButton,
    childCount
};

// The ten controls that running disables.
const Child inputs[] = { psnToggle,    rttrpmToggle, psnIpValue,   psnPortValue,   rttrpmPortValue,
                         resetButton,  oscIpValue,   oscPortValue, oscPrefixValue, oscSuffixValue };

class Form
{
public:
    explicit Form(const juce::StringPairArray& settings = {})
    {
        clearSettingsFiles();
        if (settings.size() > 0)
            writeSettingsFile(userSettingsFile(), settings);
        component = std::make_unique<MainComponent>();
    }

    MainComponent& operator*() { return *component; }
    juce::Component& child(Child c) { return *component->getChildComponent(c); }
    juce::Label& label(Child c) { return dynamic_cast<juce::Label&>(child(c)); }
    juce::Button& button(Child c) { return dynamic_cast<juce::Button&>(child(c)); }
    bool on(Child c) { return button(c).getToggleState(); }
    void setText(Child c, const juce::String& text) { label(c).setText(text, juce::sendNotification); }
    // As a click does: the button posts its click and the message loop delivers it.
    void click(Child c)
    {
        if (c == psnToggle || c == rttrpmToggle)
            button(c).setToggleState(true, juce::sendNotification);
        else
        {
            button(c).triggerClick();
            drainMessages();
        }
    }
    bool running() { return MainComponentProbe::running(*component); }
    void close() { component.reset(); }

    juce::Image snapshot() { return component->createComponentSnapshot(component->getLocalBounds(), true, 1.0f); }

    std::unique_ptr<MainComponent> component;
};

juce::StringPairArray settingsWith(std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::StringPairArray values(false);
    for (const auto& [k, v] : list)
        values.set(k, v);
    return values;
}

juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// A UDP socket bound to the port on all addresses, so that a receiver cannot have it.
struct PortHolder
{
    explicit PortHolder(int port)
    {
        handle = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons((std::uint16_t) port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHolder() { platform::closeSocket(handle); }
    int handle;
    bool bound;
};

// Sends the datagram to the host and port, again every 100 ms for up to 5 s, until a datagram
// arrives on the OSC port of 127.0.0.1.
bool forwards(const std::string& datagram, const char* host, int inPort, int oscPort)
{
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons((std::uint16_t) oscPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool arrived = false;
    if (::bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    {
        address.sin_port = htons((std::uint16_t) inPort);
        address.sin_addr.s_addr = ::inet_addr(host);
        for (int attempt = 0; attempt < 50 && !arrived; ++attempt)
        {
            ::sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(in, &readable);
            timeval wait { 0, 100000 };
            arrived = ::select(in + 1, &readable, nullptr, nullptr, &wait) > 0;
        }
    }
    platform::closeSocket(in);
    platform::closeSocket(out);
    return arrived;
}

// Each makes its receiver send one OSC bundle.
std::string psnPacket() { return psntest::dataPacketOfIds(1, 1, { 5 }); }
std::string rttrpmPacket()
{
    const auto bytes = RTTrPMPacketBuilder().trackable("7").position(1, 2, 3).build();
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(MainComponentLayout, ChildrenAtFiveHundredByFourSixty)
{
    Form form;
    ASSERT_EQ((*form).getWidth(), 500);
    ASSERT_EQ((*form).getHeight(), 460);
    ASSERT_EQ((*form).getNumChildComponents(), (int) childCount);

    const juce::Rectangle<int> expected[] = {
        { 20, 20, 80, 50 },    { 100, 20, 380, 50 },  { 20, 101, 460, 22 },  { 42, 134, 438, 22 },
        { 42, 156, 438, 22 },  { 20, 134, 22, 22 },   { 20, 156, 22, 22 },    { 20, 189, 300, 22 },
        { 20, 211, 300, 22 },  { 320, 189, 160, 22 }, { 320, 211, 160, 22 },  { 20, 189, 300, 22 },
        { 320, 189, 160, 22 }, { 20, 255, 300, 22 },  { 320, 254, 130, 25 },  { 20, 288, 300, 22 },
        { 20, 310, 300, 22 },  { 20, 332, 300, 22 },  { 20, 354, 300, 22 },   { 320, 288, 160, 22 },
        { 320, 310, 160, 22 }, { 320, 332, 160, 22 }, { 320, 354, 160, 22 },  { 150, 404, 200, 30 },
    };
    for (int i = 0; i < childCount; ++i)
    {
        EXPECT_EQ(form.child((Child) i).getName(), childNames[i]) << "child " << i;
        EXPECT_EQ(form.child((Child) i).getBounds(), expected[i]) << childNames[i];
    }
}

TEST(MainComponentLayout, ShortHeightKeepsResetButton)
{
    Form form;
    (*form).setSize(500, 100);
    EXPECT_EQ(form.button(resetButton).getBounds(), juce::Rectangle<int>(320, 68, 130, 25));
    EXPECT_EQ(form.child(oscSuffixValue).getHeight(), 0);
}

TEST(MainComponentPaint, BackgroundSeparatorAndLamp)
{
    Form form;
    auto& lastReceive = MainComponentProbe::lastReceive(*form);
    // The lamp's disc around (380, 419), above the "RX" letters.
    const int lampX = 380, lampY = 411;

    auto image = form.snapshot();
    EXPECT_EQ(argb(image, 2, 2), background);
    EXPECT_EQ(argb(image, 498, 457), background);
    EXPECT_EQ(argb(image, 19, 80), background);
    EXPECT_EQ(argb(image, 20, 80), separator);
    EXPECT_EQ(argb(image, 479, 80), separator);
    EXPECT_EQ(argb(image, 480, 80), background);
    EXPECT_EQ(argb(image, 250, 79), background);
    EXPECT_EQ(argb(image, 250, 81), background);
    EXPECT_EQ(argb(image, lampX, lampY), lampDark) << "nothing received yet";
    EXPECT_EQ(argb(image, 360, 419), background) << "the lamp is 20 across";

    const struct
    {
        std::int64_t age;
        juce::uint32 colour;
    } ages[] = { { 0, lampLit }, { 150, lampLit }, { 400, lampDark }, { -5000, lampLit } /* clock set back */ };
    for (const auto& a : ages)
    {
        lastReceive = platform::wallClockMilliseconds() - a.age;
        image = form.snapshot();
        EXPECT_EQ(argb(image, lampX, lampY), a.colour) << "age " << a.age;
        // Lit, the disc carries "RX" in the background colour at its centre.
        bool letters = false;
        for (int x = 372; x < 389; ++x)
            letters = letters || argb(image, x, 419) != argb(image, lampX, lampY);
        EXPECT_EQ(letters, a.colour == lampLit) << "age " << a.age;
    }
}

TEST(MainComponentPaint, KeptChildImagesMatchFreshlyPaintedOnes)
{
    // Each protocol, and none (both port rows showing through each other), with a button on.
    for (const char* protocol : { "0", "1", "5" })
    {
        SCOPED_TRACE(protocol);
        Form form(settingsWith({ { "Protocol", protocol } }));
        form.setText(oscSuffixValue, "/abc");
        form.button(enableButton).setToggleState(true, juce::dontSendNotification);
        form.button(resetButton).setEnabled(false);
        const auto kept = form.snapshot();
        for (auto* c : (*form).getChildren())
            c->setBufferedToImage(false);
        const auto fresh = form.snapshot();
        int differing = 0;
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
                if (argb(kept, x, y) != argb(fresh, x, y) && ++differing <= 5)
                    ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": kept " << argb(kept, x, y)
                                  << ", fresh " << argb(fresh, x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(MainComponentForm, FirstRunShowsDefaultsAndStoresEightKeysAboutOneSecondLater)
{
    Form form;
    EXPECT_EQ(form.label(psnIpValue).getText(), "236.10.10.10");
    EXPECT_EQ(form.label(psnPortValue).getText(), "56565");
    EXPECT_EQ(form.label(rttrpmPortValue).getText(), "26000");
    EXPECT_EQ(form.label(oscIpValue).getText(), "127.0.0.1");
    EXPECT_EQ(form.label(oscPortValue).getText(), "8880");
    EXPECT_EQ(form.label(oscPrefixValue).getText(), "/trkr/src/");
    EXPECT_EQ(form.label(oscSuffixValue).getText(), "/xyz");
    EXPECT_TRUE(form.on(psnToggle));
    EXPECT_FALSE(userSettingsFile().exists());

    pumpMessages(1400);
    const auto stored = readSettingsFile(userSettingsFile());
    EXPECT_EQ(stored.size(), 8);
    for (const auto& [key, value] : defaultSettings)
        if (key != "OSCAddrRotationSuffix")
            EXPECT_EQ(stored[key], value) << key;
    EXPECT_FALSE(stored.containsKey("OSCAddrRotationSuffix"));
}

TEST(MainComponentForm, ProtocolSettingChoosesToggleAndRows)
{
    const struct
    {
        const char* protocol;
        bool psn, rttrpm;
    } cases[] = {
        { "0", true, false },  { "abc", true, false }, { "1", false, true }, { " +1x", false, true },
        { "2", false, false }, { "-1", false, false },
    };
    for (const auto& c : cases)
    {
        // An invalid OSC port would disable Enable, but only validation looks at it.
        Form form(settingsWith({ { "Protocol", c.protocol }, { "OSCDestPort", "0" } }));
        SCOPED_TRACE(c.protocol);
        EXPECT_EQ(form.on(psnToggle), c.psn);
        EXPECT_EQ(form.on(rttrpmToggle), c.rttrpm);
        const bool neither = !c.psn && !c.rttrpm;
        for (auto row : { psnIpLabel, psnIpValue, psnPortLabel, psnPortValue })
            EXPECT_EQ(form.child(row).isVisible(), c.psn || neither);
        for (auto row : { rttrpmPortLabel, rttrpmPortValue })
            EXPECT_EQ(form.child(row).isVisible(), c.rttrpm || neither);
        EXPECT_EQ(form.button(enableButton).isEnabled(), neither) << "unvalidated only with no toggle on";
    }
}

TEST(MainComponentForm, ValidationFollowsTheChosenProtocol)
{
    const struct
    {
        Child toggle, field;
        const char* text;
        bool enabled;
    } cases[] = {
        { psnToggle, psnIpValue, "1.2.3", false },       { psnToggle, psnPortValue, "0", false },
        { psnToggle, rttrpmPortValue, "", true },        { rttrpmToggle, rttrpmPortValue, "65536", false },
        { rttrpmToggle, psnIpValue, "", true },          { rttrpmToggle, psnPortValue, "x", true },
        { psnToggle, oscIpValue, "0.0.0.0", false },     { rttrpmToggle, oscPortValue, "", false },
        { psnToggle, oscPrefixValue, "", false },        { psnToggle, oscPrefixValue, "trkr", false },
        { psnToggle, oscPrefixValue, "/", true },        { rttrpmToggle, oscSuffixValue, "", true },
        { rttrpmToggle, oscSuffixValue, "xyz", true },
    };
    for (const auto& c : cases)
    {
        Form form;
        SCOPED_TRACE(std::string(childNames[c.field]) + " = \"" + c.text + "\"");
        form.click(c.toggle);
        ASSERT_TRUE(form.button(enableButton).isEnabled());
        form.setText(c.field, c.text);
        EXPECT_EQ(form.button(enableButton).isEnabled(), c.enabled);
    }

    // A toggle click revalidates too: an invalid PSN port stops counting once RTTrPM is chosen.
    Form form;
    form.setText(psnPortValue, "0");
    EXPECT_FALSE(form.button(enableButton).isEnabled());
    form.click(rttrpmToggle);
    EXPECT_FALSE(form.on(psnToggle));
    EXPECT_TRUE(form.button(enableButton).isEnabled());
    EXPECT_FALSE(form.child(psnPortValue).isVisible());
    EXPECT_TRUE(form.child(rttrpmPortValue).isVisible());
}

TEST(MainComponentForm, EditorsRestrictWhatCanBeTyped)
{
    const struct
    {
        Child field;
        const char* typed;
        const char* kept;
    } cases[] = {
        { psnPortValue, "12a34567", "12345" },  { rttrpmPortValue, "9.9", "99" },
        { oscPortValue, "-80", "80" },          { psnIpValue, "239.1.2.3x.44444444", "239.1.2.3.44444" },
        { oscIpValue, "10 0 0 1", "10001" },    { oscPrefixValue, "/any thing/", "/any thing/" },
        { oscSuffixValue, "anything!", "anything!" },
    };
    for (const auto& c : cases)
    {
        Form form;
        auto& field = form.label(c.field);
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr) << childNames[c.field];
        editor->setText({}, false);
        editor->insertTextAtCaret(c.typed);
        EXPECT_EQ(editor->getText(), c.kept) << childNames[c.field];
        field.hideEditor(false);
    }
}

TEST(MainComponentForm, ResetPutsOnlyTheOutputFieldsBack)
{
    Form form;
    form.setText(psnIpValue, "239.0.0.1");
    form.setText(rttrpmPortValue, "1");
    form.setText(oscIpValue, "10.1.1.1");
    form.setText(oscPortValue, "0");
    form.setText(oscPrefixValue, "");
    form.setText(oscSuffixValue, "");
    EXPECT_FALSE(form.button(enableButton).isEnabled());

    form.click(resetButton);
    EXPECT_EQ(form.label(oscIpValue).getText(), "127.0.0.1");
    EXPECT_EQ(form.label(oscPortValue).getText(), "8880");
    EXPECT_EQ(form.label(oscPrefixValue).getText(), "/trkr/src/");
    EXPECT_EQ(form.label(oscSuffixValue).getText(), "/xyz");
    EXPECT_EQ(form.label(psnIpValue).getText(), "239.0.0.1");
    EXPECT_EQ(form.label(rttrpmPortValue).getText(), "1");
    EXPECT_TRUE(form.button(enableButton).isEnabled());

    // Fields already at their defaults send nothing.
    struct Counter : juce::Label::Listener
    {
        void labelTextChanged(juce::Label*) override { ++changes; }
        int changes = 0;
    } counter;
    for (auto f : { oscIpValue, oscPortValue, oscPrefixValue, oscSuffixValue })
        form.label(f).addListener(&counter);
    form.click(resetButton);
    EXPECT_EQ(counter.changes, 0);
    for (auto f : { oscIpValue, oscPortValue, oscPrefixValue, oscSuffixValue })
        form.label(f).removeListener(&counter);
}

TEST(MainComponentForwarding, EnableStartsAndStopsEitherReceiver)
{
    for (auto toggle : { psnToggle, rttrpmToggle })
    {
        SCOPED_TRACE(toggle == psnToggle ? "PosiStageNet" : "RTTrPM");
        Form form(settingsWith({ { "RTTrPMPort", "26100" }, { "PsnPort", "56600" } }));
        form.click(toggle);
        form.click(enableButton);
        ASSERT_TRUE(form.running());
        EXPECT_TRUE(form.on(enableButton));
        EXPECT_TRUE(form.button(enableButton).isEnabled());
        for (auto c : inputs)
            EXPECT_FALSE(form.child(c).isEnabled()) << childNames[c];
        EXPECT_TRUE(form.child(oscIpLabel).isEnabled()) << "captions stay enabled";

        form.click(enableButton);
        EXPECT_FALSE(form.running());
        EXPECT_FALSE(form.on(enableButton));
        for (auto c : inputs)
            EXPECT_TRUE(form.child(c).isEnabled()) << childNames[c];

        // And again, after a stop.
        form.click(enableButton);
        EXPECT_TRUE(form.running());
    }
}

TEST(MainComponentForwarding, StoredPortIsThePortUsed)
{
    // 0: the form refuses the stored text and Enable stays disabled.
    const struct
    {
        const char* text;
        int port;
    } stored[] = {
        { "8x0", 0 }, { "-80", 0 },         { " 80", 80 },  { "+80", 80 },          { "080", 80 },
        { "0", 0 },   { "65535", 65535 },   { "65536", 0 }, { "99999999999", 0 },
    };
    const struct
    {
        const char* key;
        const char* protocol;
    } keys[] = { { "OSCDestPort", "1" }, { "RTTrPMPort", "1" }, { "PsnPort", "0" } };

    for (const auto& k : keys)
        for (const auto& c : stored)
        {
            SCOPED_TRACE(std::string(k.key) + " = \"" + c.text + "\"");
            Form form(settingsWith({ { "Protocol", k.protocol }, { k.key, c.text } }));
            EXPECT_EQ(form.button(enableButton).isEnabled(), c.port != 0);
            if (c.port == 0)
                continue;
            form.click(enableButton);
            ASSERT_TRUE(form.running());
            const juce::String key(k.key);
            if (key == "OSCDestPort")
                EXPECT_TRUE(forwards(rttrpmPacket(), "127.0.0.1", 26000, c.port));
            else if (key == "RTTrPMPort")
                EXPECT_TRUE(forwards(rttrpmPacket(), "127.0.0.1", c.port, 8880));
            else
                EXPECT_TRUE(forwards(psnPacket(), "236.10.10.10", c.port, 8880));
        }
}

TEST(MainComponentForwarding, FailedStartLeavesFormStopped)
{
    {
        PortHolder holder(26101);
        ASSERT_TRUE(holder.bound);
        Form form(settingsWith({ { "Protocol", "1" }, { "RTTrPMPort", "26101" } }));
        form.click(enableButton);
        EXPECT_FALSE(form.running());
        EXPECT_FALSE(form.on(enableButton));
        EXPECT_TRUE(form.child(oscIpValue).isEnabled());
    }
    {
        // No toggle on: the sender is pointed, nothing starts, and closing stores "Protocol" as "1".
        Form form(settingsWith({ { "Protocol", "7" } }));
        form.click(enableButton);
        EXPECT_FALSE(form.running());
        form.close();
        EXPECT_EQ(readSettingsFile(userSettingsFile())["Protocol"], "1");
    }
}

TEST(MainComponentForwarding, ClosingStoresTheFormAsItStandsAndEmptyFieldsComeBackAsDefaults)
{
    {
        Form form;
        form.click(rttrpmToggle);
        form.setText(rttrpmPortValue, "26102");
        form.setText(oscSuffixValue, "");
        form.click(enableButton);
        ASSERT_TRUE(form.running());
        form.setText(oscIpValue, "1.2.3");  // invalid, stored all the same
        form.click(resetButton);            // disabled while running: nothing happens
        form.close();  // while running
    }
    const auto stored = readSettingsFile(userSettingsFile());
    EXPECT_EQ(stored["Protocol"], "1");
    EXPECT_EQ(stored["RTTrPMPort"], "26102");
    EXPECT_EQ(stored["OSCDestIP"], "1.2.3");
    EXPECT_TRUE(stored.containsKey("OSCAddrSuffix"));
    EXPECT_EQ(stored["OSCAddrSuffix"], "");

    auto next = std::make_unique<MainComponent>();
    EXPECT_EQ(dynamic_cast<juce::Label*>(next->getChildComponent(oscSuffixValue))->getText(), "/xyz");
    EXPECT_TRUE(dynamic_cast<juce::Button*>(next->getChildComponent(rttrpmToggle))->getToggleState());
}
