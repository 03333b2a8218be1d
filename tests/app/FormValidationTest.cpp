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

TEST(FormValidation, PortIsTheOneNumberTheTextNames)
{
    // 0: no port. Texts the editors can make (up to five digits) read as they always did; a text
    // whose digits alone say another number than the one read names none.
    const std::pair<const char*, int> cases[] = {
        { "", 0 },          { "0", 0 },          { "00000", 0 },      { "1", 1 },          { "65535", 65535 },
        { "65536", 0 },     { "99999", 0 },      { "080", 80 },       { "08080", 8080 },   { " 80", 80 },
        { "+80", 80 },      { "\t80 ", 80 },     { "80x", 80 },       { "8x0", 0 },        { "-80", 0 },
        { "x80", 0 },       { "8 0", 0 },        { "6553x6", 0 },     { "abc", 0 },        { "99999999999", 0 },
    };
    for (const auto& [text, port] : cases)
    {
        EXPECT_EQ(portNumber(text), port) << '"' << text << '"';
        EXPECT_EQ(isValidPort(text), port != 0) << '"' << text << '"';
    }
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
