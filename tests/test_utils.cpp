// SPDX-License-Identifier: GPL-2.0-or-later
// Dotted-address parsing, and its agreement with the address text.
#include <gtest/gtest.h>

#include "wifi_api.h"

#include <string.h>

#include <string>

namespace {

struct Bytes {
    unsigned char b[4];
};

Bytes bytes_of(unsigned int v) {
    Bytes out;
    memcpy(out.b, &v, 4);
    return out;
}

} // namespace

TEST(IpAddrStrtoint, AcceptedTextsStoreTheFieldsInAddressOrder) {
    struct Case {
        const char *text;
        unsigned char b0, b1, b2, b3;
    };
    const Case cases[] = {
        {"192.168.1.1", 192, 168, 1, 1},
        {"0.0.0.0", 0, 0, 0, 0},
        {"255.255.255.255", 255, 255, 255, 255},
        {"010.001.002.003", 10, 1, 2, 3}, // leading zeros are decimal, not octal
        {"1.2.3.4", 1, 2, 3, 4},          // the shortest accepted text (7 characters)
        {"10.0.0.254", 10, 0, 0, 254},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int v = 0xdeadbeef;
        ASSERT_EQ(0, IP_Addr_strtoint(c.text, &v));
        Bytes got = bytes_of(v);
        EXPECT_EQ(c.b0, got.b[0]);
        EXPECT_EQ(c.b1, got.b[1]);
        EXPECT_EQ(c.b2, got.b[2]);
        EXPECT_EQ(c.b3, got.b[3]);
    }
}

// Every refusal is -1 and, before the fields are converted, leaves the
// output untouched.
TEST(IpAddrStrtoint, RefusedTextsLeaveTheOutputAlone) {
    const std::string long16 = "111.111.111.1111";
    const char *cases[] = {
        "1.2.3",          // too short
        "1.2.3.",         // too short as well (6 characters)
        "1.2.3.4.5",      // four dots
        "1.2.3.4.",       // four dots, the last at the end
        ".1.2.3.4",       // begins with a dot
        "10.20.30.",      // three dots, ends with one
        ".10.20.30",      // three dots, begins with one
        "10..20.30",      // second dot right after the first
        "10.20..30",      // third right after the second
        "1.2.3.4 ",       // a blank
        " 1.2.3.4",       //
        "1.2. 3.4",       //
        "1.2.3.a",        // not a digit
        "1.2.3.-4",       //
        "1.2.3.+4",       //
        "1,2,3,4,5",      // no dots at all
        "1234567",        // digits only
        long16.c_str(),   // 16 characters
        "",               //
    };
    for (const char *text : cases) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        unsigned int v = 0xdeadbeef;
        EXPECT_EQ(-1, IP_Addr_strtoint(text, &v));
        EXPECT_EQ(0xdeadbeefu, v);
    }
    unsigned int v = 0xdeadbeef;
    EXPECT_EQ(-1, IP_Addr_strtoint(nullptr, &v));
    EXPECT_EQ(0xdeadbeefu, v);
}

// A field above 255 is refused, but the four bytes (each cut to 8 bits)
// have been written.
TEST(IpAddrStrtoint, FieldAbove255IsRefusedAfterTheBytesAreWritten) {
    struct Case {
        const char *text;
        unsigned char b0, b1, b2, b3;
    };
    const Case cases[] = {
        {"256.1.1.1", 0, 1, 1, 1},
        {"1.1.1.999999999", 1, 1, 1, 0xff & 999999999},
        {"1.300.2.3", 1, 44, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int v = 0xdeadbeef;
        EXPECT_EQ(-1, IP_Addr_strtoint(c.text, &v));
        Bytes got = bytes_of(v);
        EXPECT_EQ(c.b0, got.b[0]);
        EXPECT_EQ(c.b1, got.b[1]);
        EXPECT_EQ(c.b2, got.b[2]);
        EXPECT_EQ(c.b3, got.b[3]);
    }
}

// The address text reads the same 32-bit form back.
TEST(IpAddrStrtoint, AgreesWithTheAddressText) {
    for (const char *text : {"192.168.1.1", "0.0.0.0", "255.255.255.255", "10.1.2.3", "172.16.254.9"}) {
        unsigned int v = 0;
        ASSERT_EQ(0, IP_Addr_strtoint(text, &v));
        EXPECT_STREQ(text, ipaddr_to_string(v));
    }
}
