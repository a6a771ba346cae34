// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

#include <utility>

namespace kivora::videovisit {

// What every video visit event carries: its type name, given at construction.
// Events are small value types; their payloads are read-only.
class VideoVisitEvent {
public:
    const QString& type() const { return _type; }

protected:
    explicit VideoVisitEvent(QString type) : _type(std::move(type)) {}

private:
    QString _type;
};

} // namespace kivora::videovisit
