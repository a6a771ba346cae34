// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The visit screen in each state of a visit, rendered in a real window and
// checked by what can be measured in the picture.

#include "ScreenFixture.h"

#include "videovisit/events/QualityLevels.h"

#include <QRegularExpression>

using namespace kivora;
using namespace kivora::test;
using videovisit::QualityLevels;

namespace {

using Screen = ScreenFixture;

const QString QUEUE =
    QStringLiteral("You have been placed in the queue for an officer to check you in. Please stand by.");
const QString WELCOME = QStringLiteral("Welcome! Your visit with Sam starts soon.");

// A missing item and an item without a text property both read as an empty string, so a failed
// lookup shows up as a failed comparison and not as a crash.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Takes the first item found among the card's descendants, so it relies on the label coming first.
// An item placed before it would be read in its place; a card without items gives an empty string.
QString cardText(QQuickItem* card)
{
    const auto labels = card->findChildren<QQuickItem*>();
    return labels.isEmpty() ? QString() : textOf(labels.first());
}

// The mean grey level of the pixels in area.
double meanGrey(const QImage& image, QRect area)
{
    // Clipping keeps pixel() inside the image. The loops run up to and including bottom() and
    // right(), because a QRect's last row and column belong to it.
    area &= image.rect();
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    // An area wholly outside the picture would divide by zero, so it gives 0, which is also the
    // value of pure black. A caller that expects darkness has to make sure first that its area
    // lies in the picture.
    return area.isEmpty() ? 0 : sum / (area.width() * area.height());
}

} // namespace

TEST_F(Screen, LoadsWithoutWarningsAndHandsItsVideoAreaAndSelfViewDisplayOver)
{
    ASSERT_TRUE(open());
    // Checked straight after loading, before anything is launched, so a message here comes from
    // bringing the screen up. The messages are joined into the failure text to show what was
    // wrong.
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(view().videoArea(), item(QStringLiteral("visitVideo")));
    EXPECT_EQ(view().pipDisplay()->videoDisplay(), item(QStringLiteral("pipVideo")));
    // The self view's display is the window's area in logical pixels.
    EXPECT_EQ(view().pipDisplay()->displayWidth(), PHONE.width());
    EXPECT_EQ(view().pipDisplay()->displayHeight(), PHONE.height());
}

TEST_F(Screen, ConnectingShowsTheTitleAndTheBusyPopupOverADimmedScreen)
{
    ASSERT_TRUE(open());
    // The empty condition means there is no state to wait for before the launch. This bright
    // picture is kept as the reference for the dimmed one below, and its own name tells the two
    // apart.
    const QImage before = shot({}, QStringLiteral("before-launch"));
    EXPECT_EQ(textOf(item(QStringLiteral("screenTitle"))), QStringLiteral("Connecting..."));
    EXPECT_FALSE(item(QStringLiteral("countdownClock"))->isVisible()) << "hidden until the first clock copy";
    // The check starts one row below the bar's edge. With a window 720 high and a bar of 56 it
    // covers rows 57 to 719, which is 663 rows.
    expectBlackAt(before, QRect(0, barHeight() + 1, PHONE.width(), PHONE.height() - barHeight() - 1), "the screen");
    expectLeaveButtonDrawn(before);
    // The title is drawn in the bar, in white.
    EXPECT_GT(countPixels(before, rectOf(QStringLiteral("screenTitle")), near(Qt::white, 40)), 50);

    launch();
    const QImage busy = shot([&] { return popupOpened(QStringLiteral("busyPopup")); });
    EXPECT_EQ(textOf(item(QStringLiteral("screenTitle"))), QStringLiteral("Connecting..."));
    // The busy indicator turns in the accent colour in the middle of the window.
    const QRect middle(PHONE.width() / 2 - 40, PHONE.height() / 2 - 40, 80, 80);
    EXPECT_GT(countPixels(busy, middle, near(QColor(0x64, 0xb5, 0xf6), 40)), 30);
    // The bar and the leave button beneath are dimmed.
    const QRect leave = rectOf(QStringLiteral("leaveButton"));
    // Compared with the same pixel of the earlier picture, so no fixed colour is needed: a red of
    // 200 has to fall below 100. The bar's corner pixel only has to get darker.
    EXPECT_LT(qRed(busy.pixel(leave.center())), qRed(before.pixel(leave.center())) / 2);
    EXPECT_LT(qGray(busy.pixel(2, 2)), qGray(before.pixel(2, 2)));
}

