// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

// The warning sign over the video. blink() shows it and toggles it every
// BLINK_INTERVAL ms for BLINK_TICKS ticks, so it flashes five times and ends
// hidden; reset() stops the blinking and hides it. Hidden, it keeps its place
// in the layout. `picture` names the picture for the screen's density.
class QualityIcon : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The visit screen owns its quality icon")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString picture READ picture CONSTANT)
public:
    static constexpr int BLINK_INTERVAL = 500;
    static constexpr int BLINK_TICKS = 9;

    // densityClass: the screen's density class (160, 240, 320, ...).
    QualityIcon(runtime::Runtime& runtime, int densityClass, QObject* parent = nullptr);
    ~QualityIcon() override;

    void blink();
    void reset();

    bool shown() const { return _shown; }
    // "warning_64", "warning_96" or "warning_128".
    QString picture() const { return _picture; }
    bool blinking() const;

    // The picture of a density class: 64 px up to 160, 96 up to 240, 128 above.
    static QString pictureFor(int densityClass);

Q_SIGNALS:
    void shownChanged();

private:
    void setShown(bool shown);
    void toggleVisibility();

    std::unique_ptr<runtime::Timer> _blinkTimer;
    QString _picture;
    bool _shown = false;
};

} // namespace kivora::videovisit
