// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/CheckedInEvent.h"
#include "videovisit/events/ExtendEvent.h"
#include "videovisit/events/MessageEvent.h"
#include "videovisit/events/StopEvent.h"
#include "videovisit/events/SuspendEvent.h"

#include <optional>
#include <variant>

namespace kivora::videovisit {

using VisitCommandEvent = std::variant<CheckedInEvent, ExtendEvent, SuspendEvent, StopEvent, MessageEvent>;

// Reads a visit command, the description of a "Tolmak.Publish.Notify" status,
// into the one event it raises, or none ("EXTEND" without a parameter).
// The text is trimmed; a command word is the text before the first "::" and
// its parameter the text up to the next "::", compared exactly, with case.
// Any other text, the empty one included, is a MessageEvent of the whole
// trimmed text.
std::optional<VisitCommandEvent> readVisitCommand(const QString& description);

} // namespace kivora::videovisit