TEST_F(Screen, QueueShowsTheVisitTimesAndTheQueueBulletinAcrossTheTop)
{
    ASSERT_TRUE(open());
    launchVisit({.checkedIn = false});
    showOtherParty();
    // Both conditions matter for the pixel checks: a bulletin still fading in would have weaker
    // text, and a busy popup still open would dim everything measured here.
    const QImage image = shot([&] { return bulletinsSettled() && popupClosed(QStringLiteral("busyPopup")); });

    EXPECT_EQ(textOf(item(QStringLiteral("screenTitle"))), QStringLiteral("10:00 AM - 10:30 AM"));
    EXPECT_FALSE(item(QStringLiteral("txtVisitationInfo"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("countdownClock"))->isVisible());
    expectLeaveButtonDrawn(image);
    expectCameraButton(image, false);

    const QList<QQuickItem*> cards = bulletinCards();
    // An assertion that stops the test, because cards[0] is used right after and would be out of
    // range in an empty list.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cardText(cards[0]), QUEUE);
    const QRect card = SceneWindow::windowRect(cards[0]).toAlignedRect();
    EXPECT_EQ(card.left(), 12);
    // From the right edge: a margin of 12, the icon's 64, a gap of 8, and 1 more because
    // QRect::right() is the last column inside. In a window 405 wide the card's last column is 405
    // - 12 - 64 - 8 - 1 = 320.
    EXPECT_EQ(card.right(), PHONE.width() - 12 - 64 - 8 - 1) << "the quality icon's column left free";
    EXPECT_EQ(card.top(), barHeight() + 12);
    // The text is drawn inside the card, on two lines at this width, with the
    // card's padding around it.
    const QRect ink =
        boundsOf(image, QRect(0, barHeight(), PHONE.width(), card.bottom() + 20 - barHeight()), near(Qt::white, 60));
    // The white pixels were searched over the full window width and to 20 px below the card, so
    // text that spills out of the card widens the bounds and fails here. Searching only inside the
    // card could not show that.
    EXPECT_TRUE(card.contains(ink)) << "text inside its card";
    EXPECT_GE(ink.top() - card.top(), 10);
    EXPECT_GE(card.bottom() - ink.bottom(), 10);
    EXPECT_GT(ink.height(), 30) << "wrapped onto a second line";

    // Black around the other party's picture (fitted 405 x 303 in the middle).
    EXPECT_EQ(SceneWindow::windowRect(otherPartyVideo).size(), QSizeF(405, 303));
    const QRect video = SceneWindow::windowRect(otherPartyVideo).toAlignedRect();
    // The strip begins two rows under the picture's last row, which keeps the picture's edge out
    // of the black check.
    expectBlackAt(image, QRect(0, video.bottom() + 2, PHONE.width(), PHONE.height() - video.bottom() - 3),
                  "below the picture");
    // An area left undrawn would be nearly all black, a share close to 1. The limit of 0.05 leaves
    // room for a few dark pixels in the picture itself.
    EXPECT_LT(shareOfPixels(image, video.adjusted(0, 40, 0, 0), near(Qt::black, 8)), 0.05) << "the picture is drawn";
}

TEST_F(Screen, CheckedInAndWaitingShowsTheStartsInCountdownBelowTheBulletins)
{
    // The second camera is what makes the camera button show; the queue test opens with the
    // default devices and expects none.
    ASSERT_TRUE(open({.devices = ShellFixture::TWO_CAMERAS}, NARROW));
    launchVisit({.startOffset = 90, .checkedIn = true, .startMessage = WELCOME});
    // The countdown stays hidden until the clock first copies its text, so without this step the
    // isVisible() assertion below would fail.
    advance(1000); // the clock's next tick copies its text
    showOtherParty();
    const QImage image = shot([&] { return bulletinsSettled() && popupClosed(QStringLiteral("busyPopup")); });

    QQuickItem* countdown = item(QStringLiteral("countdownClock"));
    ASSERT_TRUE(countdown->isVisible());
    EXPECT_TRUE(textOf(countdown).startsWith(QStringLiteral("Visit starts in: ")));
    // Anchored at the end only, as the prefix stands before the blank and the time. It checks the
    // shape and not the value, so the test does not depend on which second was copied.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\d\\d:\\d\\d:\\d\\d$")).match(textOf(countdown)).hasMatch());
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cardText(cards[0]), WELCOME);

    const QRect clock = SceneWindow::windowRect(countdown).toAlignedRect();
    const QRect card = SceneWindow::windowRect(cards[0]).toAlignedRect();
    EXPECT_GE(clock.top(), card.bottom()) << "below the bulletins";
    // QRect::center() rounds to whole pixels, hence the tolerance of 1. A clock 240 wide centred
    // in 360 spans columns 60 to 299, whose centre comes out as 179 against 180.
    EXPECT_NEAR(clock.center().x(), NARROW.width() / 2.0, 1.0) << "centred";
    EXPECT_GE(clock.left(), 12);
    EXPECT_LE(clock.right(), NARROW.width() - 12);
    // Its digits are drawn in white on its dark backdrop.
    EXPECT_GT(countPixels(image, clock, near(Qt::white, 50)), 150);

    // A narrow window: the camera button shows, and the title stays on one line.
    expectCameraButton(image, true);
    expectLeaveButtonDrawn(image);
    QQuickItem* title = item(QStringLiteral("screenTitle"));
    EXPECT_LE(title->height(), 30) << "one line";
    // A title that grew with the visit times would run under the camera button first, so its right
    // edge is held against that button's left edge.
    EXPECT_LE(SceneWindow::windowRect(title).right(), rectOf(QStringLiteral("cameraButton")).left());
}

