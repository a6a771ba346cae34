// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "LossReporter.h"
#include "PartyBitrateControl.h"
#include "PictureWatch.h"

#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SoundOutput.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"

#include <QObject>
#include <QSize>

#include <memory>
#include <optional>

namespace kivora::runtime {
class Runtime;
class Clock;
} // namespace kivora::runtime

namespace kivora::facility {

// The person at the facility, as a second client of our RTMP layer with a
// synthetic camera and microphone: it publishes the name the visitor plays
// and plays the name the visitor publishes, and speaks the data messages the
// two parties' clients exchange on their streams:
// - it sends "onResolutionChanged" (its camera's size) at its publish start,
//   when its size changes and when asked to announce itself, and
//   "onVideoMuted" when its mute changes;
// - once its played stream has media of a new publisher, it asks with
//   "onRequestVideoMuted", and answers the visitor's "onRequestVideoMuted"
//   with "onVideoMuted" (true when no camera goes out);
// - its LossReporter sends "onAdaptiveQualityChange" (the played name, the
//   loss) when what it plays loses video; a visitor's report naming its own
//   published stream goes to its PartyBitrateControl, which steers its
//   camera with the visitor's own adapter and rules, its bandwidth tests
//   run by the link test set (setLinkTest), within the camera's configured
//   bandwidth.
// Messages with the wrong arguments are not acted on (messageIgnored).
class OtherParty : public QObject {
    Q_OBJECT
public:
    static inline const QString ON_RESOLUTION_CHANGED = QStringLiteral("onResolutionChanged");
    static inline const QString ON_VIDEO_MUTED = QStringLiteral("onVideoMuted");
    static inline const QString ON_REQUEST_VIDEO_MUTED = QStringLiteral("onRequestVideoMuted");
    static inline const QString ON_ADAPTIVE_QUALITY_CHANGE = QStringLiteral("onAdaptiveQualityChange");

    struct Settings {
        QString url;
        QString publishName; // on the wire: what the visitor plays
        QString playName; // on the wire: what the visitor publishes
        int width = 320;
        int height = 240;
        double fps = 15;
        int bandwidth = 40'000; // bytes per second
        int quality = 0;
    };

    // deviceClock is read on the capture threads and must be safe there.
    OtherParty(runtime::Runtime& runtime, const runtime::Clock& deviceClock, Settings settings,
               QObject* parent = nullptr);
    ~OtherParty() override;

    // Connects; false when the URL is refused at once. Publishing and playing
    // follow the connect.
    bool start();
    bool isConnected() const;
    bool isPublishing() const { return _publishing; }
    bool isPlaying() const { return _playing; }
    QString publishName() const { return _settings.publishName; }
    QString playName() const { return _settings.playName; }

    // Ends the published stream (the visitor hears "…UnpublishNotify").
    void unpublish();
    // Publishes again under the publish name, ending the running stream first.
    void republish();
    // Publishes under another name from now on; the running stream ends
    // once the new one has started, after publishStarted.
    void publishUnder(const QString& name);
    // The camera off the published stream or back, saying nothing.
    void setVideo(bool on);
    bool videoOn() const { return _videoOn; }
    // False, changing nothing, below 1 byte a second. The adapter raises the
    // camera no higher from then on, until setVideo(true).
    bool setVideoBandwidth(int bytesPerSecond);
    // The camera off or back, with "onVideoMuted".
    void setMuted(bool muted);
    bool setResolution(int width, int height);
    // Sends "onResolutionChanged" now, for a visitor that has just begun to play.
    void announce();
    // The next picture published is a key frame.
    void requestKeyFrame();

    media::Camera& camera() { return *_camera; }
    // Observed; the test of the link to the visitor that the adapter's bandwidth tests run.
    void setLinkTest(LinkTest* test) { _bitrate.setLinkTest(test); }
    PartyBitrateControl& bitrateControl() { return _bitrate; }
    rtmp::Stream* publishedStream() const { return _published.get(); }
    rtmp::Stream* playedStream() const { return _played.get(); }
    // The pipelines of the running streams, or null.
    const media::PublishPipeline* publishPipeline() const;
    const media::PlayPipeline* playPipeline() const;
    PictureWatch& pictures() { return _pictures; }
    // Where the visitor's sound plays: the clocked output, at its real rate.
    media::SoundOutput& speaker() { return *_speaker; }
    double averagePlayLoss() const { return _lossReporter.averageLoss(); }

    // What the visitor said on its stream; the size is the last announced.
    std::optional<QSize> visitorResolution() const { return _visitorResolution; }
    std::optional<bool> visitorVideoMuted() const { return _visitorMuted; }
    // The size of the visitor's pictures as decoded.
    QSize visitorDecodedSize() const;

Q_SIGNALS:
    void connected();
    void publishStarted();
    void playStarted();
    // source: "connection", "publish" or "play".
    void statusReceived(const QString& source, const kivora::rtmp::Status& status);
    void visitorResolutionChanged(int width, int height);
    void visitorVideoMuteChanged(bool muted);
    void videoMuteRequested();
    // "onVideoMuted" sent in answer to the visitor's request.
    void videoMuteRequestAnswered(bool muted);
    // "onAdaptiveQualityChange" sent about what it plays.
    void lossReported(double loss);
    // The visitor's loss report about this party's stream, and the camera
    // bandwidth once the adapter heard it.
    void visitorLossReported(double loss, int bandwidth);
    void messageIgnored(const QString& name, const QString& why);
    void failed(const QString& reason);

private:
    void onConnectionStatus(const rtmp::Status& status);
    void startPublishing(bool keepRunningStream = false);
    void dropLeavingStream();
    void startPlaying();
    void onPublishStatus(const rtmp::Status& status);
    void onPlayStatus(const rtmp::Status& status);
    void onPlayedMedia();
    void installHandlers(rtmp::Stream& stream);
    void send(const QString& name, const rtmp::AmfValues& arguments);
    void sendVideoMuted(bool muted);
    void attachCamera(bool attached);

    runtime::Runtime& _runtime;
    Settings _settings;
    std::unique_ptr<media::Camera> _camera;
    std::unique_ptr<media::Microphone> _microphone;
    // Keeps the microphone capturing between published streams: the
    // synthetic microphone's capture thread must not be started a second time.
    std::shared_ptr<media::AudioQueue> _microphoneHold;
    std::unique_ptr<rtmp::Connection> _connection;
    std::unique_ptr<rtmp::Stream> _published;
    std::unique_ptr<media::StreamPublisher> _publisher;
    // The stream that publishUnder replaces, until the new one runs.
    std::unique_ptr<rtmp::Stream> _leaving;
    std::unique_ptr<media::StreamPublisher> _leavingPublisher;
    std::unique_ptr<media::SoundOutput> _speaker; // outlives the player, which plays into it
    std::unique_ptr<rtmp::Stream> _played;
    std::unique_ptr<media::StreamPlayer> _player;
    PictureWatch _pictures;
    LossReporter _lossReporter;
    PartyBitrateControl _bitrate;
    bool _publishing = false;
    bool _playing = false;
    bool _videoOn = true;
    bool _muted = false;
    // The last "onVideoMuted" sent said that no video goes out.
    bool _saidMuted = false;
    bool _requestDue = false;
    std::optional<QSize> _visitorResolution;
    std::optional<bool> _visitorMuted;
};

} // namespace kivora::facility
