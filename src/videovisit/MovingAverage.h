// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

#include <vector>

namespace kivora::videovisit {

// The mean of the last values pushed, over a window of fixed size.
class MovingAverage {
public:
    static constexpr qint32 DEFAULT_SAMPLE_SIZE = 10;

    // A size of 0 or less holds DEFAULT_SAMPLE_SIZE values.
    explicit MovingAverage(qint32 historyLength = DEFAULT_SAMPLE_SIZE);

    // Once the window is full, each value replaces the oldest.
    void push(double value);
    // The mean of the last min(size, pushed) values; NaN before the first push.
    double average() const;

private:
    qint32 _historyLength;
    std::vector<double> _history;
    quint32 _count = 0;
};

} // namespace kivora::videovisit
