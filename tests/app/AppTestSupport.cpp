#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace juce
{
// The Linux message loop's single step; the framework's own loop calls it, and so do the tests.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// The message manager lives for the whole test program, on its main thread.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce_.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace

void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

juce::File userSettingsFile()
{
    return juce::File("~/Orvida/Vireon.settings");
}

juce::File allUsersSettingsFile()
{
    return juce::File("/var/Orvida/Vireon.settings");
}

void clearSettingsFiles()
{
    if (std::getenv("PELORIN_SANDBOX") == nullptr)
    {
        ADD_FAILURE() << "run through tests/app/sandbox.sh: these tests write settings files";
        std::abort();
    }
    userSettingsFile().getParentDirectory().deleteRecursively();
    allUsersSettingsFile().deleteFile();
}

void writeSettingsFile(const juce::File& file, const juce::StringPairArray& values)
{
    juce::XmlElement root("PROPERTIES");
    for (const auto& key : values.getAllKeys())
    {
        auto* e = root.createNewChildElement("VALUE");
        e->setAttribute("name", key);
        e->setAttribute("val", values[key]);
    }
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(root.writeTo(file));
}

juce::StringPairArray readSettingsFile(const juce::File& file)
{
    juce::StringPairArray values(false);
    if (auto xml = juce::parseXML(file))
        for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
            values.set(e->getStringAttribute("name"), e->getStringAttribute("val"));
    return values;
}
