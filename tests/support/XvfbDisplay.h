// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QSize>
#include <QString>

#include <sys/types.h>

namespace kivora::test {

// A private X server (Xvfb) for one test program. It picks a free display
// number itself (-displayfd), so parallel tests never share or race for one.
// Start it before the GUI application exists and stop it after that is gone.
class XvfbDisplay {
public:
    static constexpr int START_TIMEOUT_MS = 30'000;
    static constexpr int STOP_TIMEOUT_MS = 10'000;

    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server with one screen of the given size at 24 bits and GLX;
    // false, with the reason in *error, when it does not come up in time.
    bool start(QString* error, QSize screen = QSize(2560, 1600));
    // Terminates the server and waits for it (killing it after STOP_TIMEOUT_MS).
    void stop();

    bool running() const { return _pid > 0; }
    // The server's process id while running, else -1.
    pid_t pid() const { return _pid; }
    // ":N" while running, empty otherwise.
    QString name() const;

private:
    pid_t _pid = -1;
    int _number = -1;
};

} // namespace kivora::test
