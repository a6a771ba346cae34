// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import QtQuick.Controls.Material
import Kivora.Screen

// One bulletin ("videoBulletin" style): white text on a rounded, translucent
// black card, 10 px above and below the text, fading in when shown and out
// when hidden. Announced to screen readers as an alert.
Rectangle {
    id: card
    objectName: source.styleName

    required property Bulletin source
    // False until the card is on screen, so that a bulletin shown at once
    // still fades in (a Behavior does not animate while its item is made).
    property bool made: false

    implicitHeight: label.implicitHeight
    radius: Theme.bulletinRadius
    color: Theme.bulletin
    opacity: made && source.shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.fadeDuration
            easing.type: Easing.InOutQuad
        }
    }
    Component.onCompleted: Qt.callLater(() => card.made = true)

    Label {
        id: label
        width: parent.width
        text: card.source.text
        color: Theme.text
        font.pixelSize: Theme.bodyText
        wrapMode: Text.WordWrap
        topPadding: Theme.bulletinPadding
        bottomPadding: Theme.bulletinPadding
        leftPadding: Theme.margin
        rightPadding: Theme.margin
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: source.text
    Accessible.ignored: !source.shown
}