TEST_F(Screen, RunningShowsTheCountdownWithoutPrefixAndTheStartMessageOverThePicture)
{
    ASSERT_TRUE(open(WIDE));
    launchVisit({.startOffset = -60, .checkedIn = true, .startMessage = WELCOME});
    advance(1000);
    showOtherParty();
    showSelfView(1);
    const QImage image = shot([&] { return bulletinsSettled() && popupClosed(QStringLiteral("busyPopup")); });

    QQuickItem* countdown = item(QStringLiteral("countdownClock"));
    ASSERT_TRUE(countdown->isVisible());
    // The empty prefix and its blank, then the time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ \\d\\d:\\d\\d:\\d\\d$")).match(textOf(countdown)).hasMatch())
        << textOf(countdown).toStdString();

    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cardText(cards[0]), WELCOME);
    // The card darkens the picture behind it: black at about 70 %.
    const QRect video = SceneWindow::windowRect(otherPartyVideo).toAlignedRect();
    const QRect card = SceneWindow::windowRect(cards[0]).toAlignedRect();
    // The samples below are meant to compare picture with picture. If the card did not overlap the
    // video, the strip behind it would be the black surround and the darkness check would prove
    // nothing.
    ASSERT_TRUE(video.intersects(card));
    // A strip 60 px wide near the picture's left edge, kept 2 px inside the card at top and
    // bottom. The second strip has the same shape and lies lower by the card's height plus 60, so
    // it is clear of the card.
    const QRect behindCard = QRect(video.left() + 20, card.top() + 2, 60, card.height() - 4);
    const QRect besideCard = behindCard.translated(0, card.height() + 60);
    // Black at 70 % leaves about 0.3 of the picture's grey. The limit of 0.5 leaves room for white
    // text in the strip and for the picture differing between the two places.
    EXPECT_LT(meanGrey(image, behindCard), 0.5 * meanGrey(image, besideCard));

    // The self view at the bottom right, 45 px above the bottom.
    EXPECT_EQ(rectOf(QStringLiteral("pipDisplay")), QRect(WIDE.width() - 240, WIDE.height() - 180 - 45, 240, 180));
    expectBlackAt(image, QRect(0, WIDE.height() - 40, video.left() - 1, 40), "beside the picture");
}

TEST_F(Screen, SuspendedShowsTheSuspensionBulletinInPlaceOfTheSystemBulletin)
{
    ASSERT_TRUE(open());
    launchVisit({.startOffset = -60, .checkedIn = true});
    showOtherParty();
    // The check-in event goes first, so the single card left at the end has to be the
    // suspension's, standing where the earlier one stood and not below it.
    Q_EMIT shell->media->checkedInEvent(videovisit::CheckedInEvent());
    Q_EMIT shell->media->suspendEvent(videovisit::SuspendEvent());
    advance(1000); // the replaced system bulletin is taken out
    const QImage image = shot([&] { return bulletinsSettled() && popupClosed(QStringLiteral("busyPopup")); });
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cardText(cards[0]), QStringLiteral("Your visit has been suspended."));
    EXPECT_EQ(SceneWindow::windowRect(cards[0]).toAlignedRect().top(), barHeight() + 12) << "moved up to the top";
    EXPECT_GT(countPixels(image, SceneWindow::windowRect(cards[0]).toAlignedRect(), near(Qt::white, 60)), 100);
}

