// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::log {

// Levels of a line, from most to least severe.
enum class LogLevel { Fatal, Error, Warn, Info, Debug };

// Thresholds in ascending order; the threshold named after a level admits that
// level and every more severe one, None admits nothing.
enum class LogThreshold { None, Fatal, Error, Warn, Info, Debug };

QString levelName(LogLevel level);
LogThreshold thresholdOf(LogLevel level);
// True when a line of this level passes the threshold.
bool admits(LogThreshold threshold, LogLevel level);

} // namespace kivora::log
