// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace kivora::desktop {

// Turns SIGTERM and SIGINT into a call of onTermination on the thread that
// made this object, from its event loop, so the program leaves through its
// normal exit path. One instance per process; while it lives it owns both
// signals' handlers, and on destruction restores the default ones.
class TerminationSignal final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(std::function<void()> onTermination, QObject* parent = nullptr);
    ~TerminationSignal() override;

    // Whether the handlers are in place (false when the socket pair or
    // sigaction failed; the signals then keep their default action).
    bool installed() const { return _notifier != nullptr; }

private:
    void readSignal();

    std::function<void()> _onTermination;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace kivora::desktop
