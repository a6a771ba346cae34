// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/PublishStreamClient.h"

#include "platform/rtmp/Stream.h"

namespace kivora::videovisit {

// Ties a name and a started flag to a stream by becoming its QObject child, so the stream deletes
// it and of() can find it without a separate registry.
PublishStreamClient::PublishStreamClient(rtmp::Stream& stream, QString name) : QObject(&stream), _name(std::move(name))
{}

PublishStreamClient* PublishStreamClient::of(const rtmp::Stream* stream)
{
    return stream ? stream->findChild<PublishStreamClient*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace kivora::videovisit
