// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Kivora.Screen

// The busy popup: a busy indicator on a dimmed, input-blocking backdrop while
// the first settings request runs. Only the application closes it.
Popup {
    id: popup
    objectName: "busyPopup"

    required property bool busy

    parent: T.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }
    visible: busy
    padding: 0
    background: null

    BusyIndicator {
        objectName: "busyIndicator"
        running: popup.visible
        implicitWidth: Theme.touchTarget + 16
        implicitHeight: Theme.touchTarget + 16
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("Connecting")
    }
}
