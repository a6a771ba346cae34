// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// The client's window as a person sees it: the application object on
// simulated time with fake platform facilities (tests/views/AppFixture.h),
// its screen QML loaded in a real window on a private X display, and what
// the tests need to steer the visit and to measure the pictures.

#include "support/ImageProbe.h"
#include "support/SceneWindow.h"
#include "support/WaitFor.h"

#include "views/AppFixture.h"

#include "platform/media/SyntheticCamera.h"
#include "platform/media/VideoItem.h"
#include "platform/runtime/QtRuntime.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace kivora::test {

class ScreenFixture : public ::testing::Test {
public:
    static constexpr QSize PHONE{405, 720};
    static constexpr QSize NARROW{320, 568};
    static constexpr QSize WIDE{1280, 720};
    static constexpr QSize LANDSCAPE{568, 320};

    ScreenFixture();
    ~ScreenFixture() override;

    // Makes the application and opens its window at size; false when the QML
    // does not load (the errors are reported as a failure).
    bool open(const ShellFixture::Options& options, QSize size = PHONE);
    bool open(QSize size = PHONE) { return open(ShellFixture::Options{}, size); }
    // Initialise with the launch URI, application complete: the screen becomes
    // active and the first settings request goes out behind the busy popup.
    void launch();
    // launch(), then the first result with this visit.
    void launchVisit(const VisitSpec& visit);
    // The other party's picture in the video area, fitted as the media
    // component fits it (whole pixels, centred, its aspect kept).
    void showOtherParty(int width = 640, int height = 480);
    // The self view from the media: corner code and relative height, with the
    // visitor's own synthetic camera.
    void showSelfView(qint32 position, double relativeHeight = 0.25);

    // Waits for ready (animations and posted updates included), grabs the
    // window and saves the picture as <test name>[-suffix].png under the
    // build tree's rendered/ folder.
    QImage shot(const std::function<bool()>& ready = {}, const QString& suffix = {});

    QQuickItem* item(const QString& objectName) const;
    QRect rectOf(const QString& objectName) const;
    QQuickItem* dialogCard() const;
    // The popup of this objectName is fully open (its opening transition over),
    // or fully closed.
    bool popupOpened(const QString& objectName) const;
    bool popupClosed(const QString& objectName) const;
    // All bulletin cards, in the group's order (top to bottom once laid out).
    QList<QQuickItem*> bulletinCards() const;
    // Every card shown is fully faded in.
    bool bulletinsSettled() const;

    views::VideoVisitView& view() const { return *shell->app->view(); }
    components::DialogBox& dialog() const { return *shell->app->dialogBox(); }
    QSize windowSize() const { return scene->window()->size(); }
    // The action bar's height in the picture.
    int barHeight() const { return rectOf(QStringLiteral("actionBar")).height(); }

    // Moves simulated time on: the visit clock, bulletin and blink timers.
    void advance(qint64 ms) { shell->rt.advance(ms); }

    // A key typed into the active window, through the window system's path
    // (so shortcuts see it).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A left click at a point of the window, as the window system delivers it.
    void click(QPointF at);

    // The picture's checks shared by the states.
    void expectBlackAt(const QImage& image, QRect area, const char* what) const;
    void expectLeaveButtonDrawn(const QImage& image) const;
    // The camera button's place in the action bar: present (icon drawn and the
    // item laid out) or absent (hidden, taking no space).
    void expectCameraButton(const QImage& image, bool present) const;
    void expectDialogDrawn(const QImage& image, const QString& title, const QString& text) const;
    // The button's label reads `label` in its text and in its pixels (mixed
    // case, not upper-cased).
    void expectLabelReads(const QImage& image, QQuickItem* button, const QString& label) const;

    WarningLog warnings; // first made, last gone: it sees everything
    runtime::SystemClock wallClock;
    std::unique_ptr<ShellFixture> shell;
    std::unique_ptr<media::SyntheticCamera> otherPartyCamera;
    std::unique_ptr<media::SyntheticCamera> ownCamera;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<SceneWindow> scene;
    media::VideoItem* otherPartyVideo = nullptr; // a child of the video area
};

} // namespace kivora::test
