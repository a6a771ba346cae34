// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/VisitCommand.h"

#include <gtest/gtest.h>

using namespace kivora::videovisit;

namespace {

// Runs a table of description strings through readVisitCommand and checks which event, if any,
// comes back. kindOf folds the optional variant into one Raised value, so a single comparison
// covers both presence and type; the test body then checks the payload of messages and extensions.
// Together the rows fix the grammar: outer blanks are trimmed, the word before the first "::" is
// matched with case, and text that is no command comes back whole as a message.
enum class Raised { Nothing, CheckedIn, Extend, Suspend, Stop, Message };

// Rows are filled by position, so an Extend row writes {} for message in order to reach seconds.
struct CommandCase {
    const char* label;
    QString description;
    Raised raised;
    QString message = {}; // for Message
    qint32 seconds = 0; // for Extend
};

Raised kindOf(const std::optional<VisitCommandEvent>& event)
{
    // An empty optional must be answered here, because dereferencing it below would be undefined.
    if (!event)
        return Raised::Nothing;
    return std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // T has lost its const and reference, otherwise no is_same test would match. The last
            // else takes whatever is left, so a new event type without its own branch would be
            // counted as Message.
            if constexpr (std::is_same_v<T, CheckedInEvent>)
                return Raised::CheckedIn;
            else if constexpr (std::is_same_v<T, ExtendEvent>)
                return Raised::Extend;
            else if constexpr (std::is_same_v<T, SuspendEvent>)
                return Raised::Suspend;
            else if constexpr (std::is_same_v<T, StopEvent>)
                return Raised::Stop;
            else
                return Raised::Message;
        },
        *event);
}

