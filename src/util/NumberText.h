// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>
#include <QtGlobal>

namespace kivora::util {

// The default text form of a number: the shortest decimal that reads back as
// the same value, whole numbers without a decimal point, exponent form only
// below 0.000001 or from 1e21 up ("1e-7", "1e+21"), "NaN", "Infinity".
QString numberText(double value);
QString numberText(qint64 value);

// The first five characters of the default text form: 12.345678 gives 12.34.
QString shorten(double value);

// A number cut toward zero and wrapped to a signed 32-bit integer, as the
// system's integer conversion does; NaN and infinities give 0.
qint32 toInt32(double value);

// A number cut toward zero and held within the signed 32-bit range: beyond
// it, the nearest end (the infinities included); NaN gives 0.
qint32 clampToInt32(double value);

} // namespace kivora::util
