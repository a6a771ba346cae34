// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kivora::test {

// Every warning Qt and the QML engine print while the log is installed
// (one at a time), so a test can require a scene to load cleanly. Messages
// of the categories in `ignoredCategories` are left out.
class WarningLog {
public:
    WarningLog();
    ~WarningLog();
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    QStringList messages() const;
    void clear();

    static inline const QStringList ignoredCategories = {
        // The X server's missing extras (no window manager, no XInput), which
        // say nothing about the scene.
        QStringLiteral("qt.qpa.xcb"),
        QStringLiteral("qt.qpa.gl"),
    };
};

// A QML scene in a real window: loads a component, shows it at a given size,
// waits until it has been drawn and grabs the picture. The scene's root is a
// Window (used as it is) or an Item (put into a window of its own, filling
// it). Objects the scene refers to must outlive the SceneWindow.
class SceneWindow {
public:
    static constexpr int FRAME_TIMEOUT_MS = 30'000;

    explicit SceneWindow(QQmlEngine& engine);
    ~SceneWindow();

    // From QML text (imports included) or a file; false with the QML errors
    // in *error when the component does not load.
    bool loadQml(const QByteArray& qml, const QVariantMap& initialProperties, QString* error);
    bool load(const QUrl& url, const QVariantMap& initialProperties, QString* error);

    // Resizes the window to `size` in logical pixels, shows it, and waits
    // until it is exposed and a frame has been drawn.
    bool show(QSize size);
    // Resizes a shown window and waits for a frame at the new size.
    bool resize(QSize size);
    // Waits until `ready` holds (running the event loop, animations included),
    // then draws a frame of what the scene now holds and reads it back.
    // A null image when `ready` does not hold within FRAME_TIMEOUT_MS.
    QImage grab(const std::function<bool()>& ready = {});
    // Saves a grabbed picture under the build tree's rendered/ folder for
    // people to look at; returns the path.
    static QString save(const QImage& image, const QString& name);

    QQuickWindow* window() const { return _window; }
    QObject* root() const { return _root.get(); }
    // The scene's object with this objectName, or null.
    QObject* find(const QString& objectName) const;
    // The item's rectangle in window coordinates (logical pixels).
    static QRectF windowRect(const QQuickItem* item);

private:
    bool create(QQmlComponent& component, const QVariantMap& initialProperties, QString* error);
    bool waitForFrame();

    QQmlEngine& _engine;
    std::unique_ptr<QObject> _root;
    std::unique_ptr<QQuickWindow> _ownWindow; // when the root is an Item
    QPointer<QQuickWindow> _window;
    int _frames = 0;
};

} // namespace kivora::test
