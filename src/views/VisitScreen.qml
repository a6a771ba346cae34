// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import Kivora.Media
import Kivora.Screen

// The visit screen: the video area over all the window below the action
// bar, the self view placed in the window's own coordinates (this item fills
// the window), the bulletins and countdown over the video, the quality icon
// in the top right corner of the video area, where it stays whatever the
// bulletins hold (they and the countdown leave its column free), and the
// action bar drawn above everything so its buttons stay reachable.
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
            rightMargin: Theme.margin + Theme.qualityIconColumn
        }
        spacing: Theme.spacing

        BulletinStack {
            width: parent.width
            group: screen.view.bulletinGroup
        }

        Label {
            id: countdown
            objectName: "countdownClock"
            // Centred on the video area; beside the quality icon it keeps clear of its column.
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: Theme.qualityIconColumn / 2
            width: Math.min(implicitWidth, y >= Theme.warningIcon ? parent.width + Theme.qualityIconColumn
                                                                  : parent.width - Theme.qualityIconColumn)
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
    }

    QualityIconImage {
        anchors {
            top: content.top
            right: content.right
            margins: Theme.margin
        }
        width: Theme.warningIcon
        icon: screen.view.qualityIcon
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
