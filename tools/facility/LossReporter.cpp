// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "LossReporter.h"

#include "platform/runtime/Runtime.h"

#include <cmath>
#include <numeric>

namespace kivora::facility {

LossReporter::LossReporter(runtime::Runtime& runtime, std::function<double()> lossRate, QObject* parent)
    : QObject(parent),
      _lossRate(std::move(lossRate)),
      _sampleTimer(runtime.createTimer(SAMPLE_INTERVAL_MS, 0)),
      _reportTimer(runtime.createTimer(REPORT_INTERVAL_MS, 0))
{
    connect(_sampleTimer.get(), &runtime::Timer::tick, this, &LossReporter::sample);
    connect(_reportTimer.get(), &runtime::Timer::tick, this, &LossReporter::judge);
}

LossReporter::~LossReporter() = default;

void LossReporter::start()
{
    _sampleTimer->start();
    _reportTimer->start();
}

void LossReporter::stop()
{
    _sampleTimer->reset();
    _reportTimer->reset();
    _samples.clear();
}

double LossReporter::averageLoss() const
{
    // Avoids dividing by zero, and 0 also keeps judge() quiet until there is a sample.
    if (_samples.empty())
        return 0;
    return std::accumulate(_samples.begin(), _samples.end(), 0.0) / double(_samples.size());
}

void LossReporter::sample()
{
    const double loss = _lossRate();
    // A single NaN would make the average NaN while it stayed in the window, and since NaN is
    // never above the threshold, no report would go out.
    if (!std::isfinite(loss))
        return;
    _samples.push_back(loss);
    // Ten samples 500 ms apart span 5 seconds, the same as one report interval.
    while (_samples.size() > WINDOW)
        _samples.pop_front();
}

void LossReporter::judge()
{
    const double loss = averageLoss();
    // Strictly above: nine samples of 0 and one of 0.6 average 0.06 and are reported, while an
    // average of exactly 0.05 is not.
    if (loss > LOSS_THRESHOLD)
        Q_EMIT lossReport(loss);
}

} // namespace kivora::facility
