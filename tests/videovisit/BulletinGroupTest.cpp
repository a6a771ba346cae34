// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/bulletin/BulletinGroup.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using kivora::runtime::SimulatedRuntime;
using kivora::videovisit::Bulletin;
using kivora::videovisit::BulletinGroup;
using kivora::videovisit::StaticBulletin;

namespace {

// Checks how a bulletin group stacks, replaces, fades and removes bulletins, with time moved by
// hand through a simulated runtime. The tests change the group, report a drawn frame where one
// matters, advance the clock and compare the rows as strings. The drawn frame decides the path: a
// bulletin that was in one turns hidden and keeps its row for 1000 ms, while one hidden before any
// frame leaves at once. A test that expects a fade must therefore call draw() between showing a
// bulletin and replacing or hiding it.
struct BulletinGroupTest : ::testing::Test {
    // Declared before the group, which is built from it, so the runtime is constructed first and
    // destroyed last.
    SimulatedRuntime rt;
    BulletinGroup group{rt};

    // The screen draws a frame of the stack as it stands.
    void draw() { group.bulletinsDrawn(); }

    // The stack top to bottom as "text" for a shown and "(text)" for a hidden bulletin.
    QStringList stack() const
    {
        // Reads through the model's roles, as a view would, so a wrong row order or a stale shown
        // state appears in the compared strings.
        QStringList rows;
        for (int row = 0; row < group.rowCount(); ++row) {
            const QModelIndex at = group.index(row);
            const QString text = group.data(at, BulletinGroup::TextRole).toString();
            rows << (group.data(at, BulletinGroup::ShownRole).toBool() ? text
                                                                       : QLatin1Char('(') + text + QLatin1Char(')'));
        }
        return rows;
    }
};

} // namespace

TEST_F(BulletinGroupTest, SystemBulletinWithTheSameTextIsReplacedAndTheOldOneRemovedAfterOneSecond)
{
    group.showSystemBulletin(QStringLiteral("queue"));
    // A QPointer turns null when its object is destroyed, so the test can tell deletion from mere
    // removal from the stack.
    QPointer<StaticBulletin> first = group.systemBulletin();
    // Zero seconds keeps this row for good. It sits between the two system bulletins and shows
    // that the replacement is appended at the end, not put in the old one's place.
    group.addTimed(QStringLiteral("timed"), 0);
    draw();
    group.showSystemBulletin(QStringLiteral("queue"));
    EXPECT_NE(group.systemBulletin(), first.data());
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("(queue)"), QStringLiteral("timed"), QStringLiteral("queue")}));
    rt.advance(999);
    EXPECT_EQ(stack().size(), 3);
    rt.advance(1);
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("timed"), QStringLiteral("queue")}));
    EXPECT_TRUE(first.isNull());
}

TEST_F(BulletinGroupTest, QualityBulletinWithTheSameTextStaysWithoutAFadeAndADifferentTextReplacesIt)
{
    group.showQualityBulletin(QStringLiteral("network"));
    StaticBulletin* first = group.qualityBulletin();
    draw();
    // Connected only now, so the count covers just the changes caused by the calls below.
    QSignalSpy fades(first, &Bulletin::shownChanged);
    group.showQualityBulletin(QStringLiteral("network"));
    EXPECT_EQ(group.qualityBulletin(), first);
    EXPECT_EQ(fades.count(), 0);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("network")});

    group.showQualityBulletin(QStringLiteral("other"));
    EXPECT_EQ(fades.count(), 1);
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("(network)"), QStringLiteral("other")}));
    rt.advance(1000);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("other")});
}

TEST_F(BulletinGroupTest, HidingWithoutABulletinDoesNothing)
{
    group.hideSystemBulletin();
    group.hideQualityBulletin();
    group.hideStatic(nullptr);
    group.showQualityBulletin(QStringLiteral("network"));
    draw();
    group.hideSystemBulletin();
    EXPECT_EQ(stack(), QStringList{QStringLiteral("network")});
    group.hideQualityBulletin();
    // The accessor is null as soon as the bulletin is hidden, though its row stays until the fade
    // time is over.
    EXPECT_EQ(group.qualityBulletin(), nullptr);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("(network)")});
    rt.advance(1000);
    EXPECT_TRUE(stack().isEmpty());
}

TEST_F(BulletinGroupTest, TimedBulletinsGoAwayIndependentlyAndZeroOrNegativeSecondsNever)
{
    group.addTimed(QStringLiteral("five"), 5);
    group.addTimed(QStringLiteral("three"), 3);
    group.addTimed(QStringLiteral("zero"), 0);
    group.addTimed(QStringLiteral("negative"), -4);
    draw();
    const QString five = QStringLiteral("five"), three = QStringLiteral("three"), zero = QStringLiteral("zero"),
                  negative = QStringLiteral("negative");
    struct Step {
        qint64 at;
        QStringList stack;
    };
    // Times are absolute milliseconds. "three" hides at 3000 and its row goes at 4000; "five"
    // hides at 5000 and goes at 6000.
    const Step steps[] = {
        {2999, {five, three, zero, negative}},
        {3000, {five, QStringLiteral("(three)"), zero, negative}},
        {4000, {five, zero, negative}},
        {5000, {QStringLiteral("(five)"), zero, negative}},
        {6000, {zero, negative}},
        {3'600'000, {zero, negative}},
    };
    qint64 now = 0;
    for (const Step& step : steps) {
        // advance() takes a difference: from 2999 to 3000 it moves 1 ms.
        rt.advance(step.at - now);
        now = step.at;
        EXPECT_EQ(stack(), step.stack) << "at " << step.at << " ms";
    }
}

