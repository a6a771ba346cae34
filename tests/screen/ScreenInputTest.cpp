// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The visit screen's controls: clicks and keyboard shortcuts reach the
// screen's state, every control has an accessible name, and the self view
// sits exactly where its corner puts it with the action bar drawn above it.

#include "ScreenFixture.h"

#include <QAccessible>

using namespace kivora;
using namespace kivora::test;

namespace {

using Controls = ScreenFixture;

// Tests the visit screen through the ways a person reaches it: keys, clicks, accessible names, and
// the pixels of the window. Each test opens the window, launches a visit, acts, and then compares
// the fakes' counters, the QML items' properties or a grabbed picture with what should follow. The
// accessibility helpers ask Qt for an item's interface and return an empty name or no role when
// there is none, so a missing control fails a comparison instead of crashing. Tests that go
// through several set-ups drop scene and engine before they open again, and the self view's
// corners run as one parameterised test.
QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QQuickItem* item)
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->role() : QAccessible::NoRole;
}

// Where the self view of a 640 x 480 camera at a quarter of the height goes.
QRect expectedSelfView(qint32 position, QSize display)
{
    // Both sizes are cut to whole pixels, the width from the already cut height. A 320 x 568
    // window gives h = 142 and w = 189 (from 189.3).
    const int h = int(display.height() * 0.25);
    const int w = int(double(h) / 480 * 640);
    // Position 1 is bottom right, 2 bottom left, 3 top right, and other values fall to the top
    // left. In 405 x 720 the view is 240 x 180, so position 1 puts it at x = 165 and y = 720 - 180
    // - 45 = 495. Position 0 hides the view, so no rectangle from here applies to it.
    const bool right = position == 1 || position == 3;
    const bool bottom = position == 1 || position == 2;
    return QRect(right ? display.width() - w : 0, bottom ? display.height() - h - 45 : 0, w, h);
}

} // namespace

TEST_F(Controls, TheLeaveButtonAndCtrlQLeaveTheClient)
{
    ASSERT_TRUE(open(PHONE));
    launchVisit({.startOffset = -60, .checkedIn = true});
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell->ended, 1);
    click(rectOf(QStringLiteral("leaveButton")).center());
    // ended is a running count: 1 after the shortcut and 2 after the click show that each way
    // leaves exactly once.
    EXPECT_EQ(shell->ended, 2);
}

TEST_F(Controls, TheCameraButtonAndCSwitchCamerasOnlyWhenThereAreTwo)
{
    for (const QString& devices : {ShellFixture::ONE_CAMERA, ShellFixture::TWO_CAMERAS}) {
        SCOPED_TRACE(devices.toStdString());
        // Does nothing in the first round. In the second, the old QML has to go before open()
        // replaces the application it was loaded with.
        scene.reset();
        engine.reset();
        ASSERT_TRUE(open({.devices = devices}, PHONE));
        launchVisit({.startOffset = -60, .checkedIn = true});
        const bool two = devices == ShellFixture::TWO_CAMERAS;
        // The suffix keeps the second round's picture from taking the first one's name.
        const QImage image = shot({}, two ? QStringLiteral("two-cameras") : QStringLiteral("one-camera"));
        expectCameraButton(image, two);

        press(Qt::Key_C);
        // The media fake is new in each round, so the count starts from zero: the key makes it 1
        // and the click below 2. With one camera the key must not reach the media at all.
        EXPECT_EQ(shell->media->calls.count(QStringLiteral("nextCamera")), two ? 1 : 0);
        if (two) {
            click(rectOf(QStringLiteral("cameraButton")).center());
            EXPECT_EQ(shell->media->calls.count(QStringLiteral("nextCamera")), 2);
            EXPECT_EQ(view().bulletinGroup()->bulletins().last()->text(), QStringLiteral("Camera changed."));
        }
    }
}

TEST_F(Controls, EveryControlHasAnAccessibleNameAndNoticesAreAlerts)
{
    ASSERT_TRUE(open({.devices = ShellFixture::TWO_CAMERAS}, PHONE));
    // A visitor who is not checked in gets one bulletin, and the card checks at the end count on
    // exactly that one.
    launchVisit({.checkedIn = false});
    dialog().displayDialog(&view(), QStringLiteral("Text"), QStringLiteral("Title"), {}, {});
    // Looking at names while things still fade could find cards that are not made yet, so both the
    // popup and the bulletins must have come to rest.
    ASSERT_TRUE(waitFor([&] { return popupOpened(QStringLiteral("dialogBox")) && bulletinsSettled(); }));

    const std::pair<const char*, const char*> names[] = {
        {"leaveButton", "Leave visit"},
        {"cameraButton", "Switch camera"},
        {"confirm", "Okay"},
        {"cancel", "Cancel"},
    };
    for (const auto& [objectName, name] : names) {
        QQuickItem* control = item(QLatin1String(objectName));
        ASSERT_NE(control, nullptr) << objectName;
        EXPECT_EQ(accessibleName(control), QLatin1String(name)) << objectName;
        EXPECT_EQ(accessibleRole(control), QAccessible::Button) << objectName;
    }
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(accessibleRole(cards[0]), QAccessible::AlertMessage);
    EXPECT_EQ(accessibleName(cards[0]), view().bulletinGroup()->bulletins().first()->text());
    // Two steps up from the button, which ties the test to the nesting in the QML: another item
    // wrapped around the buttons would make this pick the wrong one.
    QQuickItem* popupContent = item(QStringLiteral("confirm"))->parentItem()->parentItem();
    EXPECT_EQ(accessibleRole(popupContent), QAccessible::AlertMessage);
    EXPECT_EQ(accessibleName(popupContent), QStringLiteral("Title"));
}

