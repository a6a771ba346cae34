// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/VisitApplication.h"
#include "videovisit/events/CheckedInEvent.h"
#include "videovisit/events/ExtendEvent.h"
#include "videovisit/events/InternalErrorEvent.h"
#include "videovisit/events/MessageEvent.h"
#include "videovisit/events/PIPChangedEvent.h"
#include "videovisit/events/StopEvent.h"
#include "videovisit/events/SuspendEvent.h"
#include "videovisit/events/VideoQualityEvent.h"
#include "videovisit/events/VisitEndedEvent.h"
#include "videovisit/events/VisitResumedEvent.h"

#include <QObject>

#include <functional>
#include <memory>

class QQuickItem;

namespace kivora::util {
class VisitParameters;
}

namespace kivora::videovisit {

// The visit's media as the visit screen drives it: start with a visit's
// parameters, shut down, switch cameras. It raises the visit's events
// outward, one signal per event type name, on direct connections.
class VisitMedia : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startup(const util::VisitParameters& parameters) = 0;
    virtual void shutdown() = 0;
    // Moves to the next camera; false when there is no camera to move to.
    virtual bool nextCamera() = 0;
    // The screen's area for the other party's video (observed, may be null),
    // which the media places its display in. Media without a display ignore it.
    virtual void setDisplayArea(QQuickItem* area) { (void)area; }

Q_SIGNALS:
    void checkedInEvent(const kivora::videovisit::CheckedInEvent& event);
    void messageEvent(const kivora::videovisit::MessageEvent& event);
    void extendEvent(const kivora::videovisit::ExtendEvent& event);
    void suspendEvent(const kivora::videovisit::SuspendEvent& event);
    void stopEvent(const kivora::videovisit::StopEvent& event);
    void visitResumedEvent(const kivora::videovisit::VisitResumedEvent& event);
    void visitEndedEvent(const kivora::videovisit::VisitEndedEvent& event);
    void internalErrorEvent(const kivora::videovisit::InternalErrorEvent& event);
    void pipChangedEvent(const kivora::videovisit::PIPChangedEvent& event);
    void publishVideoQualityEvent(const kivora::videovisit::VideoQualityEvent& event);
    void remoteVideoQualityEvent(const kivora::videovisit::VideoQualityEvent& event);
};

// Makes the visit screen's media component, which runs in application.
using VisitMediaFactory = std::function<std::unique_ptr<VisitMedia>(VisitApplication& application)>;

} // namespace kivora::videovisit
