// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/FfmpegLog.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

extern "C" {
#include <libavutil/log.h>
}

#include <utility>
#include <vector>

using namespace kivora::media;

namespace {

// Collects what reaches Qt's message handler from FFmpeg's category, for the
// time it lives.
class FfmpegLines {
public:
    // Qt has one message handler for the whole process, so the one found here is kept and put back
    // by the destructor. Two collectors alive at once would share one list.
    FfmpegLines() { _previous = qInstallMessageHandler(&FfmpegLines::handle); }
    ~FfmpegLines()
    {
        qInstallMessageHandler(_previous);
        // Filter rules are process-wide too. Without this line the rules of the last case would
        // still be in force in whatever test runs next.
        QLoggingCategory::setFilterRules(QString());
        // The list is static and outlives the object, so it is emptied here for the next case to
        // start from nothing.
        lines().clear();
    }
    static std::vector<std::pair<QtMsgType, QString>>& lines()
    {
        // Qt calls the handler as a plain function with no pointer to an object, so the lines are
        // kept in static storage.
        static std::vector<std::pair<QtMsgType, QString>> collected;
        return collected;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Compares the text of the names, not their addresses. Messages of other categories are
        // dropped and do not reach the previous handler.
        if (QLatin1String(context.category) == QLatin1String("kivora.media.ffmpeg"))
            lines().emplace_back(type, text);
    }
    QtMessageHandler _previous = nullptr;
};

} // namespace

TEST(FfmpegLog, EachLevelReachesItsTypeAndFilteredTypesAreDropped)
{
    struct Case {
        const char* rules;
        std::vector<std::pair<QtMsgType, QString>> expected;
    };
    const std::vector<Case> cases = {
        {"kivora.media.ffmpeg.debug=true",
         {{QtWarningMsg, "an error 1"}, {QtInfoMsg, "a warning 2"}, {QtDebugMsg, "verbose 3"}}},
        {"kivora.media.ffmpeg.debug=false", {{QtWarningMsg, "an error 1"}, {QtInfoMsg, "a warning 2"}}},
        {"kivora.media.ffmpeg.info=false\nkivora.media.ffmpeg.debug=false", {{QtWarningMsg, "an error 1"}}},
        {"kivora.media.ffmpeg=false", {}},
    };
    // Once is enough: the loop changes the filter rules and the message handler, not the route.
    routeFfmpegLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        FfmpegLines collected;
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        av_log(nullptr, AV_LOG_ERROR, "an error %d\n", 1);
        av_log(nullptr, AV_LOG_WARNING, "a warning %d\n", 2);
        av_log(nullptr, AV_LOG_VERBOSE, "verbose %d\n", 3);
        // Expected in no case, not even the first, where debug messages are let through and the
        // verbose line arrives.
        av_log(nullptr, AV_LOG_DEBUG, "never %d\n", 4);
        // Compares order, type and text; the expected texts lack the newline that each call ends
        // with.
        EXPECT_EQ(FfmpegLines::lines(), c.expected);
    }
}
