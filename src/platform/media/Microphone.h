// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/HandoffQueue.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kivora::media {

using AudioQueue = HandoffQueue<AudioBlock>;

// How the microphone's sound is to be treated and coded.
struct SpeechEncoding {
    enum class Codec { Speex };
    static constexpr int MAX_ENCODE_QUALITY = 10;
    static constexpr int MAX_SILENCE_LEVEL = 100;
    static constexpr double MAX_GAIN = 100.0;
    static constexpr double UNITY_GAIN = 50.0;

    Codec codec = Codec::Speex;
    int encodeQuality = 6; // Speex quality 0-10
    int silenceLevel = 10; // activity 0-100 below which nothing is sent; 0: always send
    double gain = UNITY_GAIN; // 0-100, 50 leaves the level as it is
    bool echoSuppression = false;
    friend bool operator==(const SpeechEncoding&, const SpeechEncoding&) = default;
};

// A microphone: its speech settings and the consumers its sound goes to, in
// blocks of 16 kHz mono samples pushed from a capture thread. Called on the
// main thread; capture runs while a consumer is attached and access is granted.
class Microphone : public CaptureDevice {
    Q_OBJECT
public:
    Microphone(QString name, PermissionBehaviour permission, QObject* parent);
    ~Microphone() override;

    // Setters refuse values outside their range and then change nothing.
    bool setCodec(SpeechEncoding::Codec codec);
    bool setEncodeQuality(int quality);
    bool setSilenceLevel(int level);
    bool setGain(double gain);
    void setEchoSuppression(bool enabled);
    const SpeechEncoding& encoding() const { return _encoding; }

    void addConsumer(const std::shared_ptr<AudioQueue>& queue);
    void removeConsumer(const std::shared_ptr<AudioQueue>& queue);

Q_SIGNALS:
    void encodingChanged();

protected:
    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    // Any thread.
    void deliver(const AudioBlock& block);
    // Subclasses call this from their destructor so capture ends before they go.
    void shutDown();

private:
    void update(const SpeechEncoding& next);
    void updateCapture();

    SpeechEncoding _encoding;
    bool _capturing = false;
    mutable std::mutex _consumersMutex;
    std::vector<std::shared_ptr<AudioQueue>> _consumers;
};

} // namespace kivora::media
