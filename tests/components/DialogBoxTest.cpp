// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "components/DialogBox.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <optional>

using kivora::components::DialogBox;
using kivora::runtime::SimulatedRuntime;

namespace {

// A dialog box over a stand-in application whose enabled state it drives.
struct DialogBoxTest : ::testing::Test {
    SimulatedRuntime rt;
    // The callback given to the box overwrites this flag, so a test reads here the last state the
    // box asked for. It is declared before the box and so outlives it.
    bool applicationEnabled = true;
    QObject owner;
    DialogBox box{[this](bool enabled) { applicationEnabled = enabled; }};
    QStringList ran;

    // The returned action appends its name to the list when it runs, so the list shows which
    // actions ran, how often and in what order. The name is captured by value because the caller's
    // string may be a temporary that is gone before the button is pressed.
    DialogBox::Action record(const QString& name)
    {
        return [this, name] { ran << name; };
    }
    // Texts that wait for the next update are applied by work queued on the simulated time, which
    // moves only when a test asks. Without this call the box goes on showing its earlier texts.
    void update() { rt.time().runPending(); }
};

} // namespace

TEST_F(DialogBoxTest, PopupShowsItsTextsDisablesTheApplicationAndConfirmClosesThenRunsTheAction)
{
    EXPECT_FALSE(box.isOpen());
    box.displayPopup(&owner, QStringLiteral("The text"), QStringLiteral("Error"), [this] {
        // The popup is closed and the application enabled before the action runs.
        ran << QStringLiteral("confirm open=%1 enabled=%2").arg(box.isOpen()).arg(applicationEnabled);
    });
    EXPECT_TRUE(box.isOpen());
    EXPECT_FALSE(applicationEnabled);
    EXPECT_EQ(box.owner(), &owner);
    // Applied at once, without waiting for the next update.
    EXPECT_EQ(box.title(), QStringLiteral("Error"));
    EXPECT_EQ(box.content(), QStringLiteral("The text"));
    // The popup was given no label, so the confirm button falls back to its default.
    EXPECT_EQ(box.confirmLabel(), QStringLiteral("Okay"));
    EXPECT_FALSE(box.cancelVisible());
    // The texts were applied at once, so none is left waiting for an update.
    EXPECT_FALSE(box.changed());

    box.confirmHandler();
    // The two flags are formatted as 0 or 1, so this line proves the order: close, enable the
    // application, then run the action.
    EXPECT_EQ(ran, QStringList{QStringLiteral("confirm open=0 enabled=1")});
    EXPECT_FALSE(box.isOpen());
    // The actions are cleared once pressed.
    box.confirmHandler();
    EXPECT_EQ(ran.size(), 1);
}

TEST_F(DialogBoxTest, SecondMessageReplacesTheFirstWhoseActionNeverRuns)
{
    box.displayPopup(&owner, QStringLiteral("first"), QStringLiteral("One"), record(QStringLiteral("first")));
    box.displayPopup(&owner, QStringLiteral("second"), QStringLiteral("Two"), record(QStringLiteral("second")));
    // Running the update shows that nothing left over from the first message is applied on top of
    // the second.
    update();
    EXPECT_TRUE(box.isOpen());
    EXPECT_FALSE(applicationEnabled);
    EXPECT_EQ(box.title(), QStringLiteral("Two"));
    EXPECT_EQ(box.content(), QStringLiteral("second"));
    box.confirmHandler();
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}

TEST_F(DialogBoxTest, CloseFromOutsideRunsNoActionAndRestoresTheDefaultsAtTheNextUpdate)
{
    box.displayDialog(&owner, QStringLiteral("text"), QStringLiteral("title"), record(QStringLiteral("confirm")),
                      record(QStringLiteral("cancel")));
    // Closing is not a press of either button, so both recorded actions are dropped without
    // running.
    box.close();
    EXPECT_FALSE(box.isOpen());
    EXPECT_TRUE(applicationEnabled);
    EXPECT_TRUE(ran.isEmpty());
    // The close has set the default texts, but the shown ones stay until the update, so the two
    // differ for now.
    EXPECT_TRUE(box.changed());
    EXPECT_EQ(box.title(), QStringLiteral("title")); // not yet applied
    update();
    EXPECT_FALSE(box.changed());
    EXPECT_EQ(box.title(), DialogBox::DEFAULT_TITLE);
    EXPECT_EQ(box.content(), DialogBox::DEFAULT_CONTENT);
    EXPECT_EQ(box.confirmLabel(), DialogBox::DEFAULT_CONFIRM_LABEL);
    EXPECT_EQ(box.cancelLabel(), DialogBox::DEFAULT_CANCEL_LABEL);
    EXPECT_TRUE(box.cancelVisible());
}

