#include "videovisit/qualityicon/QualityIcon.h"

#include "platform/runtime/Runtime.h"

namespace kivora::videovisit {

QualityIcon::QualityIcon(runtime::Runtime& runtime, int densityClass, QObject* parent)
    : QObject(parent), _blinkTimer(runtime.createTimer(BLINK_INTERVAL, BLINK_TICKS)),
      _picture(pictureFor(densityClass))
{
    connect(_blinkTimer.get(), &runtime::Timer::tick, this, &QualityIcon::toggleVisibility);
}

QualityIcon::~QualityIcon() = default;

QString QualityIcon::pictureFor(int densityClass)
{
    if (densityClass <= 160)
        return QStringLiteral("warning_64");
    if (densityClass <= 240)
        return QStringLiteral("warning_96");
    return QStringLiteral("warning_128");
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

void QualityIcon::toggleVisibility() { setShown(!_shown); }

void QualityIcon::setShown(bool shown)
{
    if (_shown == shown)
        return;
    _shown = shown;
    Q_EMIT shownChanged();
}

} // namespace kivora::videovisit
