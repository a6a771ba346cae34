// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kivora::test {

// A dbus-daemon of the session kind that the test starts on a socket in a
// temporary folder and stops at the end; nothing outside the test reaches it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool started() const { return !_address.isEmpty(); }
    // The bus address, or why the daemon did not start.
    QString address() const { return _address; }
    QString failure() const { return _failure; }
    // A new connection to this bus under the given name (unique per test).
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QString _failure;
};

} // namespace kivora::test
