// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Microphone.h"
#include "platform/runtime/Clock.h"

#include <QAudioDevice>
#include <QThread>

namespace kivora::media {

class QtMicrophoneWorker;

// A device microphone through Qt Multimedia: an audio source on its own
// thread, converted to 16 kHz mono and cut into 20 ms blocks. Qt 6.4 asks for
// no permission, so access counts as granted.
class QtMicrophone final : public Microphone {
    Q_OBJECT
public:
    QtMicrophone(const QAudioDevice& device, const runtime::Clock& clock, QObject* parent = nullptr);
    ~QtMicrophone() override;

private:
    void startCapture() override;
    void stopCapture() override;

    QAudioDevice _device;
    const runtime::Clock& _clock;
    QThread _thread;
    QtMicrophoneWorker* _worker = nullptr; // lives on _thread, deleted when it finishes
};

} // namespace kivora::media
