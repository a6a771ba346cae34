// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/Device.h"

#include <gtest/gtest.h>

using kivora::util::Device;

// Builds a Device from one version string per row and compares its type text and three platform
// flags with that row. A code counts wherever it stands in the string. IOS is tried first, then
// QNX, then AND; a string with none of them, the empty one included, gives UNKNOWN and leaves all
// flags false.
TEST(Device, DetectsByContainmentInOrderIosQnxAnd)
{
    struct Case {
        const char* version;
        const char* type;
        bool ios, blackberry, android;
    };
    const Case cases[] = {
        {"IOS 17.2", "IOS", true, false, false},      {"QNX 10.3.1", "QNX", false, true, false},
        {"AND 14", "AND", false, false, true},        {"LNX 6.4.2", "UNKNOWN", false, false, false},
        {"WIN 10,0", "UNKNOWN", false, false, false}, {"", "UNKNOWN", false, false, false},
        {"X ANDIOS", "IOS", true, false, false}, // IOS wins over AND wherever it stands
        {"MAC QNXAND", "QNX", false, true, false}, // QNX before AND
        {"ios 17", "UNKNOWN", false, false, false}, // codes are upper case
    };
    for (const Case& c : cases) {
        const Device device(QString::fromLatin1(c.version));
        // The version string goes into the failure text because the rows carry no other name.
        EXPECT_EQ(device.getDeviceType(), QString::fromLatin1(c.type)) << c.version;
        EXPECT_EQ(device.isIOS(), c.ios) << c.version;
        EXPECT_EQ(device.isBlackBerry(), c.blackberry) << c.version;
        EXPECT_EQ(device.isAndroid(), c.android) << c.version;
    }
}
