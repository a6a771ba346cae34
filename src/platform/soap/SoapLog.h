// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QLoggingCategory>

namespace kivora::soap {
Q_DECLARE_LOGGING_CATEGORY(lcSoap)
}
