// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kivora::runtime {

// A URL availability monitor: polls an address at an interval and reports
// each change of availability. A reply whose HTTP status is one of the
// accepted codes counts as available; anything else, a network failure
// included, as unavailable.
class UrlMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Polls at once, then at every interval; starting a running monitor changes nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // The last outcome; false before the first poll has ended.
    virtual bool available() const = 0;

Q_SIGNALS:
    // Each change of availability; report describes the outcome in plain words
    // (the address, the HTTP status or the network failure).
    void statusChanged(bool available, const QString& report);
};

// Makes a monitor of url that accepts the given codes and polls every intervalMs.
using UrlMonitorFactory =
    std::function<std::unique_ptr<UrlMonitor>(const QUrl& url, const QList<int>& acceptedCodes, int intervalMs)>;

} // namespace kivora::runtime
