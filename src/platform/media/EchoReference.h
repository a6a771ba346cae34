// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

#include <deque>
#include <mutex>
#include <vector>

namespace kivora::media {

// What the speaker has played, kept for the echo canceller: the sound output
// writes mono samples as it hands them to the device, the microphone side
// reads them frame by frame. Holds at most a second; older sound is dropped.
class EchoReference {
public:
    static constexpr size_t CAPACITY_SAMPLES = 16000;

    void write(const qint16* samples, size_t count);
    // count samples, zeros where nothing was played.
    std::vector<qint16> read(size_t count);
    void clear();

private:
    std::mutex _mutex;
    std::deque<qint16> _samples;
};

} // namespace kivora::media
