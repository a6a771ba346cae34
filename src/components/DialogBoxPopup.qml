// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import QtQuick.Layouts
import Kivora.Screen

// The one modal message popup, drawing the application's DialogBox: a card
// 75 % of the window's width and at most 400 px, centred, over a dimmed and
// disabled screen. Only its buttons close it: Enter presses the confirm
// button and Escape the cancel button where there is one.
Popup {
    id: popup
    objectName: "dialogBox"

    required property DialogBox dialogBox

    parent: T.Overlay.overlay
    width: Math.min(parent.width * Theme.dialogWidthShare, Theme.dialogMaximumWidth)
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }
    visible: dialogBox.open
    padding: Theme.dialogPadding
    // Material draws the card (with its shadow) in this colour.
    Material.background: Theme.card
    bottomPadding: Theme.spacing

    contentItem: ColumnLayout {
        spacing: Theme.margin
        Accessible.role: Accessible.AlertMessage
        Accessible.name: popup.dialogBox.title
        Accessible.description: popup.dialogBox.content

        Label {
            objectName: "title"
            Layout.fillWidth: true
            text: popup.dialogBox.title
            wrapMode: Text.WordWrap
            color: Theme.text
            font.pixelSize: Theme.titleText
            font.weight: Font.Medium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Label {
            objectName: "content"
            Layout.fillWidth: true
            text: popup.dialogBox.content
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
            font.pixelSize: Theme.bodyText
            lineHeight: 1.15
            Accessible.name: text
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing

            Button {
                objectName: "cancel"
                visible: popup.dialogBox.cancelVisible
                flat: true
                text: popup.dialogBox.cancelLabel
                // The labels read as given, not upper-cased.
                font.capitalization: Font.MixedCase
                font.pixelSize: Theme.bodyText
                Layout.minimumHeight: Theme.touchTarget
                Accessible.name: text
                Accessible.description: qsTr("Shortcut: Escape")
                onClicked: popup.dialogBox.cancelHandler()
            }

            Button {
                objectName: "confirm"
                flat: true
                highlighted: true
                focus: true
                text: popup.dialogBox.confirmLabel
                font.capitalization: Font.MixedCase
                font.pixelSize: Theme.bodyText
                font.weight: Font.Medium
                Layout.minimumHeight: Theme.touchTarget
                Accessible.name: text
                Accessible.description: qsTr("Shortcut: Enter")
                onClicked: popup.dialogBox.confirmHandler()
            }
        }

        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: popup.visible
            onActivated: popup.dialogBox.confirmHandler()
        }
        Shortcut {
            sequence: "Escape"
            enabled: popup.visible && popup.dialogBox.cancelVisible
            onActivated: popup.dialogBox.cancelHandler()
        }
    }
}
