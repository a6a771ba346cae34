#pragma once

#include <QObject>

namespace kivora::runtime {

// The cancellable "exiting" notification: any listener may cancel the exit.
class ExitRequest {
public:
    void cancel() { _cancelled = true; }
    bool cancelled() const { return _cancelled; }

private:
    bool _cancelled = false;
};

// Application-wide notifications of the runtime.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends "exiting" to every listener; true when no listener cancelled it.
    bool notifyExiting();

Q_SIGNALS:
    void exiting(kivora::runtime::ExitRequest& request);
};

} // namespace kivora::runtime
