// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QString>

namespace kivora::media {

enum class Permission { Undetermined, Granted, Denied };

// How a device answers a permission request. Qt 6.4 has no permission API, so
// real devices count as granted; synthetic devices can simulate the others.
enum class PermissionBehaviour {
    Granted, // granted from the start
    AskThenGrant, // undetermined until asked, then granted
    Denied, // denied; the device delivers nothing and reports itself muted
    RequestFails, // undetermined, and a request cannot be made
};

// What cameras and microphones share: a name, the permission to use the
// device and whether access is denied ("muted"). Lives on the main thread;
// answers arrive there as later events.
class CaptureDevice : public QObject {
    Q_OBJECT
public:
    CaptureDevice(QString name, PermissionBehaviour behaviour, QObject* parent);

    const QString& name() const { return _name; }
    Permission permission() const { return _permission; }
    bool muted() const { return _permission == Permission::Denied; }
    // Answers with permissionAnswered, later, on this object's thread; false,
    // with no answer to come, when the request could not be made.
    bool requestPermission();

Q_SIGNALS:
    void permissionAnswered(bool granted);
    void mutedChanged(bool muted);

private:
    QString _name;
    PermissionBehaviour _behaviour;
    Permission _permission;
};

} // namespace kivora::media
