// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The screen trace over the real window: one line for each new state the
// drawn frames show (not one per frame), and one picture of each new sight
// once it has held still, the blinking quality icon caught lit.

#include "ScreenFixture.h"

#include "views/ScreenTrace.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace kivora;
using namespace kivora::test;

namespace {

using Screen = ScreenFixture;

std::vector<QJsonObject> traceLines(const QString& path)
{
    QFile file(path);
    std::vector<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

QStringList pictures(const std::vector<QJsonObject>& lines)
{
    QStringList names;
    for (const QJsonObject& line : lines)
        if (line.contains(QStringLiteral("picture")))
            names << line.value(QStringLiteral("picture")).toString();
    return names;
}

} // namespace

TEST_F(Screen, TraceWritesEachNewStateOnceAndAPictureOfEachSightOnceItHoldsStill)
{
    ASSERT_TRUE(open());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.jsonl"));
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    views::ScreenTrace trace(*shell->app, *scene->window(), shell->rt);
    QString error;
    ASSERT_TRUE(trace.open(file, folder, &error)) << error.toStdString();
    const auto lastLine = [&] {
        const auto lines = traceLines(file);
        return lines.empty() ? QJsonObject() : lines.back();
    };

    const auto pictureCount = [&] { return pictures(traceLines(file)).size(); };
    const auto waitForPictures = [&](qsizetype n) { return waitFor([&] { return pictureCount() == n; }); };

    // The queue's bulletin: drawn, faded in, then held still for the settling time.
    launchVisit({.checkedIn = false});
    ASSERT_TRUE(waitFor([&] {
        return bulletinsSettled() && lastLine().value(QStringLiteral("bulletins")).toArray().size() == 1 &&
               !lastLine().value(QStringLiteral("busy")).toBool();
    })) << QJsonDocument(lastLine()).toJson().toStdString();
    EXPECT_EQ(pictureCount(), 0) << "no picture before the sight has held still";
    advance(views::ScreenTrace::SETTLE_MS);
    ASSERT_TRUE(waitForPictures(1));
    EXPECT_EQ(lastLine().value(QStringLiteral("title")).toString(), view().title());
    EXPECT_EQ(lastLine().value(QStringLiteral("bulletins")).toArray().first().toObject().value(QStringLiteral("kind")),
              QStringLiteral("system"));
    EXPECT_EQ(QImage(folder + QStringLiteral("/01.png")).size(), PHONE);

    // The clock's first copy shows the countdown: a new sight. Its next
    // ticks change only digits: new lines, no new picture.
    advance(1000 - views::ScreenTrace::SETTLE_MS);
    ASSERT_TRUE(waitFor([&] { return lastLine().value(QStringLiteral("countdownVisible")).toBool(); }));
    advance(views::ScreenTrace::SETTLE_MS);
    ASSERT_TRUE(waitForPictures(2));
    const QString countdown = lastLine().value(QStringLiteral("countdown")).toString();
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return lastLine().value(QStringLiteral("countdown")).toString() != countdown; }));
    advance(views::ScreenTrace::SETTLE_MS);
    waitFor([&] { return pictureCount() > 2; }, 2000);
    EXPECT_EQ(pictureCount(), 2);

    // The other party's frames go into the lines but make none by themselves.
    showOtherParty(320, 240);
    ASSERT_TRUE(waitFor([&] {
        return lastLine().value(QStringLiteral("remoteVideo")).toObject().value(QStringLiteral("frames")).toInteger() >
               0;
    }));
    advance(views::ScreenTrace::SETTLE_MS);
    ASSERT_TRUE(waitForPictures(3));
    const size_t linesBefore = traceLines(file).size();
    const quint64 framesBefore = otherPartyVideo->framesPresented();
    ASSERT_TRUE(waitFor([&] { return otherPartyVideo->framesPresented() >= framesBefore + 20; }));
    EXPECT_EQ(traceLines(file).size(), linesBefore)
        << QJsonDocument(traceLines(file)[linesBefore - 1]).toJson().toStdString()
        << QJsonDocument(lastLine()).toJson().toStdString();

    // The blinking icon: one picture, with the icon lit in it.
    view().qualityIcon()->blink();
    ASSERT_TRUE(waitFor([&] {
        return lastLine().value(QStringLiteral("qualityIcon")).toObject().value(QStringLiteral("blinking")).toBool();
    }));
    advance(views::ScreenTrace::SETTLE_MS);
    ASSERT_TRUE(waitForPictures(4));
    EXPECT_TRUE(lastLine().value(QStringLiteral("qualityIcon")).toObject().value(QStringLiteral("shown")).toBool());
    const QImage blinking(folder + QStringLiteral("/04.png"));
    EXPECT_GT(countPixels(blinking, rectOf(QStringLiteral("qualityIcon")), amber()), 100)
        << "the icon is not lit in the picture";
}
