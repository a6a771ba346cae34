// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Microphone.h"
#include "platform/media/SyntheticSound.h"
#include "platform/runtime/Clock.h"

#include <QThread>

namespace kivora::media {

class SyntheticSoundWorker;

// A microphone that plays SyntheticSound into its consumers in 20 ms blocks
// at the real rate, from its own thread. Unless its sound is silence, each
// whole second of the wall clock carries SoundStamp's timing signal (its
// capture time), as the synthetic camera's pictures carry theirs.
class SyntheticMicrophone final : public Microphone {
    Q_OBJECT
public:
    // clock is read on the capture thread (see SyntheticCamera).
    SyntheticMicrophone(QString name, PermissionBehaviour permission, SyntheticSound::Kind kind,
                        const runtime::Clock& clock, QObject* parent = nullptr);
    ~SyntheticMicrophone() override;

    SyntheticSound::Kind kind() const { return _kind; }

private:
    void startCapture() override;
    void stopCapture() override;

    SyntheticSound::Kind _kind;
    const runtime::Clock& _clock;
    QThread _thread;
    SyntheticSoundWorker* _worker = nullptr; // lives on _thread, deleted when it finishes
};

} // namespace kivora::media
