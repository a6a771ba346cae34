// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import Kivora.Media
import Kivora.Screen

// The self view, drawing the PIPComponent: the visitor's camera at the box
// the component computes in the window's logical pixels, mirrored for a
// front camera, with a light 1 dp border and a small shadow. It tells the
// component the display's size and hands it the video display.
Item {
    id: view
    objectName: "pipDisplay"

    required property PIPComponent pip
    required property int displayWidth
    required property int displayHeight

    x: pip.x
    y: pip.y
    width: pip.width
    height: pip.height
    visible: pip.shown

    Binding {
        target: view.pip
        property: "displayWidth"
        value: view.displayWidth
    }
    Binding {
        target: view.pip
        property: "displayHeight"
        value: view.displayHeight
    }

    Rectangle {
        // The shadow falls down and to the side, away from the border.
        x: 2
        y: 3
        width: parent.width
        height: parent.height
        radius: 2
        color: Theme.selfViewShadow
    }

    VideoItem {
        id: display
        objectName: "pipVideo"
        anchors.fill: parent
        smooth: true
        transform: Scale {
            origin.x: display.width / 2
            xScale: view.pip.mirrored ? -1 : 1
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Theme.selfViewBorder
    }

    Component.onCompleted: pip.videoDisplay = display
    Component.onDestruction: if (pip.videoDisplay === display) pip.videoDisplay = null

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Your camera")
}