TEST_F(Screen, ExtendedShowsTheNewEndAndStacksTheTimedBulletinBelowTheOneBefore)
{
    ASSERT_TRUE(open());
    launchVisit({.startOffset = -60, .checkedIn = true, .startMessage = WELCOME});
    showOtherParty();
    Q_EMIT shell->media->extendEvent(
        videovisit::ExtendEvent(videovisit::ExtendEvent::name, QStringLiteral("EXTEND=3600")));
    const QImage image = shot([&] { return bulletinsSettled(); });

    const QString title = textOf(item(QStringLiteral("screenTitle")));
    EXPECT_TRUE(title.startsWith(QStringLiteral("10:00 AM - "))) << title.toStdString();
    // Only the start of the title is compared exactly. For the end it is enough that it is no
    // longer the scheduled one, so the test does not repeat the calculation of the new time.
    EXPECT_NE(title, QStringLiteral("10:00 AM - 10:30 AM"));
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cardText(cards[0]), WELCOME);
    EXPECT_EQ(cardText(cards[1]), QStringLiteral("Your visit has been extended."));
    const QRect first = SceneWindow::windowRect(cards[0]).toAlignedRect();
    const QRect second = SceneWindow::windowRect(cards[1]).toAlignedRect();
    // bottom() is the last row inside the first card, so 1 leads to the row below it and 8 more
    // make the gap. A first card on rows 68 to 107 puts the second at 116.
    EXPECT_EQ(second.top(), first.bottom() + 1 + 8) << "one below the other, 8 dp apart";
    EXPECT_GT(countPixels(image, second, near(Qt::white, 60)), 100);
}

TEST_F(Screen, BulletinsFadeOutKeepingTheirPlaceAndTheOnesBelowMoveUpWhenRemoved)
{
    ASSERT_TRUE(open());
    launchVisit({.startOffset = -60, .checkedIn = true});
    showOtherParty();
    videovisit::BulletinGroup& group = *view().bulletinGroup();
    group.addTimed(QStringLiteral("First, for two seconds."), 2);
    group.addTimed(QStringLiteral("Second, for ten seconds."), 10);
    ASSERT_TRUE(waitFor([&] { return bulletinsSettled(); }));
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 2);
    // Taken while both cards are settled and the first still shows, so the later comparison proves
    // that hiding alone shifts nothing.
    const qreal secondTop = cards[1]->y();

    // Shown, each fades in from transparent.
    group.addTimed(QStringLiteral("Third."), 0);
    // Read right after adding, with no wait in between. A wait here could let the fade finish, and
    // the check for an opacity below 1 would then fail.
    QList<QQuickItem*> three = bulletinCards();
    ASSERT_EQ(three.size(), 3);
    EXPECT_LT(three[2]->opacity(), 1.0) << "not at once";
    ASSERT_TRUE(waitFor([&] { return three[2]->opacity() == 1.0; }));

    // Matches the two seconds given to the first bulletin. It goes in two steps: at 2000 ms the
    // card turns transparent but still takes up space, and at 3000 ms it leaves the stack.
    advance(2000); // the first hides itself
    const QImage fading = shot([&] { return cards[0]->opacity() == 0.0; }, QStringLiteral("faded"));
    EXPECT_EQ(cards[1]->y(), secondTop) << "a hidden bulletin keeps its place";
    EXPECT_EQ(countPixels(fading, SceneWindow::windowRect(cards[0]).toAlignedRect(), near(Qt::white, 60)), 0)
        << "faded out";

    advance(1000); // and is taken out of the stack
    // Three cards less the first make two, so the third, added with 0 for its seconds, has to be
    // still there. The cards are fetched anew from here on, because the earlier list still holds
    // the removed one.
    const QImage moved = shot([&] { return bulletinCards().size() == 2; }, QStringLiteral("moved-up"));
    EXPECT_EQ(bulletinCards()[0]->y(), 0) << "the ones below moved up";
    EXPECT_EQ(cardText(bulletinCards()[0]), QStringLiteral("Second, for ten seconds."));
}

