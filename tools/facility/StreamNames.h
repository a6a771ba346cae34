// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::facility {

// The name a client that is not on iOS uses on the wire for a visit's
// stream name: "mp4:" before and ".f4v" after, unless already there (in
// any case).
inline QString wireStreamName(const QString& name)
{
    QString wire = name;
    if (!wire.toLower().startsWith(QLatin1String("mp4:")))
        wire.prepend(QLatin1String("mp4:"));
    if (!wire.toLower().endsWith(QLatin1String(".f4v")))
        wire.append(QLatin1String(".f4v"));
    return wire;
}

} // namespace kivora::facility
