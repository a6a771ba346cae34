// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kivora.Screen

// The visit screen's action bar: the title and the visit-times label at the
// start, the camera button (hidden and taking no space until shown) and the
// red round leave button at the end.
ToolBar {
    id: bar
    objectName: "actionBar"

    required property VideoVisitView view

    height: Theme.actionBarHeight
    // Flat. The style's shadow under the bar, hardly seen on the black
    // screen, costs two layers as wide as the window and a blur effect drawn
    // into every frame.
    Material.elevation: 0
    leftPadding: Theme.margin + 4
    rightPadding: Theme.margin - 4

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        Label {
            objectName: "screenTitle"
            Layout.fillWidth: true
            text: bar.view.title
            visible: text.length > 0
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text
            font.pixelSize: Theme.barText
            // Smaller before it elides, so the times fit a narrow window.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Theme.barMinimumText
            Accessible.role: Accessible.TitleBar
            Accessible.name: text
        }

        Label {
            objectName: "txtVisitationInfo"
            Layout.fillWidth: true
            text: bar.view.txtVisitationInfo
            visible: text.length > 0
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text
            font.pixelSize: Theme.barText
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Theme.barMinimumText
            Accessible.name: text
        }

        // Keeps the buttons at the end while both labels are empty.
        Item {
            Layout.fillWidth: true
            visible: bar.view.title.length === 0 && bar.view.txtVisitationInfo.length === 0
        }

        ToolButton {
            objectName: "cameraButton"
            visible: bar.view.cameraButtonVisible
            Layout.preferredWidth: Theme.touchTarget
            Layout.preferredHeight: Theme.touchTarget
            icon.source: Theme.picture(bar.view.switchCameraIcon)
            icon.width: Theme.buttonIcon
            icon.height: Theme.buttonIcon
            icon.color: Theme.text
            display: AbstractButton.IconOnly
            text: qsTr("Switch camera")
            Accessible.name: text
            Accessible.description: qsTr("Shortcut: C")
            ToolTip.visible: hovered
            ToolTip.text: text + " (C)"
            onClicked: bar.view.cameraButtonClicked()
        }

        RoundButton {
            id: leave
            objectName: "leaveButton"
            Layout.preferredWidth: Theme.touchTarget
            Layout.preferredHeight: Theme.touchTarget
            topInset: 0
            bottomInset: 0
            leftInset: 0
            rightInset: 0
            padding: (Theme.touchTarget - Theme.buttonIcon) / 2
            icon.source: Theme.picture(bar.view.leaveVisitIcon)
            icon.width: Theme.buttonIcon
            icon.height: Theme.buttonIcon
            icon.color: Theme.text
            display: AbstractButton.IconOnly
            text: qsTr("Leave visit")
            // A red disc over the whole touch target, red also while a popup
            // disables the screen (the popup's backdrop dims it), with a ring
            // in the accent colour under keyboard focus.
            background: Rectangle {
                implicitWidth: Theme.touchTarget
                implicitHeight: Theme.touchTarget
                radius: width / 2
                color: leave.down ? Theme.leavePressed : Theme.leave
                border.width: leave.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
            Accessible.name: text
            Accessible.description: qsTr("Shortcut: Ctrl+Q")
            ToolTip.visible: hovered
            ToolTip.text: text + " (Ctrl+Q)"
            onClicked: bar.view.leaveButtonClicked()
        }
    }
}
