// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QString>

namespace kivora::facility {

// A bandwidth test of the link that the other party's video crosses, run
// when its bitrate adapter asks for one: start() runs a test (ignored while
// one runs), which ends in measured (its reading in Kbps of 1024 bits) or in
// failed (no reading).
class LinkTest : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual bool running() const = 0;

Q_SIGNALS:
    void measured(int kbps);
    void failed(const QString& why);
};

} // namespace kivora::facility
