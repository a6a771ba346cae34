// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/CaptureDevice.h"

#include <QMetaObject>

namespace kivora::media {

namespace {

// Holds a device's permission and plays out the configured answer to a request for it. The
// behaviour fixes the starting state, and requestPermission queues the answer, so its signals come
// after the caller has the return value. With RequestFails nothing is queued and the state stays
// Undetermined.
Permission initialPermission(PermissionBehaviour behaviour)
{
    switch (behaviour) {
    case PermissionBehaviour::Granted:
        return Permission::Granted;
    case PermissionBehaviour::AskThenGrant:
    case PermissionBehaviour::RequestFails:
        return Permission::Undetermined;
    case PermissionBehaviour::Denied:
        return Permission::Denied;
    }
    return Permission::Undetermined;
}

} // namespace

CaptureDevice::CaptureDevice(QString name, PermissionBehaviour behaviour, QObject* parent)
    : QObject(parent), _name(std::move(name)), _behaviour(behaviour), _permission(initialPermission(behaviour))
{}

bool CaptureDevice::requestPermission()
{
    if (_behaviour == PermissionBehaviour::RequestFails)
        return false;
    // With this as the context object, Qt drops the queued call if the device is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const bool granted = _behaviour != PermissionBehaviour::Denied;
            const Permission before = _permission;
            _permission = granted ? Permission::Granted : Permission::Denied;
            // Undetermined to Granted leaves muted() false on both sides, so only
            // permissionAnswered follows.
            if ((before == Permission::Denied) != muted())
                Q_EMIT mutedChanged(muted());
            Q_EMIT permissionAnswered(granted);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace kivora::media
