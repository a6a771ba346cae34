// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"

#include <memory>

namespace kivora::videovisit {

// The audio and video settings of a visit whose settings carry none: every
// field set so that the media component, applying them, keeps the defaults
// of a new SwfSettings.
std::shared_ptr<services::AudioVideoSettings> defaultAudioVideoSettings();

} // namespace kivora::videovisit
