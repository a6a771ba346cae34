// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

// The other party's simple watch over the stream it plays: it samples the
// stream's video loss every SAMPLE_INTERVAL_MS and, every REPORT_INTERVAL_MS,
// reports the average of the last WINDOW samples when it is above
// LOSS_THRESHOLD, so that the visitor lowers what it sends.
class LossReporter : public QObject {
    Q_OBJECT
public:
    static constexpr int SAMPLE_INTERVAL_MS = 500;
    static constexpr int REPORT_INTERVAL_MS = 5000;
    static constexpr int WINDOW = 10;
    static constexpr double LOSS_THRESHOLD = 0.05;

    // lossRate reads the played stream's loss now, a fraction from 0 to 1.
    LossReporter(runtime::Runtime& runtime, std::function<double()> lossRate, QObject* parent = nullptr);
    ~LossReporter() override;

    void start();
    // Stops and forgets the samples.
    void stop();
    // The average of the samples kept; 0 with none.
    double averageLoss() const;

Q_SIGNALS:
    void lossReport(double averageLoss);

private:
    void sample();
    void judge();

    std::function<double()> _lossRate;
    std::deque<double> _samples;
    std::unique_ptr<runtime::Timer> _sampleTimer;
    std::unique_ptr<runtime::Timer> _reportTimer;
};

} // namespace kivora::facility