TEST_F(BulletinGroupTest, TheModelAnnouncesRowsAndChangesOfShownState)
{
    QSignalSpy inserted(&group, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&group, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&group, &QAbstractItemModel::dataChanged);
    group.showSystemBulletin(QStringLiteral("a"));
    // Without this frame the first bulletin would leave at once when replaced, and the second
    // would not land in row 1.
    draw();
    group.showSystemBulletin(QStringLiteral("b"));
    ASSERT_EQ(inserted.count(), 2);
    // Argument 1 of rowsInserted and rowsRemoved is the first affected row.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    ASSERT_EQ(changed.count(), 1); // the first one faded out
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(group.data(group.index(1), BulletinGroup::BulletinRole).value<QObject*>(), group.systemBulletin());
    EXPECT_EQ(group.roleNames().value(BulletinGroup::TextRole), QByteArray("text"));
    rt.advance(1000);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(group.count(), 1);
    EXPECT_EQ(group.bulletins().first()->styleName(), QStringLiteral("videoBulletin"));
}

TEST_F(BulletinGroupTest, ABulletinHiddenBeforeAnyFrameHeldItGoesAtOnce)
{
    group.showSystemBulletin(QStringLiteral("first"));
    QPointer<StaticBulletin> first = group.systemBulletin();
    group.showSystemBulletin(QStringLiteral("second"));
    EXPECT_EQ(stack(), QStringList{QStringLiteral("second")}) << "replaced before it was drawn";
    // Deletion is deferred, so the object outlives its row until this event is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    group.showQualityBulletin(QStringLiteral("network"));
    group.hideQualityBulletin();
    group.addTimed(QStringLiteral("timed"), 1);
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("second"), QStringLiteral("timed")}));
    rt.advance(1000); // the timed one hides itself, never drawn
    EXPECT_EQ(stack(), QStringList{QStringLiteral("second")});

    // Once drawn, a replaced bulletin fades and waits its 1000 ms.
    draw();
    group.showSystemBulletin(QStringLiteral("third"));
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("(second)"), QStringLiteral("third")}));
    rt.advance(999);
    EXPECT_EQ(stack().size(), 2);
    rt.advance(1);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("third")});
}

TEST_F(BulletinGroupTest, AtMostTheCapOfHiddenBulletinsWaitAndTheOneHiddenFirstGoesAtOnce)
{
    const int cap = BulletinGroup::MAX_HIDDEN_BULLETINS;
    QStringList hidden;
    // Runs cap + 1 times, since the newest bulletin is still shown and only its predecessors are
    // hidden. Bulletin n is hidden at 10 * (n + 1) ms. The loop ends at 10 * (cap + 1) ms, so the
    // cap must stay below 100 for none to have expired by then.
    for (int i = 0; i <= cap; ++i) {
        const QString text = QString::number(i);
        group.showSystemBulletin(text);
        draw();
        rt.advance(10);
        if (i > 0)
            hidden << QLatin1Char('(') + QString::number(i - 1) + QLatin1Char(')');
    }
    EXPECT_EQ(stack(), hidden + (QStringList{QString::number(cap)})) << "the cap is full, none gone yet";
    group.showSystemBulletin(QStringLiteral("next"));
    EXPECT_EQ(stack(), hidden.mid(1) + (QStringList{QStringLiteral("(%1)").arg(cap), QStringLiteral("next")}))
        << "the one hidden first went at once";
    // The others keep their own deadlines: the one hidden 10 ms later goes first.
    rt.advance(1000 - 10 * (cap - 1));
    EXPECT_EQ(stack().first(), QStringLiteral("(2)"));
    rt.advance(1000);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("next")});
}

TEST_F(BulletinGroupTest, AFloodOfMessagesKeepsTheStackAndItsBulletinsBounded)
{
    // 20,000 messages at four a millisecond, the screen drawing every 16 ms.
    int most = 0;
    for (int i = 0; i < 20'000; ++i) {
        group.showSystemBulletin(QStringLiteral("message %1").arg(i));
        if (i % 4 == 3)
            rt.advance(1);
        // Only the last of each 64 messages is drawn and so fades. At one per 16 ms, about 62
        // would be waiting within 1000 ms if nothing but time removed them.
        if (i % 64 == 63)
            draw();
        most = std::max(most, group.count());
        // Delivers pending deletions in each round, so the child count below sees only bulletins
        // the group still keeps alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The one extra is the bulletin currently shown.
    EXPECT_LE(most, BulletinGroup::MAX_HIDDEN_BULLETINS + 1);
    EXPECT_LE(group.findChildren<Bulletin*>().size(), BulletinGroup::MAX_HIDDEN_BULLETINS + 1);
    rt.advance(1000);
    EXPECT_EQ(stack(), QStringList{QStringLiteral("message 19999")});
}
