// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivora::test {

namespace {

// Waits for the child without blocking past the deadline; true once reaped.
bool reap(pid_t pid, QDeadlineTimer deadline)
{
    // The child is polled every 10 ms with WNOHANG, because a blocking waitpid could not give up
    // at the deadline.
    while (true) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        // waitpid returns 0 while the child still runs. An error such as ECHILD means there is
        // nothing left to wait for and counts as reaped; EINTR only leads to another round.
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        // Checked after waitpid, so even an expired deadline gets one attempt.
        if (deadline.hasExpired())
            return false;
        ::usleep(10'000);
    }
}

} // namespace

XvfbDisplay::~XvfbDisplay() { stop(); }

QString XvfbDisplay::name() const { return running() ? QStringLiteral(":%1").arg(_number) : QString(); }

bool XvfbDisplay::start(QString* error, QSize screen)
{
    // A second start() ends the earlier server first, as its pid would otherwise be overwritten
    // and lost.
    stop();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Both strings are built before the fork, since allocating memory in the child is not
    // async-signal-safe. The default size gives "2560x1600x24".
    const QByteArray fd = QByteArray::number(fds[1]);
    const QByteArray geometry = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";

    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // no server outlives a crashed test
        ::fcntl(fds[1], F_SETFD, 0); // the write end survives exec
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", geometry.constData(), "-nolisten", "tcp",
                 "-noreset", "+extension", "GLX", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Stored before the wait below, so that stop() can end the child if the start fails.
    _pid = pid;

    // Xvfb writes the display number and a line break once it accepts clients.
    QByteArray number;
    QDeadlineTimer deadline(START_TIMEOUT_MS);
    while (!number.endsWith('\n')) {
        pollfd p{fds[0], POLLIN, 0};
        // The deadline covers the whole number, not each byte. The minimum of 1 ms keeps the
        // timeout from going negative, which would make poll wait forever.
        const int ready = ::poll(&p, 1, static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            *error = QStringLiteral("Xvfb did not report its display within %1 ms").arg(START_TIMEOUT_MS);
            break;
        }
        char c;
        // With the parent's write end closed, read returns 0 once the child is gone, also when
        // exec failed.
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0) {
            *error = QStringLiteral("Xvfb ended before reporting its display (is the xvfb package installed?)");
            break;
        }
        number.append(c);
        if (number.size() > 16) {
            *error = QStringLiteral("Xvfb reported no display number");
            break;
        }
    }
    ::close(fds[0]);
    bool ok = false;
    // "99\n" gives 99. A "9" cut off by a timeout converts too, so the line break is required as
    // well.
    _number = number.trimmed().toInt(&ok);
    if (!number.endsWith('\n') || !ok) {
        stop();
        return false;
    }
    return true;
}

void XvfbDisplay::stop()
{
    // Makes repeated calls harmless and keeps kill() away from pid -1, which would signal every
    // process it may reach.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    if (!reap(_pid, QDeadlineTimer(STOP_TIMEOUT_MS))) {
        ::kill(_pid, SIGKILL);
        reap(_pid, QDeadlineTimer(STOP_TIMEOUT_MS));
    }
    _pid = -1;
    _number = -1;
}

} // namespace kivora::test