TEST_F(Controls, IconsComeAtTheScreensDensityFromTheCompiledInPictures)
{
    // The pictures made at build time: each at its size, and drawn.
    for (const QString& name : {QStringLiteral("leaveVisit"), QStringLiteral("switchCamera")}) {
        for (int size : {32, 48, 64}) {
            const QImage picture(QStringLiteral(":/kivora/images/%1_%2.png").arg(name).arg(size));
            // A picture missing from the resources loads as a null image of size 0 x 0 and fails
            // here.
            EXPECT_EQ(picture.size(), QSize(size, size)) << name.toStdString() << size;
            // Guards against an empty picture of the right size: at 32 x 32, at least 103 of the
            // 1024 pixels must be more than half opaque.
            EXPECT_GT(shareOfPixels(picture, picture.rect(), [](QRgb p) { return qAlpha(p) > 128; }), 0.1);
        }
    }
    for (int size : {64, 96, 128}) {
        const QImage picture(QStringLiteral(":/kivora/images/warning_%1.png").arg(size));
        EXPECT_EQ(picture.size(), QSize(size, size)) << size;
        EXPECT_GT(shareOfPixels(picture, picture.rect(), amber()), 0.3) << size;
    }

    // The screen shows the one for its density, at the same size in dp.
    const struct {
        int density;
        int button;
        int warning;
    } cases[] = {{160, 32, 64}, {240, 48, 96}, {320, 64, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.density);
        scene.reset();
        engine.reset();
        ASSERT_TRUE(open({.devices = ShellFixture::TWO_CAMERAS, .applicationDpi = c.density}, PHONE));
        launchVisit({.startOffset = -60, .checkedIn = true});
        for (const auto& [objectName, picture] :
             {std::pair{"leaveButton", "leaveVisit"}, {"cameraButton", "switchCamera"}}) {
            const QVariant icon = item(QLatin1String(objectName))->property("icon");
            // The icon is a value type without a public C++ class, so its fields are read through
            // its meta-object.
            const QMetaObject* gadget = QMetaType(icon.metaType()).metaObject();
            ASSERT_NE(gadget, nullptr);
            const QUrl source =
                gadget->property(gadget->indexOfProperty("source")).readOnGadget(icon.constData()).toUrl();
            EXPECT_EQ(source,
                      QUrl(QStringLiteral("qrc:/kivora/images/%1_%2.png").arg(QLatin1String(picture)).arg(c.button)));
            // The width stays at 32 for each density; only the picture behind it changes.
            EXPECT_EQ(gadget->property(gadget->indexOfProperty("width")).readOnGadget(icon.constData()).toInt(), 32);
        }
        QQuickItem* warning = item(QStringLiteral("qualityIcon"));
        EXPECT_EQ(warning->property("source").toUrl(),
                  QUrl(QStringLiteral("qrc:/kivora/images/warning_%1.png").arg(c.warning)));
        // Status 1 is Image.Ready. The source size checked next is known only once the picture has
        // loaded.
        ASSERT_TRUE(waitFor([&] { return warning->property("status").toInt() == 1; })) << "the picture loads";
        EXPECT_EQ(warning->property("sourceSize").toSize(), QSize(c.warning, c.warning));
        EXPECT_EQ(warning->height(), 64) << "64 dp whatever the picture";
    }
}

