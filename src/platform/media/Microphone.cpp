// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/Microphone.h"

#include <algorithm>

namespace kivora::media {

// Holds the speech settings and fans captured blocks out to the attached queues. Attaching,
// detaching and mute changes all end in updateCapture, which starts or stops the subclass's
// capture only when the wanted state differs from _capturing. The consumer list is shared with the
// thread that calls deliver, so a mutex guards it; the settings and _capturing are used without
// it.
Microphone::Microphone(QString name, PermissionBehaviour permission, QObject* parent)
    : CaptureDevice(std::move(name), permission, parent)
{
    connect(this, &CaptureDevice::mutedChanged, this, [this] { updateCapture(); });
}

Microphone::~Microphone() = default;

// stopCapture is virtual and pure here, so this has to run while the subclass still exists. The
// flag makes a second call do nothing.
void Microphone::shutDown()
{
    if (_capturing) {
        _capturing = false;
        stopCapture();
    }
}

// Setting a value that is already in force emits no signal.
void Microphone::update(const SpeechEncoding& next)
{
    if (next == _encoding)
        return;
    _encoding = next;
    Q_EMIT encodingChanged();
}

bool Microphone::setCodec(SpeechEncoding::Codec codec)
{
    SpeechEncoding next = _encoding;
    next.codec = codec;
    update(next);
    return true;
}

bool Microphone::setEncodeQuality(int quality)
{
    if (quality < 0 || quality > SpeechEncoding::MAX_ENCODE_QUALITY)
        return false;
    SpeechEncoding next = _encoding;
    next.encodeQuality = quality;
    update(next);
    return true;
}

bool Microphone::setSilenceLevel(int level)
{
    if (level < 0 || level > SpeechEncoding::MAX_SILENCE_LEVEL)
        return false;
    SpeechEncoding next = _encoding;
    next.silenceLevel = level;
    update(next);
    return true;
}

bool Microphone::setGain(double gain)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(gain >= 0.0 && gain <= SpeechEncoding::MAX_GAIN))
        return false;
    SpeechEncoding next = _encoding;
    next.gain = gain;
    update(next);
    return true;
}

void Microphone::setEchoSuppression(bool enabled)
{
    SpeechEncoding next = _encoding;
    next.echoSuppression = enabled;
    update(next);
}

void Microphone::addConsumer(const std::shared_ptr<AudioQueue>& queue)
{
    {
        std::lock_guard lock(_consumersMutex);
        // A queue attached twice is kept once, so it gets each block once.
        if (std::find(_consumers.begin(), _consumers.end(), queue) == _consumers.end())
            _consumers.push_back(queue);
    }
    // updateCapture locks the same non-recursive mutex, so the block above must have released it.
    updateCapture();
}

void Microphone::removeConsumer(const std::shared_ptr<AudioQueue>& queue)
{
    {
        std::lock_guard lock(_consumersMutex);
        _consumers.erase(std::remove(_consumers.begin(), _consumers.end(), queue), _consumers.end());
    }
    updateCapture();
}

void Microphone::deliver(const AudioBlock& block)
{
    // The lock is held across the pushes: once removeConsumer has returned, no further block
    // reaches that queue.
    std::lock_guard lock(_consumersMutex);
    for (const auto& consumer : _consumers)
        consumer->push(block);
}

void Microphone::updateCapture()
{
    bool wanted = false;
    {
        std::lock_guard lock(_consumersMutex);
        wanted = !_consumers.empty();
    }
    wanted = wanted && !muted();
    if (wanted == _capturing)
        return;
    // Set before the call, and with the mutex released, so a subclass may deliver blocks or wait
    // for its capture thread inside startCapture or stopCapture.
    _capturing = wanted;
    if (wanted)
        startCapture();
    else
        stopCapture();
}

} // namespace kivora::media
