// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/RemoteStreamClient.h"

#include "platform/rtmp/Stream.h"
#include "videovisit/RemoteStreamComponent.h"
#include "videovisit/settings/SwfSettings.h"

#include <QSize>

#include <cmath>

namespace kivora::videovisit {

namespace {

// Must name each handler the constructor installs, STOP_PLAY included; one left out would stay on
// the stream after this object is gone.
const QString* const HANDLED[] = {&RemoteStreamClient::ON_VIDEO_MUTED,
                                  &RemoteStreamClient::ON_RESOLUTION_CHANGED,
                                  &RemoteStreamClient::ON_REQUEST_VIDEO_MUTED,
                                  &RemoteStreamClient::ON_ADAPTIVE_QUALITY_CHANGE,
                                  &RemoteStreamClient::STOP_PLAY,
                                  &RemoteStreamClient::ON_META_DATA};

QString argumentCount(std::size_t expected, std::size_t got)
{
    return QStringLiteral("%1 arguments expected, %2 given").arg(expected).arg(got);
}

// A whole number of pixels within the size limit.
bool isVideoSize(const rtmp::AmfValue& value)
{
    if (!value.isNumber())
        return false;
    const double v = value.toNumber();
    // NaN fails the first comparison and 640.5 the last. What passes fits an int exactly, which
    // the casts in onResolutionChanged rely on.
    return v >= 1 && v <= RemoteStreamClient::MAX_VIDEO_SIZE && std::trunc(v) == v;
}

} // namespace

RemoteStreamClient::RemoteStreamClient(rtmp::Stream& stream, RemoteStreamComponent& component)
    : QObject(&stream), _stream(&stream), _controller(component)
{
    using Handler = void (RemoteStreamClient::*)(const rtmp::AmfValues&);
    const std::pair<const QString&, Handler> handlers[] = {
        {ON_VIDEO_MUTED, &RemoteStreamClient::onVideoMuted},
        {ON_RESOLUTION_CHANGED, &RemoteStreamClient::onResolutionChanged},
        {ON_REQUEST_VIDEO_MUTED, &RemoteStreamClient::onRequestVideoMuted},
        {ON_ADAPTIVE_QUALITY_CHANGE, &RemoteStreamClient::onAdaptiveQualityChange},
        {ON_META_DATA, &RemoteStreamClient::onMetaData},
    };
    for (const auto& entry : handlers) {
        const Handler handler = entry.second;
        // The member pointer is captured by value because the loop variable ends with each round,
        // long before a message arrives.
        stream.client().setHandler(entry.first, [this, handler](const rtmp::AmfValues& arguments) {
            (this->*handler)(arguments);
            return rtmp::AmfValue();
        });
    }
    // Accepted, and nothing to do.
    stream.client().setHandler(STOP_PLAY, [](const rtmp::AmfValues&) { return rtmp::AmfValue(); });
}

// When the stream is deleting its children, the QPointer is already null and the loop is skipped;
// client() is reached only when this object goes first.
RemoteStreamClient::~RemoteStreamClient()
{
    // Gone with the stream, or dropped before it: no handler may outlive this object.
    if (_stream)
        for (const QString* name : HANDLED)
            _stream->client().removeHandler(*name);
}

RemoteStreamClient* RemoteStreamClient::of(const rtmp::Stream* stream)
{
    return stream ? stream->findChild<RemoteStreamClient*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

rtmp::Stream* RemoteStreamClient::stream() const { return _stream; }

void RemoteStreamClient::ignored(const QString& message, const QString& reason)
{
    _controller.remoteMessageIgnored(message, reason);
}

void RemoteStreamClient::onVideoMuted(const rtmp::AmfValues& arguments)
{
    if (arguments.size() != 1)
        return ignored(ON_VIDEO_MUTED, argumentCount(1, arguments.size()));
    if (!arguments[0].isBoolean())
        return ignored(ON_VIDEO_MUTED, QStringLiteral("the mute state is not a flag"));
    _controller.remoteVideoMuteChanged(arguments[0].toBoolean());
}

void RemoteStreamClient::onResolutionChanged(const rtmp::AmfValues& arguments)
{
    if (arguments.size() != 2)
        return ignored(ON_RESOLUTION_CHANGED, argumentCount(2, arguments.size()));
    if (!isVideoSize(arguments[0]) || !isVideoSize(arguments[1]))
        return ignored(ON_RESOLUTION_CHANGED,
                       QStringLiteral("the size is not two whole numbers from 1 to %1").arg(MAX_VIDEO_SIZE));
    // The size is stored before the component is told, so the settings already hold it when
    // remoteStreamChanged runs.
    _controller.settings().setRemoteVideoSize(
        QSize(static_cast<int>(arguments[0].toNumber()), static_cast<int>(arguments[1].toNumber())));
    _controller.remoteStreamChanged(_stream);
}

void RemoteStreamClient::onRequestVideoMuted(const rtmp::AmfValues& arguments)
{
    if (!arguments.empty())
        return ignored(ON_REQUEST_VIDEO_MUTED, argumentCount(0, arguments.size()));
    // The mute state is derived from the camera: attached gives false, not attached gives true.
    _controller.fireOnVideoMuted(!_controller.publishCameraAttached());
}

void RemoteStreamClient::onAdaptiveQualityChange(const rtmp::AmfValues& arguments)
{
    if (arguments.size() != 2)
        return ignored(ON_ADAPTIVE_QUALITY_CHANGE, argumentCount(2, arguments.size()));
    if (!arguments[0].isString() || !arguments[1].isNumber())
        return ignored(ON_ADAPTIVE_QUALITY_CHANGE, QStringLiteral("a stream name and a loss rate expected"));
    const double rate = arguments[1].toNumber();
    // Written as a negated range so that NaN is refused too; testing for rate < 0 or rate >
    // MAX_LOSS_RATE would let it through.
    if (!(rate >= 0 && rate <= MAX_LOSS_RATE))
        return ignored(ON_ADAPTIVE_QUALITY_CHANGE,
                       QStringLiteral("the loss rate is not a number from 0 to %1").arg(MAX_LOSS_RATE));
    // With no published name the report is dropped as well, without a call to ignored(), since the
    // message itself was well formed.
    const std::optional<QString> published = _controller.publishStreamName();
    // Reports on other streams than ours are for someone else.
    if (published && arguments[0].toString() == *published)
        _controller.remoteUpdateAdaptiveQuality(rate);
}

// The arrival alone is the news, so the arguments are neither checked nor read.
void RemoteStreamClient::onMetaData(const rtmp::AmfValues&) { _controller.remoteStreamChanged(_stream); }

} // namespace kivora::videovisit
