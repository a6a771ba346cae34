// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/WaitFor.h"

#include "platform/media/SyntheticCamera.h"
#include "platform/media/VideoItem.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::media;
using kivora::test::waitFor;

namespace {

// A source of pictures for the item: a played stream fed by hand.
class HandFedStream final : public MediaSource {};

// A 2x2 frame: black, white / white, black.
VideoFrame checker()
{
    // The luma plane has four samples and each chroma plane one, shared by all four pixels. Luma
    // 16 and 235 are black and white in video range, and chroma 128 is neutral, so the picture is
    // pure gray. The single copy relies on the luma rows lying next to each other without padding.
    VideoFrame f(2, 2);
    const std::uint8_t y[4] = {16, 235, 235, 16};
    std::copy(y, y + 4, f.plane(0));
    f.plane(1)[0] = 128;
    f.plane(2)[0] = 128;
    return f;
}

int gray(QRgb p) { return qGray(p); }

// The window is declared before the item because the item's initializer asks it for its content
// item, which becomes the parent.
struct Rendered : ::testing::Test {
    QQuickWindow window;
    VideoItem* item = new VideoItem(window.contentItem());
    void SetUp() override
    {
        window.resize(200, 200);
        item->setSize(QSizeF(200, 200));
        window.show();
    }
    QImage grab()
    {
        // Delivers queued events first, so that changes and frames waiting for the main thread are
        // in the picture grabbed.
        QCoreApplication::processEvents();
        return window.grabWindow();
    }
};

} // namespace

TEST_F(Rendered, ShowsAStreamsPicturesStretchedAndReportsTheirSize)
{
    runtime::SimulatedRuntime rt;
    HandFedStream source;
    PlayPipeline stream(rt, source, nullptr);
    item->showStream(&stream);
    int sizeSignals = 0;
    // Connected before the first picture, so the count covers the change from no size to 2x2 and
    // later the one back.
    QObject::connect(item, &VideoItem::videoSizeChanged, [&] { ++sizeSignals; });
    EXPECT_EQ(item->videoWidth(), 0);

    // Pictures reach the item the way decoded ones do.
    Q_EMIT stream.frameReady(checker());
    EXPECT_EQ(item->videoWidth(), 2);
    EXPECT_EQ(item->videoHeight(), 2);
    EXPECT_EQ(sizeSignals, 1);

    // Each cell covers 100x100 pixels, so (99, 99) is the last pixel of the black top left cell,
    // right at the point where all four meet. Unsmoothed it stays black; smoothed it mixes two
    // black and two white cells in nearly equal parts, which gives a middle gray.
    item->setSmooth(false);
    const QImage sharp = grab();
    ASSERT_EQ(sharp.size(), QSize(200, 200));
    EXPECT_LT(gray(sharp.pixel(50, 50)), 40) << "top left is black";
    EXPECT_GT(gray(sharp.pixel(150, 50)), 215) << "top right is white";
    EXPECT_LT(gray(sharp.pixel(99, 99)), 40) << "no blending next to the middle without smoothing";

    item->setSmooth(true);
    const QImage smooth = grab();
    EXPECT_GT(gray(smooth.pixel(99, 99)), 60) << "smoothing blends the cells";
    EXPECT_LT(gray(smooth.pixel(99, 99)), 200);

    item->clear();
    EXPECT_EQ(item->videoWidth(), 0);
    EXPECT_EQ(sizeSignals, 2);
    const QImage cleared = grab();
    // These two points were black and white before, so equal colours mean the checker is gone,
    // whatever the background is.
    EXPECT_EQ(cleared.pixel(50, 50), cleared.pixel(150, 50)) << "no picture after clearing";
}

TEST_F(Rendered, ShowsACamera)
{
    runtime::SystemClock clock;
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, clock);
    ASSERT_TRUE(camera.setMode(160, 120, 30));
    item->showCamera(&camera);
    // Waiting runs the event loop, which the item needs to present frames on the main thread.
    ASSERT_TRUE(waitFor([&] { return item->framesPresented() >= 3; }));
    EXPECT_EQ(item->videoWidth(), 160);
    EXPECT_EQ(item->videoHeight(), 120);
    const QImage shot = grab();
    // The stamp stripe across the top is pure black and white blocks.
    const int g = gray(shot.pixel(2, 2));
    EXPECT_TRUE(g < 40 || g > 215) << g;
    item->clear();
    // Read after the detach, so a frame still queued at that moment would raise the count when the
    // events are processed.
    const quint64 presented = item->framesPresented();
    QCoreApplication::processEvents();
    EXPECT_EQ(item->framesPresented(), presented) << "detached from the camera";
}

TEST_F(Rendered, AWakeUpPostedBeforeADetachFindsNothingToShow)
{
    runtime::SystemClock clock;
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, clock);
    ASSERT_TRUE(camera.setMode(160, 120, 30));
    item->showCamera(&camera);
    // One presented frame proves the item is attached before the main thread stops handling
    // events.
    ASSERT_TRUE(waitFor([&] { return item->framesPresented() >= 1; }));
    // Frames arrive while the main thread is busy, so a wake-up waits in the
    // event queue when the item lets the camera go.
    const quint64 delivered = camera.framesDelivered();
    QDeadlineTimer deadline(30000);
    // The camera's count rises without this thread's event loop, so frames pile up unpresented.
    // The deadline keeps a stuck camera from hanging the test, and the check after the loop tells
    // the two ways out apart.
    while (camera.framesDelivered() <= delivered && !deadline.hasExpired())
        QThread::yieldCurrentThread(); // no events are processed meanwhile
    ASSERT_GT(camera.framesDelivered(), delivered) << "a frame came while the main thread was busy";
    const quint64 presented = item->framesPresented();
    item->clear();
    // Here the waiting wake-up finally runs, after the detach: it must neither present the old
    // frame nor bring its size back.
    QCoreApplication::processEvents();
    EXPECT_EQ(item->framesPresented(), presented);
    EXPECT_EQ(item->videoWidth(), 0);
}
