#include "app/FormValidation.h"

#include <gtest/gtest.h>

TEST(FormValidation, ReadDecimalActsLikeAtoiButSaturates)
{
    const std::pair<const char*, int> cases[] = {
        { "", 0 },          { "abc", 0 },           { "  +42x", 42 },       { "-7", -7 },
        { "\t12", 12 },     { "0x10", 0 },          { "99999999999", 2147483647 },
        { "-99999999999", -2147483647 - 1 },        { "1.5", 1 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readDecimal(text), value) << '"' << text << '"';
}

TEST(FormValidation, Ports)
{
    const std::pair<const char*, bool> cases[] = {
        { "", false },    { "0", false },    { "1", true },     { "65535", true },  { "65536", false },
        { "00080", true }, { "08080", true }, { "abc", false },  { "8a8b0", true },  // only the digits count
        { "-80", true },   { "99999999999", false }, { "00000", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidPort(text), valid) << '"' << text << '"';
}

TEST(FormValidation, IPv4Addresses)
{
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.1", true },      { "236.10.10.10", true },  { "0.0.0.0", false },    { "00.000.0.00", false },
        { "0.0.0.1", true },        { "1.2.3", false },        { "1.2.3.4.5", true },   { "1.2.3.4.", true },
        { "256.1.1.1", false },     { "1.2.3.256", false },    { ".1.2.3", false },     { "0.1.2.3", true },
        { "01.02.03.04", true },    { "1..2.3", false },       { "", false },           { "a.b.c.d", false },
        { " 1.2.3.4", true },       { "1.2.3. 0", false },     { "1.-2.3.4", false },   { "1x.2.3.4", true },
        { "255.255.255.255", true },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidIPv4(text), valid) << '"' << text << '"';
}
