// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::runtime {

// Draws the visitor's attention to a popup that waits for them, with its title
// and text, when the client is out of their sight; in sight it does nothing.
class VisitorAttention {
public:
    virtual ~VisitorAttention() = default;

    virtual void requestAttention(const QString& title, const QString& text) = 0;
};

} // namespace kivora::runtime
