// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/qualityicon/QualityIcon.h"

#include "platform/runtime/AppInfo.h"
#include "platform/runtime/Runtime.h"

namespace kivora::videovisit {

// Flips one shown flag on the ticks of a repeating timer. blink() and reset() both reset the timer
// before they set the flag, so a blink started during another begins a full new run from the lit
// state.
QualityIcon::QualityIcon(runtime::Runtime& runtime, int densityClass, QObject* parent)
    : QObject(parent), _blinkTimer(runtime.createTimer(BLINK_INTERVAL, BLINK_TICKS)), _picture(pictureFor(densityClass))
{
    connect(_blinkTimer.get(), &runtime::Timer::tick, this, &QualityIcon::toggleVisibility);
}

QualityIcon::~QualityIcon() = default;

QString QualityIcon::pictureFor(int densityClass)
{
    return runtime::forDensity(densityClass, QStringLiteral("warning_64"), QStringLiteral("warning_96"),
                               QStringLiteral("warning_128"));
}

bool QualityIcon::blinking() const { return _blinkTimer->running(); }

void QualityIcon::blink()
{
    _blinkTimer->reset();
    setShown(true);
    _blinkTimer->start();
}

void QualityIcon::reset()
{
    _blinkTimer->reset();
    setShown(false);
}

// The odd BLINK_TICKS matters here: lit at 0 ms, dark at 500, lit at 1000, the ninth toggle at
// 4500 ms leaves the sign hidden.
void QualityIcon::toggleVisibility() { setShown(!_shown); }

void QualityIcon::setShown(bool shown)
{
    if (_shown == shown)
        return;
    _shown = shown;
    Q_EMIT shownChanged();
}

} // namespace kivora::videovisit
