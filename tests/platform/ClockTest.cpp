#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(WallClock, AgreesWithTheSystemClockToTheMillisecond)
{
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto ours = platform::wallClockMilliseconds();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_LE(before, ours);
    EXPECT_GE(after, ours);
}
