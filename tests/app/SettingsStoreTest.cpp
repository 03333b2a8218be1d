#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { clearSettingsFiles(); }
};

juce::StringPairArray pairs(std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::StringPairArray values(false);
    for (const auto& [k, v] : list)
        values.set(k, v);
    return values;
}
} // namespace

TEST(SettingsKeys, TableHoldsTheNineDefaults)
{
    const std::map<juce::String, juce::String> expected {
        { "Protocol", "0" },          { "PsnIP", "236.10.10.10" },  { "PsnPort", "56565" },
        { "RTTrPMPort", "26000" },    { "OSCDestPort", "8880" },    { "OSCDestIP", "127.0.0.1" },
        { "OSCAddrPrefix", "/trkr/src/" }, { "OSCAddrSuffix", "/xyz" }, { "OSCAddrRotationSuffix", "/eulerrot" },
    };
    EXPECT_EQ(defaultSettings, expected);
}

TEST_F(SettingsStoreTest, FilesLiveInOrvidaUnderHomeAndVar)
{
    SettingsStore store;
    EXPECT_EQ(store.getUserSettings()->getFile(), userSettingsFile());
    EXPECT_EQ(store.getCommonSettings(true)->getFile(), allUsersSettingsFile());
}

TEST_F(SettingsStoreTest, MissingValueReadsAsDefaultAndIsSavedAboutOneSecondLater)
{
    {
        SettingsStore store;
        EXPECT_EQ(store.getValue("PsnPort"), "56565");
        pumpMessages(700);
        EXPECT_FALSE(userSettingsFile().exists()) << "saved before the 1 s delay";
        pumpMessages(700);
        ASSERT_TRUE(userSettingsFile().exists());
        EXPECT_EQ(readSettingsFile(userSettingsFile()), pairs({ { "PsnPort", "56565" } }));

        store.setValue("PsnPort", "1234");
        // Destruction saves what the timer has not yet written.
    }
    EXPECT_EQ(readSettingsFile(userSettingsFile())["PsnPort"], "1234");
}

TEST_F(SettingsStoreTest, EmptyValueReadsAsDefaultEvenWhenAllUsersFileHasOne)
{
    writeSettingsFile(userSettingsFile(), pairs({ { "OSCAddrSuffix", "" }, { "PsnPort", "" } }));
    writeSettingsFile(allUsersSettingsFile(), pairs({ { "PsnPort", "7777" } }));
    {
        SettingsStore store;
        EXPECT_EQ(store.getValue("OSCAddrSuffix"), "/xyz");
        EXPECT_EQ(store.getValue("PsnPort"), "56565");
    }
    EXPECT_EQ(readSettingsFile(userSettingsFile()), pairs({ { "OSCAddrSuffix", "/xyz" }, { "PsnPort", "56565" } }));
    EXPECT_EQ(readSettingsFile(allUsersSettingsFile()), pairs({ { "PsnPort", "7777" } }));
}

TEST_F(SettingsStoreTest, KeyMissingFromUserFileIsReadFromAllUsersFileWithoutStoringIt)
{
    writeSettingsFile(userSettingsFile(), pairs({ { "PsnIP", "239.1.2.3" } }));
    writeSettingsFile(allUsersSettingsFile(), pairs({ { "OSCDestIP", "10.0.0.9" }, { "PsnIP", "239.9.9.9" } }));
    const auto userBefore = userSettingsFile().loadFileAsString();
    {
        SettingsStore store;
        EXPECT_EQ(store.getValue("OSCDestIP"), "10.0.0.9");
        EXPECT_EQ(store.getValue("PsnIP"), "239.1.2.3");
    }
    EXPECT_EQ(userSettingsFile().loadFileAsString(), userBefore);
}

TEST_F(SettingsStoreTest, FileEntriesMatchKeysWithoutCaseButNamesMustBeExact)
{
    writeSettingsFile(userSettingsFile(), pairs({ { "psnport", "4242" } }));
    {
        SettingsStore store;
        EXPECT_EQ(store.getValue("PsnPort"), "4242");
        // Names that are not keys, also a key in other case, are neither read nor stored.
        EXPECT_EQ(store.getValue("psnport"), "");
        EXPECT_EQ(store.getValue("Nonsense"), "");
        store.setValue("PSNPORT", "1");
        store.setValue("Nonsense", "1");
    }
    EXPECT_EQ(readSettingsFile(userSettingsFile()), pairs({ { "psnport", "4242" } }));
}

TEST_F(SettingsStoreTest, UnreadableUserFileReadsAsEmptyAndIsReplacedOnSave)
{
    userSettingsFile().getParentDirectory().createDirectory();
    userSettingsFile().replaceWithText("not a settings file");
    {
        SettingsStore store;
        EXPECT_EQ(store.getValue("RTTrPMPort"), "26000");
    }
    EXPECT_EQ(readSettingsFile(userSettingsFile()), pairs({ { "RTTrPMPort", "26000" } }));
}
