// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::videovisit {

// The change types and quality levels that the quality events carry.
struct QualityLevels {
    static inline const QString DEGRADATION = QStringLiteral("DEGRADATION");
    static inline const QString IMPROVEMENT = QStringLiteral("IMPROVEMENT");
    static constexpr qint32 HIGH_QUALITY = 4;
    static constexpr qint32 LOW_QUALITY = 2;
    static constexpr qint32 NONEXISTENT = 1; // no usable video
};

} // namespace kivora::videovisit
