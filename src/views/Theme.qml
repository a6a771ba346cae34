// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

pragma Singleton
import QtQuick

// The screen's look in one place. Sizes are in dp: logical pixels, which the
// platform scales to the screen's density; text sizes in sp are dp at the
// user's text scale.
QtObject {
    // Colours: black behind the video, near-black surfaces, white text, one
    // accent for focus and the primary button, red only for leaving.
    readonly property color background: "#000000"
    readonly property color surface: "#1c1c1e"
    readonly property color card: "#2c2c2e"
    readonly property color text: "#ffffff"
    readonly property color secondaryText: "#c7c7cc"
    readonly property color accent: "#64b5f6"
    readonly property color leave: "#d32f2f"
    readonly property color leavePressed: "#b71c1c"
    readonly property color bulletin: Qt.rgba(0, 0, 0, 0.7)
    // Over the screen beneath a popup.
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.6)
    readonly property color countdownBackdrop: Qt.rgba(0, 0, 0, 0.5)
    readonly property color selfViewBorder: "#e0e0e0"
    readonly property color selfViewShadow: Qt.rgba(0, 0, 0, 0.5)

    // Sizes.
    readonly property int actionBarHeight: 56
    readonly property int touchTarget: 48
    readonly property int buttonIcon: 32
    readonly property int warningIcon: 64
    // Kept free beside the bulletins and the countdown for the quality icon.
    readonly property int qualityIconColumn: warningIcon + spacing
    readonly property int margin: 12
    readonly property int spacing: 8
    readonly property int bulletinRadius: 8
    // Above and below a bulletin's text.
    readonly property int bulletinPadding: 10
    readonly property int dialogPadding: 24
    readonly property int dialogMaximumWidth: 400
    readonly property real dialogWidthShare: 0.75

    // Text sizes.
    readonly property int titleText: 20
    readonly property int barText: 18
    readonly property int barMinimumText: 14
    readonly property int bodyText: 16
    readonly property int countdownText: 28

    readonly property int fadeDuration: 250

    // The compiled-in picture of a name such as "leaveVisit_48".
    function picture(name) {
        return "qrc:/kivora/images/" + name + ".png"
    }
}
