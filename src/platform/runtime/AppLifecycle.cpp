// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/AppLifecycle.h"

namespace kivora::runtime {

bool AppLifecycle::notifyExiting()
{
    ExitRequest request;
    Q_EMIT exiting(request);
    return !request.cancelled();
}

} // namespace kivora::runtime
