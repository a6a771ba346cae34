// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/FfmpegLog.h"

#include <QLoggingCategory>

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

Q_LOGGING_CATEGORY(lcFfmpeg, "kivora.media.ffmpeg", QtInfoMsg)

namespace kivora::media {

namespace {

void forward(void* context, int level, const char* format, va_list args)
{
    // FFmpeg's levels grow with verbosity, so this drops its debug and trace lines.
    if (level > AV_LOG_VERBOSE)
        return;
    // A damaged stream makes the decoder complain at every macroblock: a line
    // that no handler keeps is not formatted.
    const QtMsgType type = level <= AV_LOG_ERROR ? QtWarningMsg : level <= AV_LOG_WARNING ? QtInfoMsg : QtDebugMsg;
    if (!lcFfmpeg().isEnabled(type))
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    // Takes off FFmpeg's trailing newline; a message longer than the buffer arrives cut short.
    const QByteArray text = QByteArray(line).trimmed();
    if (text.isEmpty())
        return;
    switch (type) {
    case QtWarningMsg:
        // Passed as an argument, so a percent sign in the text is not read as a format.
        qCWarning(lcFfmpeg, "%s", text.constData());
        break;
    case QtInfoMsg:
        qCInfo(lcFfmpeg, "%s", text.constData());
        break;
    default:
        qCDebug(lcFfmpeg, "%s", text.constData());
        break;
    }
}

} // namespace

void routeFfmpegLog() { av_log_set_callback(forward); }

} // namespace kivora::media
