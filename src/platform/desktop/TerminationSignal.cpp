// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/TerminationSignal.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivora::desktop {

namespace {

const int SIGNALS[] = {SIGTERM, SIGINT};

// The socket pair between the handler and the event loop. A signal handler
// reaches no object, so its end is the one value kept outside any: [0] is
// read by the notifier, [1] written by the handler.
int signalSockets[2] = {-1, -1};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // Async-signal-safe; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const auto written = ::write(signalSockets[1], &byte, 1);
    errno = saved;
}

void closeSockets()
{
    for (int& fd : signalSockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

TerminationSignal::TerminationSignal(std::function<void()> onTermination, QObject* parent)
    : QObject(parent), _onTermination(std::move(onTermination))
{
    Q_ASSERT(signalSockets[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
        qWarning("termination signals: no socket pair (errno %d); they keep their default action", errno);
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : SIGNALS) {
        if (::sigaction(number, &action, nullptr) != 0) {
            qWarning("termination signals: signal %d cannot be handled (errno %d)", number, errno);
            for (const int other : SIGNALS)
                std::signal(other, SIG_DFL);
            closeSockets();
            return;
        }
    }
    _notifier = std::make_unique<QSocketNotifier>(signalSockets[0], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignal::readSignal);
}

TerminationSignal::~TerminationSignal()
{
    if (!_notifier)
        return;
    for (const int number : SIGNALS)
        std::signal(number, SIG_DFL);
    _notifier.reset();
    closeSockets();
}

void TerminationSignal::readSignal()
{
    char bytes[16];
    bool received = false;
    while (::read(signalSockets[0], bytes, sizeof bytes) > 0)
        received = true;
    if (received && _onTermination)
        _onTermination();
}

} // namespace kivora::desktop