namespace {

struct Corner {
    qint32 position;
    QSize window;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Corner's namespace;
// otherwise failures would print the parameter as raw bytes.
void PrintTo(const Corner& c, std::ostream* out)
{
    *out << "position " << c.position << " in " << c.window.width() << "x" << c.window.height();
}

// ScreenFixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SelfView : public ScreenFixture, public ::testing::WithParamInterface<Corner> {};

} // namespace

TEST_P(SelfView, SitsWhereItsCornerPutsItWithTheBarDrawnAboveIt)
{
    const Corner c = GetParam();
    ASSERT_TRUE(open(c.window));
    launchVisit({.startOffset = -60, .checkedIn = true});
    // The other party's picture goes up first, so that the self view is measured over video and
    // not over an empty area.
    showOtherParty();
    showSelfView(c.position);
    media::VideoItem* display = view().pipDisplay()->videoDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(waitFor([&] { return display->framesPresented() > 0; }));
    const QImage image = shot([&] { return bulletinsSettled(); });

    const QRect expected = expectedSelfView(c.position, c.window);
    const videovisit::PIPComponent& pip = *view().pipDisplay();
    // The same rectangle is checked at three levels: the component's numbers, the QML item that
    // follows them, and the video item inside it.
    EXPECT_EQ(QRect(pip.x(), pip.y(), pip.width(), pip.height()), expected);
    EXPECT_EQ(rectOf(QStringLiteral("pipDisplay")), expected);
    EXPECT_EQ(SceneWindow::windowRect(display).toAlignedRect(), expected) << "the display has the view's size";

    // Its light border runs along each edge that the bar does not cover, and
    // the pixel just outside is not border.
    const PixelTest border = near(QColor(0xe0, 0xe0, 0xe0), 12);
    const int bar = barHeight();
    // Below the bar and the few pixels of its shadow.
    const int top = std::max(expected.top(), bar + 6);
    const QRect left(expected.left(), top, 1, expected.bottom() - top + 1);
    const QRect right(expected.right(), top, 1, expected.bottom() - top + 1);
    const QRect bottomEdge(expected.left(), expected.bottom(), expected.width(), 1);
    for (const QRect& edge : {left, right, bottomEdge})
        EXPECT_GT(shareOfPixels(image, edge, border), 0.97) << "edge at " << edge.x() << "," << edge.y();
    // A view at the left edge of the window has no column outside it to look at.
    if (expected.left() > 0) {
        EXPECT_LT(shareOfPixels(image, left.translated(-1, 0), border), 0.1);
    }
    // This row is inside the window for all four corners: a view at the bottom keeps 45 pixels
    // below it, and one at the top ends far above the lower edge.
    EXPECT_LT(shareOfPixels(image, bottomEdge.translated(0, 1), border), 0.1);
    // Inside, the camera's picture.
    EXPECT_LT(
        shareOfPixels(image, expected.adjusted(4, std::max(4, bar - expected.top() + 4), -4, -4), near(Qt::black, 8)),
        0.2);
    if (expected.top() < bar) {
        // The flat bar casts no shadow: the border is as light right below it.
        for (const QRect& edge : {left, right})
            EXPECT_GT(shareOfPixels(image, QRect(edge.x(), bar, 1, top - bar), border), 0.97)
                << "edge at " << edge.x() << " under the bar";
        // The bar is drawn over the view's top: its colour, not the picture's.
        const QRgb barColour = image.pixel(rectOf(QStringLiteral("actionBar")).center().x(), 2);
        const QRect covered(expected.left() + 4, 2, expected.width() - 8, bar - 8);
        // The share is well below 1 because the bar's own content can lie in this stretch, such as
        // the leave button when the view is at the right.
        EXPECT_GT(shareOfPixels(image, covered.adjusted(0, 0, 0, 0), near(QColor(barColour), 6)), 0.6);
    }
}

// Each corner comes once, and each window size once. The names may hold only letters, digits and
// underscores, hence forms like Position1_405x720, which also end up in the pictures' file names.
INSTANTIATE_TEST_SUITE_P(EachCorner, SelfView,
                         ::testing::Values(Corner{1, ScreenFixture::PHONE}, Corner{2, ScreenFixture::WIDE},
                                           Corner{3, ScreenFixture::NARROW}, Corner{4, ScreenFixture::LANDSCAPE}),
                         [](const ::testing::TestParamInfo<Corner>& corner) {
                             return "Position" + std::to_string(corner.param.position) + "_" +
                                    std::to_string(corner.param.window.width()) + "x" +
                                    std::to_string(corner.param.window.height());
                         });

TEST_F(Controls, TheSelfViewFollowsTheWindowsSizeAndPositionZeroHidesIt)
{
    ASSERT_TRUE(open(PHONE));
    launchVisit({.startOffset = -60, .checkedIn = true});
    showSelfView(1);
    ASSERT_TRUE(waitFor([&] { return view().pipDisplay()->videoDisplay()->framesPresented() > 0; }));
    EXPECT_EQ(rectOf(QStringLiteral("pipDisplay")), expectedSelfView(1, PHONE));

    ASSERT_TRUE(scene->resize(WIDE));
    // Both windows are 720 high, so the view keeps its size and row and moves only from x = 165 to
    // x = 1040. If it did not follow, the wait would run out and the shot would fail.
    const QImage wide = shot([&] { return rectOf(QStringLiteral("pipDisplay")) == expectedSelfView(1, WIDE); });
    EXPECT_EQ(view().pipDisplay()->displayWidth(), WIDE.width());
    EXPECT_LT(shareOfPixels(wide, expectedSelfView(1, WIDE).adjusted(4, 4, -4, -4), near(Qt::black, 8)), 0.2)
        << "the camera is drawn at the new place";

    // The same camera is handed over again, so the view has to vanish because of the position and
    // not for want of a source.
    showSelfView(0);
    const QImage hidden =
        shot([&] { return !item(QStringLiteral("pipDisplay"))->isVisible(); }, QStringLiteral("hidden"));
    EXPECT_EQ(view().pipDisplay()->videoDisplay()->videoWidth(), 0) << "its picture cleared";
    // No other party was shown in this test, so nothing but black may remain where the view was.
    expectBlackAt(hidden, expectedSelfView(1, WIDE), "where the self view was");
}