TEST_F(DialogBoxTest, OkayWithoutAnActionOnlyCloses)
{
    // The action argument is left out, so the press has nothing to run and must still close the
    // box and enable the application.
    box.displayPopup(&owner, QStringLiteral("No upcoming visit"), QStringLiteral("Info"));
    box.confirmHandler();
    EXPECT_FALSE(box.isOpen());
    EXPECT_TRUE(applicationEnabled);
}

TEST_F(DialogBoxTest, EachButtonRunsOnlyItsOwnAction)
{
    struct Case {
        const char* name;
        // A pointer to the button's handler lets the same loop body press either button.
        void (DialogBox::*press)();
        QString expected;
    };
    const Case cases[] = {{"confirm", &DialogBox::confirmHandler, QStringLiteral("confirm")},
                          {"cancel", &DialogBox::cancelHandler, QStringLiteral("cancel")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds share one fixture, so without this the second round would find "confirm" and
        // "cancel" in the list.
        ran.clear();
        box.displayDialog(&owner, QStringLiteral("text"), QStringLiteral("title"), record(QStringLiteral("confirm")),
                          record(QStringLiteral("cancel")));
        EXPECT_TRUE(box.cancelVisible());
        (box.*c.press)();
        EXPECT_EQ(ran, QStringList{c.expected});
        // Both actions are gone after either button.
        box.confirmHandler();
        box.cancelHandler();
        EXPECT_EQ(ran.size(), 1);
    }
}

TEST_F(DialogBoxTest, CustomLabelsAndTheDefaultsThatStandInForAbsentOnes)
{
    struct Case {
        std::optional<QString> confirm, cancel;
        QString shownConfirm, shownCancel;
    };
    const Case cases[] = {
        {QStringLiteral("Stay"), QStringLiteral("Leave"), QStringLiteral("Stay"), QStringLiteral("Leave")},
        {std::nullopt, QStringLiteral("Leave"), QStringLiteral("Okay"), QStringLiteral("Leave")},
        {QStringLiteral("Stay"), std::nullopt, QStringLiteral("Stay"), QStringLiteral("Cancel")},
        {std::nullopt, std::nullopt, QStringLiteral("Okay"), QStringLiteral("Cancel")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownConfirm.toStdString() + "/" + c.shownCancel.toStdString());
        // The box is not closed between rounds, so a default must also replace a custom label:
        // "Stay" from the first round becomes "Okay" in the second.
        box.displayCustomDialog(&owner, QStringLiteral("text"), QStringLiteral("title"), c.confirm, {}, c.cancel, {});
        EXPECT_EQ(box.confirmLabel(), c.shownConfirm);
        EXPECT_EQ(box.cancelLabel(), c.shownCancel);
        EXPECT_TRUE(box.cancelVisible());
    }
}

TEST_F(DialogBoxTest, ASetTextShowsAtTheNextUpdateAndAnEmptyOneLeavesTheLabel)
{
    box.displayPopup(&owner, QStringLiteral("text"), QStringLiteral("title"));
    int shownChanges = 0;
    // Connected after the popup is displayed, so the count covers only the changes made below.
    QObject::connect(&box, &DialogBox::shownChanged, [&] { ++shownChanges; });

    box.setTitle(QStringLiteral("title")); // the value held: nothing changes
    EXPECT_FALSE(box.changed());
    box.setTitle(QStringLiteral("New title"));
    EXPECT_TRUE(box.changed());
    EXPECT_EQ(box.title(), QStringLiteral("title"));
    update();
    EXPECT_EQ(box.title(), QStringLiteral("New title"));
    // Setting the held title raised no signal and the new title raised one, hence a count of 1.
    EXPECT_EQ(shownChanges, 1);

    // An empty text is dropped at the update: the old content stays and nothing is left pending.
    box.setContent(QString());
    update();
    EXPECT_EQ(box.content(), QStringLiteral("text"));
    EXPECT_FALSE(box.changed());
}

TEST_F(DialogBoxTest, AMessageDisplayedByAnActionKeepsItsOwnAction)
{
    // This action runs inside the confirm handler and displays the next message from there. The
    // handler must therefore clear the old actions before it runs this one; clearing them
    // afterwards would discard the second message's action too.
    box.displayPopup(&owner, QStringLiteral("first"), QStringLiteral("One"), [this] {
        box.displayPopup(&owner, QStringLiteral("second"), QStringLiteral("Two"), record(QStringLiteral("second")));
    });
    box.confirmHandler();
    EXPECT_TRUE(box.isOpen());
    EXPECT_FALSE(applicationEnabled);
    EXPECT_EQ(box.title(), QStringLiteral("Two"));
    box.confirmHandler();
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}
