// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PrivateSessionBus.h"

#include "support/WaitFor.h"

namespace kivora::test {

PrivateSessionBus::PrivateSessionBus()
{
    // With --nofork the daemon stays our child process and can be stopped through _daemon. It
    // chooses a socket name in the temporary folder and prints the full address on standard
    // output, where it is read below.
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + _dir.path()});
    if (!_daemon.waitForStarted(30'000)) {
        _failure = QStringLiteral("dbus-daemon did not start: ") + _daemon.errorString();
        return;
    }
    // Waiting ends also when the daemon exits, so a daemon that fails early is reported without
    // delay.
    waitFor([this] { return _daemon.canReadLine() || _daemon.state() == QProcess::NotRunning; });
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    if (_address.isEmpty())
        _failure =
            QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(_daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Asks politely first and kills after ten seconds; the last wait collects the killed process.
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        if (!_daemon.waitForFinished(10'000))
            _daemon.kill();
        _daemon.waitForFinished(10'000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) const
{
    return QDBusConnection::connectToBus(_address, name);
}

} // namespace kivora::test
