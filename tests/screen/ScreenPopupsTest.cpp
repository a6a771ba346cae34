// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The dialog box and its popups over the visit screen: each popup of a visit
// rendered at a window size of its own and measured, its buttons' labels as
// given, its keys, and the screen beneath it taking no input.

#include "ScreenFixture.h"

using namespace kivora;
using namespace kivora::test;

namespace {

const QString PELLARY_NO_VISIT =
    QStringLiteral("No upcoming visit found. You can schedule visits from our scheduling app, Pellary.");

// One row drives one run of the test body: devices and window go into open(), raise then brings
// the popup up on the opened fixture, and title, text and exits are what the body checks
// afterwards.
struct PopupCase {
    const char* name;
    QSize window;
    QString devices;
    // Brings the popup up.
    std::function<void(ScreenFixture&)> raise;
    QString title;
    QString text;
    bool exits; // its button leaves the client
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PopupCase. Without it a failure message would print the parameter as raw bytes.
void PrintTo(const PopupCase& c, std::ostream* out) { *out << c.name; }

// A start before now together with the check-in gives a visit that already runs, and the other
// party's picture is up too, so the popup raised next has video beneath it.
void runningVisit(ScreenFixture& f)
{
    f.launchVisit({.startOffset = -60, .checkedIn = true});
    f.showOtherParty();
}

// The table is built before any fixture exists, so each lambda captures nothing and is handed the
// fixture of the running test as its argument.
const PopupCase POPUPS[] = {
    {"NoCamera", ScreenFixture::NARROW, QStringLiteral("microphone:speech"), [](ScreenFixture& f) { f.launch(); },
     QStringLiteral("Error"), QStringLiteral("You don't seem to have a camera on your device."), true},
    {"NoVisit", ScreenFixture::PHONE, ShellFixture::ONE_CAMERA,
     [](ScreenFixture& f) {
         // The launch has to come before the answer, which is given to its settings request. An
         // answer without a visit raises a popup that only closes, hence exits is false in this
         // row alone.
         f.launch();
         f.shell->settings.answer(0, settingsWithoutVisit());
     },
     QStringLiteral("Info"), PELLARY_NO_VISIT, false},
    {"InternalError", ScreenFixture::WIDE, ShellFixture::ONE_CAMERA,
     [](ScreenFixture& f) {
         runningVisit(f);
         Q_EMIT f.shell->media->internalErrorEvent(videovisit::InternalErrorEvent());
     },
     QStringLiteral("Error"),
     QStringLiteral("There was a problem with your visit; please contact Drevan Visitor Support at 800-555-0172 if "
                    "you require assistance."),
     true},
    {"TimeOut", ScreenFixture::LANDSCAPE, ShellFixture::ONE_CAMERA,
     [](ScreenFixture& f) {
         // The settings request gets no answer here. The launch stays waiting while the clock is
         // moved on by 10000 ms, and that wait is what brings the popup up.
         f.launch();
         f.advance(10000);
     },
     QStringLiteral("Error"),
     QStringLiteral("We're unable to reach your chosen facility at this time. Please contact Drevan Visitor Support "
                    "at 800-555-0172 if you require assistance."),
     true},
    {"VisitEnd", QSize(1000, 700), ShellFixture::TWO_CAMERAS,
     [](ScreenFixture& f) {
         // Both pictures are up before the stop event, so this popup is measured over the fullest
         // screen of the table.
         runningVisit(f);
         f.showSelfView(4);
         Q_EMIT f.shell->media->stopEvent(videovisit::StopEvent());
     },
     QStringLiteral("Info"), QStringLiteral("Thank you for your visit. You will now be redirected back to Pellary."),
     true},
};

// ScreenFixture is already a GoogleTest fixture, so only the parameter interface is added.
// Deriving from TestWithParam as well would bring in a second ::testing::Test base.
class Popup : public ScreenFixture, public ::testing::WithParamInterface<PopupCase> {};

} // namespace

// The steps build on each other: the picture is measured while the popup is open, Escape is tried
// while there is still something to close, and only then does Enter close it and the view beneath
// become usable again.
TEST_P(Popup, IsACentredCardOfThreeQuartersOfTheWidthAtMost400pxWithItsOneOkayButton)
{
    const PopupCase& c = GetParam();
    ASSERT_TRUE(open({.devices = c.devices}, c.window));
    c.raise(*this);
    const QImage image =
        shot([&] { return popupOpened(QStringLiteral("dialogBox")) && popupClosed(QStringLiteral("busyPopup")); });
    expectDialogDrawn(image, c.title, c.text);
    expectLabelReads(image, item(QStringLiteral("confirm")), QStringLiteral("Okay"));
    EXPECT_FALSE(item(QStringLiteral("cancel"))->isVisible()) << "a popup has no cancel button";
    EXPECT_FALSE(shell->app->enabled()) << "the application beneath is disabled";
    EXPECT_FALSE(item(QStringLiteral("videoVisitView"))->isEnabled());

    // Escape does nothing without a cancel button: nothing closes a popup
    // without its button's action.
    press(Qt::Key_Escape);
    EXPECT_TRUE(dialog().isOpen());
    EXPECT_EQ(shell->ended, 0);

    // Enter presses the button.
    press(Qt::Key_Return);
    EXPECT_FALSE(dialog().isOpen());
    // Four of the five rows expect one end and NoVisit expects 0. Comparing the count, not just a
    // flag, also catches a button action that runs twice.
    EXPECT_EQ(shell->ended, c.exits ? 1 : 0);
    // isOpen() is already false after the key press, but the drawn popup may still be closing, so
    // the view is checked only once the popup has gone from the scene.
    ASSERT_TRUE(waitFor([&] { return popupClosed(QStringLiteral("dialogBox")); }));
    EXPECT_TRUE(item(QStringLiteral("videoVisitView"))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(EachOfAVisit, Popup, ::testing::ValuesIn(POPUPS),
                         [](const ::testing::TestParamInfo<PopupCase>& popup) {
                             // The name becomes the last part of the test's full name, after the
                             // slash. GoogleTest wants it unique within the table and made of
                             // letters, digits and underscores, so a new row's name must keep to
                             // that.
                             return std::string(popup.param.name);
                         });

namespace {
using Dialog = ScreenFixture;
} // namespace

TEST_F(Dialog, TwoButtonsReadAsGivenAndEscapePressesCancel)
{
    ASSERT_TRUE(open(PHONE));
    launchVisit({.startOffset = -60, .checkedIn = true});
    int confirmed = 0, cancelled = 0;
    // displayDialog takes the text before the title, while expectDialogDrawn takes the title
    // first. Swapping them compiles, as both are strings.
    dialog().displayDialog(
        &view(), QStringLiteral("Leave the visit now?"), QStringLiteral("Leaving"), [&] { ++confirmed; },
        [&] { ++cancelled; });
    const QImage image = shot([&] { return popupOpened(QStringLiteral("dialogBox")); });
    expectDialogDrawn(image, QStringLiteral("Leaving"), QStringLiteral("Leave the visit now?"));
    QQuickItem* confirm = item(QStringLiteral("confirm"));
    QQuickItem* cancel = item(QStringLiteral("cancel"));
    expectLabelReads(image, confirm, QStringLiteral("Okay"));
    expectLabelReads(image, cancel, QStringLiteral("Cancel"));
    // At the card's end, cancel before confirm.
    const QRectF card = SceneWindow::windowRect(dialogCard());
    EXPECT_LT(SceneWindow::windowRect(cancel).right(), SceneWindow::windowRect(confirm).left());
    // These are QRectF edges, where right() is x plus width with nothing taken off. For a card
    // ending at 390 the button has to end at 366, give or take 1.
    EXPECT_NEAR(SceneWindow::windowRect(confirm).right(), card.right() - 24, 1.0);

    press(Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 0);
    EXPECT_FALSE(dialog().isOpen());
}

TEST_F(Dialog, CustomLabelsKeepTheirCase)
{
    ASSERT_TRUE(open(NARROW));
    launchVisit({.startOffset = -60, .checkedIn = true});
    // Neither button is pressed in this test, so both actions are left empty and only the labels
    // matter.
    dialog().displayCustomDialog(&view(), QStringLiteral("Your camera is in use by another program."),
                                 QStringLiteral("Camera"), QStringLiteral("Try again"), {},
                                 QStringLiteral("Leave visit"), {});
    const QImage image = shot([&] { return popupOpened(QStringLiteral("dialogBox")); });
    expectDialogDrawn(image, QStringLiteral("Camera"), QStringLiteral("Your camera is in use by another program."));
    expectLabelReads(image, item(QStringLiteral("confirm")), QStringLiteral("Try again"));
    expectLabelReads(image, item(QStringLiteral("cancel")), QStringLiteral("Leave visit"));
}

TEST_F(Dialog, TheScreenBeneathTakesNoClickAndNoShortcutWhileItIsOpen)
{
    ASSERT_TRUE(open({.devices = ShellFixture::TWO_CAMERAS}, PHONE));
    launch();
    shell->settings.answer(0, settingsWithoutVisit()); // the no-visit popup only closes
    ASSERT_TRUE(waitFor([&] { return popupOpened(QStringLiteral("dialogBox")); }));
    // The position is taken once and used for both clicks, so the click that does nothing and the
    // one that ends the visit hit the same point.
    const QPointF leave = rectOf(QStringLiteral("leaveButton")).center();

    click(leave);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell->ended, 0) << "neither the leave button nor Ctrl+Q reaches the screen";
    EXPECT_TRUE(dialog().isOpen());

    // The popup's own button adds nothing to ended in this case, so the count of 1 at the end can
    // come only from the leave button.
    click(rectOf(QStringLiteral("confirm")).center());
    EXPECT_FALSE(dialog().isOpen()) << "its own button is pressed by a click";
    ASSERT_TRUE(waitFor([&] { return popupClosed(QStringLiteral("dialogBox")); }));
    click(leave);
    EXPECT_EQ(shell->ended, 1) << "once closed, the leave button works again";
}
