// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Stand-ins for the publish pipeline's devices and coders: a camera that
// delivers exactly what the test gives it, and coders that fail on purpose.

#include "support/WaitFor.h"

#include "platform/media/Camera.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/SpeexCodec.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/Clock.h"

#include <QTimer>

#include <atomic>

namespace kivora::media::test {

// A camera that delivers the frames the test hands it, so the test knows
// every frame that went in. Capture "runs" while a consumer is attached.
class ScriptedCamera final : public Camera {
public:
    ScriptedCamera() : Camera(QStringLiteral("scripted"), true, PermissionBehaviour::Granted, nullptr) {}
    ~ScriptedCamera() override { shutDown(); }

    QList<CaptureFormat> formats() const override { return {{1920, 1080, 1.0, 60.0}}; }
    // Delivers whatever is asked.
    std::optional<CaptureModeChoice> chooseMode(const CaptureMode& request) const override
    {
        return CaptureModeChoice{{request.width, request.height, 1.0, 60.0}, request};
    }
    bool capturing() const { return _capturing; }
    void push(const VideoFrame& frame) { deliver(frame); }

    // Delivers count stamped synthetic frames of the delivered mode at its
    // rate, by real time, numbered from 0 as a camera numbers them; false
    // when capture did not run throughout.
    bool deliverPaced(const runtime::Clock& clock, quint64 count)
    {
        quint64 sent = 0;
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (sent == count || !_capturing)
                return;
            VideoFrame frame = SyntheticPattern::render(width(), height(), sent++, clock.currentTimeMs());
            frame.timestampMs = clock.millisSinceStart();
            push(frame);
        });
        pace.start(int(1000.0 / fps()));
        return kivora::test::waitFor([&] { return sent == count || !_capturing; }, 120'000) && sent == count;
    }

private:
    void startCapture(const CaptureModeChoice&) override { _capturing = true; }
    void stopCapture() override { _capturing = false; }

    bool _capturing = false;
};

// What the failing coders are to do, and what they did; shared by every
// coder a pipeline makes (it makes a new one after a failed open) and read
// on the test's thread.
struct CoderFailures {
    int videoOpenFailures = 0; // the first this many opens fail
    int everyPicture = 0; // every n-th picture fails; 0: none
    int everySound = 0; // every n-th sound frame fails; 0: none

    std::atomic<int> videoOpens = 0;
    std::atomic<int> pictures = 0;
    std::atomic<int> sounds = 0;
    std::atomic<int> videoFailed = 0;
    std::atomic<int> soundFailed = 0;
};

// H264Encoder that fails as planned.
class FailingVideoCoder final : public VideoCoder {
public:
    explicit FailingVideoCoder(CoderFailures& plan) : _plan(plan) {}

    Expected<bool, QString> configure(const H264Settings& settings) override
    {
        if (!_real.isOpen() && ++_plan.videoOpens <= _plan.videoOpenFailures) {
            ++_plan.videoFailed;
            return unexpected(QStringLiteral("forced open failure"));
        }
        return _real.configure(settings);
    }
    const H264Settings& settings() const override { return _real.settings(); }
    bool isOpen() const override { return _real.isOpen(); }
    const QByteArray& decoderConfiguration() const override { return _real.decoderConfiguration(); }
    void forceKeyFrame() override { _real.forceKeyFrame(); }
    Expected<std::vector<EncodedVideo>, QString> encode(const VideoFrame& frame, qint64 ptsMs) override
    {
        if (_plan.everyPicture > 0 && ++_plan.pictures % _plan.everyPicture == 0) {
            ++_plan.videoFailed;
            return unexpected(QStringLiteral("forced encoding failure"));
        }
        return _real.encode(frame, ptsMs);
    }

private:
    CoderFailures& _plan;
    H264Encoder _real;
};

// SpeexEncoder that fails as planned.
class FailingSpeechCoder final : public SpeechCoder {
public:
    explicit FailingSpeechCoder(CoderFailures& plan) : _plan(plan) {}

    Expected<bool, QString> configure(int quality) override { return _real.configure(quality); }
    Expected<QByteArray, QString> encode(const std::vector<qint16>& frame) override
    {
        if (_plan.everySound > 0 && ++_plan.sounds % _plan.everySound == 0) {
            ++_plan.soundFailed;
            return unexpected(QStringLiteral("forced encoding failure"));
        }
        return _real.encode(frame);
    }

private:
    CoderFailures& _plan;
    SpeexEncoder _real;
};

} // namespace kivora::media::test
