// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Loopback.h"

#include "videovisit/RemoteStreamClient.h"
#include "videovisit/RemoteStreamComponent.h"
#include "videovisit/settings/SwfSettings.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;
using rtmp::AmfValue;

namespace {

// The media component as the remote stream client sees it, recording each
// operation it is asked for.
class FakeComponent final : public RemoteStreamComponent {
public:
    // The client stores the remote video size in these settings, and the tests read it back from
    // the same object.
    SwfSettings& settings() override { return _settings; }
    std::optional<QString> publishStreamName() const override { return publishName; }
    bool publishCameraAttached() const override { return cameraAttached; }
    void remoteVideoMuteChanged(bool mute) override
    {
        operations << QStringLiteral("remoteVideoMuteChanged %1").arg(mute ? "true" : "false");
    }
    void remoteStreamChanged(rtmp::Stream* stream) override
    {
        // The size is read at the moment of the call, so the recorded text also proves the order:
        // a new resolution must be in the settings before the component is told of the change.
        const auto size = _settings.remoteVideoSize();
        operations << QStringLiteral("remoteStreamChanged %1 %2")
                          .arg(stream == expectedStream ? QStringLiteral("own") : QStringLiteral("other"))
                          .arg(size ? QStringLiteral("%1x%2").arg(size->width()).arg(size->height())
                                    : QStringLiteral("none"));
    }
    void fireOnVideoMuted(bool mute) override
    {
        operations << QStringLiteral("fireOnVideoMuted %1").arg(mute ? "true" : "false");
    }
    void remoteUpdateAdaptiveQuality(double lossRate) override
    {
        // The rate is written in its short form, 0.3 as "0.3", so the tables can hold the expected
        // operation as plain text.
        operations << QStringLiteral("remoteUpdateAdaptiveQuality %1").arg(lossRate);
    }
    void remoteMessageIgnored(const QString& message, const QString& reason) override
    {
        ignored << message + QStringLiteral(": ") + reason;
    }

    // The tables below use this same name for reports about our own stream.
    std::optional<QString> publishName = QStringLiteral("mp4:visitor.f4v");
    bool cameraAttached = true;
    rtmp::Stream* expectedStream = nullptr;
    QStringList operations;
    QStringList ignored;

private:
    SwfSettings _settings;
};

// The stream is created but neither published nor played: messages are handed straight to its
// client object, so no media and no simulated time are needed. The stream must exist before the
// client, which is built on it.
class RemoteStreamClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(facility.listening);
        ASSERT_TRUE(party.connected);
        stream = party.connection->createStream();
        ASSERT_TRUE(stream);
        component.expectedStream = stream.get();
        // The stream owns the client from here on. The fixture holds it through a QPointer so that
        // a test can see when it has been deleted.
        client = new RemoteStreamClient(*stream, component);
    }
    // What the RTMP layer does with a data message on the stream.
    void deliver(const QString& name, const rtmp::AmfValues& arguments) { stream->client().invoke(name, arguments); }

    runtime::SimulatedRuntime rt;
    Facility facility{rt};
    Party party{rt, facility.url()};
    std::unique_ptr<rtmp::Stream> stream;
    FakeComponent component;
    QPointer<RemoteStreamClient> client;
};

// Short makers of AMF values, so that each row of the tables fits its arguments on a line or two.
AmfValue n(double v) { return AmfValue::number(v); }
AmfValue s(const char* v) { return AmfValue::string(QString::fromLatin1(v)); }
AmfValue b(bool v) { return AmfValue::boolean(v); }

} // namespace

