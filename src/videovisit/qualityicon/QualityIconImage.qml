// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import Kivora.Screen

// The quality warning, drawing the QualityIcon: the amber sign at the
// density's picture, right-aligned across its full width. Hidden, it keeps
// its place.
Image {
    id: image
    objectName: "qualityIcon"

    required property QualityIcon icon

    height: Theme.warningIcon
    source: Theme.picture(icon.picture)
    fillMode: Image.PreserveAspectFit
    horizontalAlignment: Image.AlignRight
    smooth: true
    opacity: icon.shown ? 1 : 0

    Accessible.role: Accessible.AlertMessage
    Accessible.name: qsTr("Poor video quality")
    Accessible.ignored: !icon.shown
}
