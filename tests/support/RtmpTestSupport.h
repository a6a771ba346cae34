#pragma once

// What the RTMP tests on real sockets share: a production runtime in a
// temporary folder, waiting for a condition on the event loop, free ports.

#include "platform/runtime/QtRuntime.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kivora::testing {

// Generous: the tests must pass on a busy two-core machine.
inline constexpr int WAIT_MS = 30'000;

using kivora::test::waitFor;

// A loopback port that nothing listens on at the moment of asking.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct TestRuntime {
    QTemporaryDir dir;
    std::unique_ptr<runtime::QtRuntime> runtime;
    TestRuntime()
    {
        runtime::AppInfo info;
        info.storageDirectory = dir.path();
        runtime = std::make_unique<runtime::QtRuntime>(info);
    }
};

} // namespace kivora::testing
