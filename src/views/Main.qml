// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import Kivora.Screen

// The client's window: the visit screen, and over it the one dialog box and
// the busy popup. Everything drawn here is the state of the application
// object `app`; clicks go back to it.
ApplicationWindow {
    id: window

    required property KivoraVideo app

    width: 405
    height: 720
    minimumWidth: 320
    minimumHeight: 320
    visible: true
    title: qsTr("Kivora Video")
    color: Theme.background

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.surface
    Material.foreground: Theme.text

    VisitScreen {
        anchors.fill: parent
        view: window.app.view
        // Disabled while the dialog box is open.
        enabled: window.app.enabled
    }

    DialogBoxPopup {
        dialogBox: window.app.dialogBox
    }

    BusyPopup {
        busy: window.app.busy
    }
}
