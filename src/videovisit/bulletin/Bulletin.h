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

// A short text notice in the bulletin stack: hidden when made, faded in when
// shown, faded out when hidden, and taken out of its stack 1000 ms after it
// was hidden (its group may take it out sooner). The screen draws `text` and
// animates the fades on `shown`.
class Bulletin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Bulletins are made by their group")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString styleName READ styleName CONSTANT)
public:
    static inline const QString STYLE_NAME = QStringLiteral("videoBulletin");
    static constexpr int REMOVAL_DELAY = 1000;

    ~Bulletin() override;

    const QString& text() const { return _text; }
    bool shown() const { return _shown; }
    // Whether a frame of the screen has held this bulletin.
    bool drawn() const { return _drawn; }
    void markDrawn() { _drawn = true; }
    QString styleName() const { return STYLE_NAME; }

    // Fades out if shown; in every case asks to be taken out of its stack
    // REMOVAL_DELAY ms later.
    void hide();

Q_SIGNALS:
    void textChanged();
    void shownChanged();
    // hide() started the removal delay (once, however often hidden).
    void removalStarted(kivora::videovisit::Bulletin* bulletin);
    // The removal delay after hide() has passed.
    void removalDue(kivora::videovisit::Bulletin* bulletin);

protected:
    Bulletin(runtime::Runtime& runtime, QObject* parent);

    void setText(const QString& text);
    // Fades in if hidden.
    void showIfHidden();
    runtime::Runtime& runtimeContext() { return _runtime; }

private:
    runtime::Runtime& _runtime;
    QString _text;
    bool _shown = false;
    bool _drawn = false;
    std::unique_ptr<runtime::Timer> _removalTimer;
};

// A bulletin that stays until hidden.
class StaticBulletin final : public Bulletin {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Bulletins are made by their group")
public:
    StaticBulletin(runtime::Runtime& runtime, QObject* parent = nullptr);

    void show(const QString& text);
};

// A bulletin that hides itself after a number of seconds; 0 or fewer: never.
class TimedBulletin final : public Bulletin {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Bulletins are made by their group")
public:
    TimedBulletin(runtime::Runtime& runtime, QObject* parent = nullptr);
    ~TimedBulletin() override;

    void show(const QString& text, qint32 seconds);

private:
    std::unique_ptr<runtime::Timer> _lifeTimer;
};

} // namespace kivora::videovisit
