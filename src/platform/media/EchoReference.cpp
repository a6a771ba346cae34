// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/EchoReference.h"

#include <algorithm>

namespace kivora::media {

// Keeps samples in a first-in, first-out queue under one mutex: write appends at the back, read
// takes from the front.
void EchoReference::write(const qint16* samples, size_t count)
{
    std::lock_guard lock(_mutex);
    _samples.insert(_samples.end(), samples, samples + count);
    // A write that brings the queue to 16300 samples drops the oldest 300.
    if (_samples.size() > CAPACITY_SAMPLES)
        _samples.erase(_samples.begin(), _samples.begin() + qsizetype(_samples.size() - CAPACITY_SAMPLES));
}

std::vector<qint16> EchoReference::read(size_t count)
{
    std::vector<qint16> out(count, 0);
    std::lock_guard lock(_mutex);
    // With 200 samples queued, a read of 320 returns those, then 120 zeros.
    const size_t n = std::min(count, _samples.size());
    std::copy_n(_samples.begin(), n, out.begin());
    _samples.erase(_samples.begin(), _samples.begin() + qsizetype(n));
    return out;
}

void EchoReference::clear()
{
    std::lock_guard lock(_mutex);
    _samples.clear();
}

} // namespace kivora::media
