// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::media {

// Sends libavcodec's log lines to the "kivora.media.ffmpeg" logging category
// (errors as warnings, warnings as info, the rest as debug) instead of
// standard error. FFmpeg keeps one log callback per process; installing it
// again changes nothing. Every codec of this layer calls it before opening.
void routeFfmpegLog();

} // namespace kivora::media
