// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/Device.h"

namespace kivora::util {

QString Device::detect(const QString& runtimeVersion)
{
    for (const QString* code : {&IOS, &BLACKBERRY, &ANDROID}) {
        if (runtimeVersion.contains(*code))
            return *code;
    }
    return UNKNOWN;
}

} // namespace kivora::util
