// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace kivora::services {

// The handle of one settings service call. Exactly one signal is emitted,
// after the call that returned the handle has returned; the handle is
// deleted with its client soon after.
class AsyncToken : public QObject {
    Q_OBJECT
public:
    AsyncToken(QString operation, QObject* parent) : QObject(parent), _operation(std::move(operation)) {}
    const QString& operation() const { return _operation; }

    // The record a result carries, when it is one of type R.
    template <typename R>
    static std::shared_ptr<R> record(const QVariant& result)
    {
        return std::dynamic_pointer_cast<R>(result.value<BeanPtr>());
    }

Q_SIGNALS:
    // A BeanPtr for the record operations; for getPasswordResetEmail the
    // reply's text, or an invalid QVariant when it carried none.
    void result(const QVariant& value);
    void fault(const QString& description);
    // A value of the reply that did not fit its field and was clamped or left
    // out; emitted before the result, once for each such value.
    void note(const QString& text);

private:
    QString _operation;
};

} // namespace kivora::services
