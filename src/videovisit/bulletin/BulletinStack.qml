// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

import QtQuick
import Kivora.Screen

// The bulletin stack, drawing the BulletinGroup top to bottom in the order
// its bulletins were added; a fading or faded bulletin keeps its place until
// the group removes it, and the ones below then move up. Before each frame
// the group hears that its bulletins are drawn.
Column {
    id: stack
    objectName: "bulletinGroup"

    required property BulletinGroup group

    spacing: Theme.spacing

    Connections {
        target: stack.Window.window
        function onAfterAnimating() {
            stack.group.bulletinsDrawn()
        }
    }

    Repeater {
        objectName: "bulletinCards"
        model: stack.group

        BulletinCard {
            required property Bulletin bulletin
            width: stack.width
            source: bulletin
        }
    }
}