TEST_F(Screen, QualityWarningBlinksTheAmberIconAtTheRightAndShowsTheQualityBulletin)
{
    ASSERT_TRUE(open(WIDE));
    launchVisit({.startOffset = -60, .checkedIn = true});
    // Brings the countdown up before the icon, since its place is recorded below and compared
    // again while the icon is dark.
    advance(1000);
    showOtherParty();
    const auto remote = [&](qint32 level) {
        Q_EMIT shell->media->remoteVideoQualityEvent(videovisit::VideoQualityEvent(
            videovisit::VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, QualityLevels::DEGRADATION, level));
    };
    QQuickItem* icon = item(QStringLiteral("qualityIcon"));

    // Two quality events come in a row, yet the check below wants exactly one card, so the second
    // must not stack a bulletin of its own.
    remote(QualityLevels::LOW_QUALITY);
    remote(QualityLevels::NONEXISTENT);
    // Waits for full opacity because the icon blinks: a picture from the dark half would hold no
    // amber to measure.
    const QImage shown = shot([&] { return bulletinsSettled() && icon->opacity() == 1.0; });
    const QRect iconPlace = SceneWindow::windowRect(icon).toAlignedRect();
    const QRect clockPlace = rectOf(QStringLiteral("countdownClock"));
    // A 64 dp square in the video area's top right corner, inside its margins.
    EXPECT_EQ(iconPlace, QRect(WIDE.width() - 12 - 64, barHeight() + 12, 64, 64));
    const QRect sign = boundsOf(shown, iconPlace, amber());
    EXPECT_TRUE(iconPlace.contains(sign));
    EXPECT_GT(sign.width(), 0.75 * 64);
    EXPECT_GT(sign.height(), 0.65 * 64);
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cardText(cards[0]), QStringLiteral("Your visit is experiencing network connectivity issues."));
    EXPECT_FALSE(SceneWindow::windowRect(cards[0]).toAlignedRect().intersects(iconPlace)) << "beside the bulletins";
    EXPECT_FALSE(clockPlace.intersects(iconPlace)) << "and the countdown";

    advance(500); // the first toggle of the blink
    const QImage hidden = shot([&] { return icon->opacity() == 0.0; }, QStringLiteral("blink-off"));
    EXPECT_EQ(countPixels(hidden, iconPlace, amber()), 0);
    // The blink is seen in the opacity and the item stays in the layout. If it were taken out
    // instead, its neighbours could shift with every blink, which the two place checks here rule
    // out.
    EXPECT_EQ(SceneWindow::windowRect(icon).toAlignedRect(), iconPlace) << "hidden, it keeps its place";
    EXPECT_EQ(rectOf(QStringLiteral("countdownClock")), clockPlace);

    advance(500);
    ASSERT_TRUE(waitFor([&] { return icon->opacity() == 1.0; })) << "and shows again at 1000 ms";
}

TEST_F(Screen, TheQualityIconKeepsTheVideoAreasTopRightCornerUnderLongBulletins)
{
    ASSERT_TRUE(open());
    launchVisit({.startOffset = -60, .checkedIn = true});
    advance(1000);
    showOtherParty();
    const QString longText = QStringLiteral(
        "The facility has a message for you: please keep your face in view of the camera and stay seated for "
        "the whole of the visit, or the officer may have to end it early.");
    // Added twice so that the stack grows well past the icon's height, which is the case where a
    // corner tied to the bulletins' size would move.
    view().bulletinGroup()->addTimed(longText, 60);
    view().bulletinGroup()->addTimed(longText, 60);
    view().qualityIcon()->blink();
    QQuickItem* icon = item(QStringLiteral("qualityIcon"));
    const QImage image = shot([&] { return bulletinsSettled() && icon->opacity() == 1.0; });

    // The bulletins reach far below the icon's corner.
    const QList<QQuickItem*> cards = bulletinCards();
    ASSERT_GE(cards.size(), 2);
    // The icon ends 12 + 64 = 76 px below the bar, so this asks for a stack reaching at least
    // another 100 px down. Without it the test could pass on bulletins too short to push anything.
    EXPECT_GT(SceneWindow::windowRect(cards.last()).bottom(), barHeight() + 12 + 64 + 100);
    // The sign is drawn in the top right corner, beside the bulletins: in the
    // column at the right, above the other party's picture, nowhere else.
    const QRect corner(PHONE.width() - 12 - 64, barHeight() + 12, 64, 64);
    EXPECT_EQ(SceneWindow::windowRect(icon).toAlignedRect(), corner);
    const QRect video = SceneWindow::windowRect(otherPartyVideo).toAlignedRect();
    // Searches the whole column of 12 + 64 + 8 = 84 px that the cards leave free, from the bar
    // down to just above the picture. A sign drawn too low in it is therefore found and fails the
    // corner check, while colours in the video cannot count as amber.
    const QRect column(PHONE.width() - 12 - 64 - 8, barHeight(), 12 + 64 + 8, video.top() - 1 - barHeight());
    const QRect sign = boundsOf(image, column, amber());
    EXPECT_TRUE(corner.contains(sign)) << "the sign at " << sign.x() << "," << sign.y() << " " << sign.width() << "x"
                                       << sign.height();
    EXPECT_GT(sign.height(), 0.65 * 64);
    for (const QQuickItem* card : cards)
        EXPECT_FALSE(SceneWindow::windowRect(card).toAlignedRect().intersects(corner));
}