// An empty parameter raises nothing, while one that is present but unreadable still raises Extend
// with 0 seconds. For "EXTEND::end=600=7" the piece after "::" is "end=600=7", and its second
// piece between equals signs gives 600. The lowest value is written -2147483647 - 1 because
// 2147483648 does not fit a 32-bit int.
const CommandCase COMMANDS[] = {
    {"StopWithBlanks", QStringLiteral("  STOP \t"), Raised::Stop},
    {"StopWithParameter", QStringLiteral("STOP::now"), Raised::Stop},
    {"LowerCaseStopIsAMessage", QStringLiteral("stop"), Raised::Message, QStringLiteral("stop")},
    {"BlankInsideTheWordIsAMessage", QStringLiteral("STOP ::now"), Raised::Message, QStringLiteral("STOP ::now")},
    {"ExtendAloneRaisesNothing", QStringLiteral("EXTEND"), Raised::Nothing},
    {"ExtendWithEmptyParameterRaisesNothing", QStringLiteral("EXTEND::"), Raised::Nothing},
    {"ExtendEmptyBeforeSecondSeparatorRaisesNothing", QStringLiteral("EXTEND::::end=60"), Raised::Nothing},
    {"ExtendWithoutEqualsIsZero", QStringLiteral("EXTEND::600"), Raised::Extend, {}, 0},
    {"ExtendSecondPieceOnly", QStringLiteral("EXTEND::end=600=7"), Raised::Extend, {}, 600},
    {"ExtendFractionCutWithBlanks", QStringLiteral("EXTEND::end= 12.9 "), Raised::Extend, {}, 12},
    {"ExtendNegativeFractionCutTowardZero", QStringLiteral("EXTEND::end=-12.9"), Raised::Extend, {}, -12},
    {"ExtendAnyWordBeforeEquals", QStringLiteral("EXTEND::whatever=900"), Raised::Extend, {}, 900},
    {"ExtendTextAfterSecondSeparatorIgnored", QStringLiteral("EXTEND::end=900::end=5"), Raised::Extend, {}, 900},
    // Beyond 32 bits the seconds are held at the range's end, never wrapped.
    {"ExtendFarPastIsClamped", QStringLiteral("EXTEND::end=-99999999999"), Raised::Extend, {}, -2147483647 - 1},
    {"ExtendFarFutureIsClamped", QStringLiteral("EXTEND::end=99999999999"), Raised::Extend, {}, 2147483647},
    {"ExtendJustPastTheTopIsClamped", QStringLiteral("EXTEND::end=2147483648"), Raised::Extend, {}, 2147483647},
    {"ExtendHugeExponentIsClamped", QStringLiteral("EXTEND::end=1e308"), Raised::Extend, {}, 2147483647},
    {"ExtendLowestIsKept", QStringLiteral("EXTEND::end=-2147483648"), Raised::Extend, {}, -2147483647 - 1},
    {"ExtendNanIsZero", QStringLiteral("EXTEND::end=nan"), Raised::Extend, {}, 0},
    {"ExtendNotANumberIsZero", QStringLiteral("EXTEND::end=soon"), Raised::Extend, {}, 0},
    {"ExtendEmptyNumberIsZero", QStringLiteral("EXTEND::end="), Raised::Extend, {}, 0},
    {"ExtendLowerCaseIsAMessage", QStringLiteral("extend::end=900"), Raised::Message,
     QStringLiteral("extend::end=900")},
    {"TwoWordsJoinedIsTheWholeMessage", QStringLiteral("Visit::ending soon"), Raised::Message,
     QStringLiteral("Visit::ending soon")},
    {"LeadingSeparatorIsAMessage", QStringLiteral("::STOP"), Raised::Message, QStringLiteral("::STOP")},
    {"MessageIsTrimmed", QStringLiteral("  Five minutes left  "), Raised::Message, QStringLiteral("Five minutes left")},
    {"EmptyIsAnEmptyMessage", QStringLiteral(""), Raised::Message, QStringLiteral("")},
    {"AllBlankIsAnEmptyMessage", QStringLiteral(" \t\n "), Raised::Message, QStringLiteral("")},
    {"MissingIsAnEmptyMessage", QString(), Raised::Message, QStringLiteral("")},
    {"CheckIn", QStringLiteral("CheckIn.Yes"), Raised::CheckedIn},
    {"CheckInWithParameter", QStringLiteral("CheckIn.Yes::officer"), Raised::CheckedIn},
    {"CheckInOtherCaseIsAMessage", QStringLiteral("Checkin.Yes"), Raised::Message, QStringLiteral("Checkin.Yes")},
    {"Suspend", QStringLiteral(" SUSPEND "), Raised::Suspend},
};

class VisitCommandTest : public ::testing::TestWithParam<CommandCase> {};

} // namespace

TEST_P(VisitCommandTest, RaisesTheMatchingEvent)
{
    const CommandCase& c = GetParam();
    const auto event = readVisitCommand(c.description);
    // This has to stop the test on a mismatch: the std::get calls below throw when the variant
    // holds another type.
    ASSERT_EQ(kindOf(event), c.raised);
    // Reached without an event only when the row expects Nothing, so there is no payload to
    // compare.
    if (!event)
        return;
    // Whatever the alternative, type() on the object must agree with the static name of its class.
    std::visit([](const auto& e) { EXPECT_EQ(e.type(), std::decay_t<decltype(e)>::name); }, *event);
    if (c.raised == Raised::Message) {
        // QString compares null and empty as equal, so the row with a missing description passes
        // with either.
        EXPECT_EQ(std::get<MessageEvent>(*event).message(), c.message);
    }
    if (c.raised == Raised::Extend) {
        EXPECT_EQ(std::get<ExtendEvent>(*event).secondsRemaining(), c.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, VisitCommandTest, ::testing::ValuesIn(COMMANDS),
                         [](const ::testing::TestParamInfo<CommandCase>& param) {
                             // The label becomes part of the test's name, so it must be unique in
                             // the table and hold only ASCII letters, digits and underscores.
                             return std::string(param.param.label);
                         });
