// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QString>

namespace kivora::videovisit {

enum class StreamDirection { Publish, Receive };

// The name a stream goes by on the media server. Published names, and played
// names except on iOS, carry "mp4:" in front and ".f4v" at the end (tested
// without case). On iOS a played name takes its "_ios" form: a name ending in
// "_ios" stays, otherwise its base (up to the first ".") gets "_ios" when the
// base's last "_" piece is a decimal number or empty; any other name has no
// iOS form, and the error says why. A mapped name maps to itself.
Expected<QString, QString> getMP4Name(const QString& name, StreamDirection direction, bool isIOS);

} // namespace kivora::videovisit
