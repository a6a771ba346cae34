// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import Kivora.Media
import Kivora.Screen

// The visit screen: the video area over all the window below the action
// bar, the self view placed in the window's own coordinates (this item fills
// the window), the bulletins, countdown and quality icon over the video, and
// the action bar drawn above everything so its buttons stay reachable.
Item {
    id: screen
    objectName: "videoVisitView"

    required property VideoVisitView view

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Item {
        id: content
        objectName: "content"
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }

        // The media component places and fits the other party's picture in here.
        Item {
            id: videoArea
            objectName: "visitVideo"
            anchors.fill: parent
            Component.onCompleted: screen.view.videoArea = videoArea
            Component.onDestruction: if (screen.view.videoArea === videoArea) screen.view.videoArea = null
        }
    }

    SelfView {
        pip: screen.view.pipDisplay
        displayWidth: screen.width
        displayHeight: screen.height
    }

    Column {
        id: overlays
        anchors {
            top: content.top
            left: content.left
            right: content.right
            margins: Theme.margin
        }
        spacing: Theme.spacing

        BulletinStack {
            width: parent.width
            group: screen.view.bulletinGroup
        }

        Label {
            id: countdown
            objectName: "countdownClock"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            visible: screen.view.countdownClockVisible
            text: screen.view.countdownClock
            color: Theme.text
            font.pixelSize: Theme.countdownText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            leftPadding: Theme.margin
            rightPadding: Theme.margin
            topPadding: 4
            bottomPadding: 4
            background: Rectangle {
                color: Theme.countdownBackdrop
                radius: Theme.bulletinRadius
            }
            Accessible.role: Accessible.Clock
            Accessible.name: text
        }

        QualityIconImage {
            width: parent.width
            icon: screen.view.qualityIcon
        }
    }

    ActionBar {
        id: bar
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
        }
        view: screen.view
    }

    Shortcut {
        sequence: "Ctrl+Q"
        enabled: screen.enabled
        onActivated: screen.view.leaveButtonClicked()
    }
    Shortcut {
        sequence: "C"
        enabled: screen.enabled && screen.view.cameraButtonVisible
        onActivated: screen.view.cameraButtonClicked()
    }
}
