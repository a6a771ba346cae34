// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QIcon>

namespace kivora::images {

// The application's icon at each size drawn at build time, for the windows'
// icon (on X11 their _NET_WM_ICON).
QIcon applicationIcon();

} // namespace kivora::images
