// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/bulletin/Bulletin.h"

#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <limits>

namespace kivora::videovisit {

// Takes a bulletin from shown to hidden to removable. A subclass's show() sets the text and raises
// the shown flag; hide() lowers it and starts the removal timer, whose tick emits removalDue. The
// bulletin never deletes itself: that is left to whoever listens to removalStarted and removalDue.
Bulletin::Bulletin(runtime::Runtime& runtime, QObject* parent) : QObject(parent), _runtime(runtime) {}

Bulletin::~Bulletin() = default;

void Bulletin::setText(const QString& text)
{
    if (_text == text)
        return;
    _text = text;
    Q_EMIT textChanged();
}

void Bulletin::showIfHidden()
{
    if (_shown)
        return;
    _shown = true;
    Q_EMIT shownChanged();
}

void Bulletin::hide()
{
    if (_shown) {
        _shown = false;
        Q_EMIT shownChanged();
    }
    // Made and connected on the first hide() only, so one tick gives one removalDue.
    if (!_removalTimer) {
        _removalTimer = _runtime.createTimer(REMOVAL_DELAY, 1);
        connect(_removalTimer.get(), &runtime::Timer::tick, this, [this] { Q_EMIT removalDue(this); });
    }
    // A second hide() while the delay runs keeps the first deadline.
    if (_removalTimer->running())
        return;
    _removalTimer->start();
    // A listener may drop the bulletin during this emission, so nothing here touches it
    // afterwards.
    Q_EMIT removalStarted(this);
}

StaticBulletin::StaticBulletin(runtime::Runtime& runtime, QObject* parent) : Bulletin(runtime, parent) {}

void StaticBulletin::show(const QString& text)
{
    setText(text);
    showIfHidden();
}

TimedBulletin::TimedBulletin(runtime::Runtime& runtime, QObject* parent) : Bulletin(runtime, parent) {}

TimedBulletin::~TimedBulletin() = default;

void TimedBulletin::show(const QString& text, qint32 seconds)
{
    setText(text);
    if (seconds > 0) {
        // Multiplied in 64 bits: 3,000,000 seconds make 3,000,000,000 ms, which is held at
        // 2,147,483,647.
        const qint64 ms = std::min<qint64>(qint64(seconds) * 1000, std::numeric_limits<int>::max());
        _lifeTimer = runtimeContext().createTimer(int(ms), 1);
        connect(_lifeTimer.get(), &runtime::Timer::tick, this, [this] {
            // A bulletin hidden earlier by other means must not start a second removal delay.
            if (shown())
                hide();
        });
        _lifeTimer->start();
    }
    showIfHidden();
}

} // namespace kivora::videovisit