// Each row sends one message and expects exactly one operation, or none. Rows without an operation
// are still valid messages: they must be handled and must not be reported as ignored.
TEST_F(RemoteStreamClientTest, EachMessageReachesItsOperation)
{
    struct Case {
        const char* label;
        QString message;
        rtmp::AmfValues arguments;
        QString operation; // empty: none
    };
    // Some rows mark a limit: 8192 is the largest size taken, and a loss of 1.05 passes because
    // the range goes up to 2. Metadata announces a stream change, but its width is not stored,
    // hence "none". Stream names are compared with regard to case, so "Visitor" is another stream
    // than "visitor".
    const Case cases[] = {
        {"video muted", QStringLiteral("onVideoMuted"), {b(true)}, QStringLiteral("remoteVideoMuteChanged true")},
        {"video unmuted", QStringLiteral("onVideoMuted"), {b(false)}, QStringLiteral("remoteVideoMuteChanged false")},
        {"resolution",
         QStringLiteral("onResolutionChanged"),
         {n(640), n(480)},
         QStringLiteral("remoteStreamChanged own 640x480")},
        {"largest resolution",
         QStringLiteral("onResolutionChanged"),
         {n(8192), n(1)},
         QStringLiteral("remoteStreamChanged own 8192x1")},
        {"metadata",
         QStringLiteral("onMetaData"),
         {rtmp::amfObject({{QStringLiteral("width"), n(1)}})},
         QStringLiteral("remoteStreamChanged own none")},
        {"request with camera", QStringLiteral("onRequestVideoMuted"), {}, QStringLiteral("fireOnVideoMuted false")},
        {"our stream's loss",
         QStringLiteral("onAdaptiveQualityChange"),
         {s("mp4:visitor.f4v"), n(0.3)},
         QStringLiteral("remoteUpdateAdaptiveQuality 0.3")},
        {"a loss above 1",
         QStringLiteral("onAdaptiveQualityChange"),
         {s("mp4:visitor.f4v"), n(1.05)},
         QStringLiteral("remoteUpdateAdaptiveQuality 1.05")},
        {"another stream's loss", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:resident.f4v"), n(0.3)}, {}},
        {"our stream's name in other case",
         QStringLiteral("onAdaptiveQualityChange"),
         {s("mp4:Visitor.f4v"), n(0.3)},
         {}},
        {"stop playing", QStringLiteral("stopPlaying"), {s("mp4:visitor.f4v")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        component.operations.clear();
        // Without this the 8192x1 of the row before would still be in the settings when the
        // metadata row expects "none".
        component.settings().setRemoteVideoSize(std::nullopt);
        EXPECT_TRUE(stream->client().handles(c.message));
        deliver(c.message, c.arguments);
        EXPECT_EQ(component.operations, c.operation.isEmpty() ? QStringList() : QStringList{c.operation});
    }
    // The list is not cleared between rows, so this covers all of them, the reports about other
    // streams included.
    EXPECT_TRUE(component.ignored.isEmpty()) << component.ignored.join(QLatin1Char('\n')).toStdString();

    // Without a camera on the published stream the answer is "muted".
    component.cameraAttached = false;
    component.operations.clear();
    deliver(QStringLiteral("onRequestVideoMuted"), {});
    EXPECT_EQ(component.operations, QStringList{QStringLiteral("fireOnVideoMuted true")});
    // Nothing published yet: no report is about our stream, the empty name included.
    component.publishName.reset();
    component.operations.clear();
    deliver(QStringLiteral("onAdaptiveQualityChange"), {s(""), n(0.3)});
    EXPECT_TRUE(component.operations.isEmpty());
}

// A message with the wrong number, type or range of arguments must change nothing and give the
// component one reason. Nothing is converted: the text "640" is not taken as a size, nor the
// number 1 as a true flag.
TEST_F(RemoteStreamClientTest, MalformedMessagesAreIgnoredAndTheComponentHearsWhy)
{
    // NaN needs rows of its own because each ordered comparison with it is false: a check that
    // only asks whether a value is below 0 or above 2 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        QString message;
        rtmp::AmfValues arguments;
    };
    // The range rows sit just outside what is accepted: 8193 next to 8192, 0 below the smallest
    // size of 1, and 2.01 and -0.1 around the loss range from 0 to 2. The order matters at the
    // end: the last row must be one about the loss rate.
    const Case cases[] = {
        {"mute without a flag", QStringLiteral("onVideoMuted"), {}},
        {"mute as a text", QStringLiteral("onVideoMuted"), {s("true")}},
        {"mute as a number", QStringLiteral("onVideoMuted"), {n(1)}},
        {"mute with two flags", QStringLiteral("onVideoMuted"), {b(true), b(false)}},
        {"resolution as text", QStringLiteral("onResolutionChanged"), {s("640"), s("480")}},
        {"resolution with one size", QStringLiteral("onResolutionChanged"), {n(640)}},
        {"resolution with three sizes", QStringLiteral("onResolutionChanged"), {n(640), n(480), n(3)}},
        {"width 0", QStringLiteral("onResolutionChanged"), {n(0), n(480)}},
        {"negative height", QStringLiteral("onResolutionChanged"), {n(640), n(-480)}},
        {"width above 8192", QStringLiteral("onResolutionChanged"), {n(8193), n(480)}},
        {"fractional width", QStringLiteral("onResolutionChanged"), {n(640.5), n(480)}},
        {"NaN height", QStringLiteral("onResolutionChanged"), {n(640), n(nan)}},
        {"infinite width", QStringLiteral("onResolutionChanged"), {n(inf), n(480)}},
        {"request with an argument", QStringLiteral("onRequestVideoMuted"), {b(true)}},
        {"loss without a name", QStringLiteral("onAdaptiveQualityChange"), {n(0.3)}},
        {"loss as text", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:visitor.f4v"), s("0.3")}},
        {"name as a number", QStringLiteral("onAdaptiveQualityChange"), {n(7), n(0.3)}},
        {"NaN loss", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:visitor.f4v"), n(nan)}},
        {"negative loss", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:visitor.f4v"), n(-0.1)}},
        {"loss above 2", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:visitor.f4v"), n(2.01)}},
        {"infinite loss", QStringLiteral("onAdaptiveQualityChange"), {s("mp4:visitor.f4v"), n(inf)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each row, so a size of 1 means that this very message was reported, and only
        // once.
        component.ignored.clear();
        deliver(c.message, c.arguments);
        ASSERT_EQ(component.ignored.size(), 1);
        EXPECT_TRUE(component.ignored[0].startsWith(c.message + QStringLiteral(": ")))
            << component.ignored[0].toStdString();
    }
    // Operations are not cleared in the loop, so one check here answers for every row. The empty
    // size likewise shows that no row stored a resolution, not even one whose first value was
    // valid.
    EXPECT_TRUE(component.operations.isEmpty()) << component.operations.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(component.settings().remoteVideoSize().has_value());
    // After the loop the list holds the report of the last row alone, the infinite loss.
    EXPECT_EQ(component.ignored.last(),
              QStringLiteral("onAdaptiveQualityChange: the loss rate is not a number from 0 to 2"));
}

TEST_F(RemoteStreamClientTest, LivesAsLongAsItsStream)
{
    // The client can be found from its stream, so other code needs no pointer to it. The flag set
    // below is read back through this lookup to show that it leads to the same object.
    EXPECT_EQ(RemoteStreamClient::of(stream.get()), client.data());
    EXPECT_FALSE(client->playbackStarted());
    client->setPlaybackStarted(true);
    EXPECT_TRUE(RemoteStreamClient::of(stream.get())->playbackStarted());
    EXPECT_EQ(client->stream(), stream.get());

    // Dropped before its stream, it takes its handlers along.
    delete client.data();
    // These are the names the client handles. If one stayed registered after the delete, the
    // stream would call into an object that no longer exists; the message delivered next checks
    // that nothing arrives.
    for (const char* name : {"onVideoMuted", "onResolutionChanged", "onRequestVideoMuted", "onAdaptiveQualityChange",
                             "stopPlaying", "onMetaData"})
        EXPECT_FALSE(stream->client().handles(QString::fromLatin1(name))) << name;
    deliver(QStringLiteral("onVideoMuted"), {b(true)});
    EXPECT_TRUE(component.operations.isEmpty());

    // Otherwise it goes with the stream.
    client = new RemoteStreamClient(*stream, component);
    stream.reset();
    EXPECT_TRUE(client.isNull());
}
