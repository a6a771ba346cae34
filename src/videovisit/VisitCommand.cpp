// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/VisitCommand.h"

namespace kivora::videovisit {

std::optional<VisitCommandEvent> readVisitCommand(const QString& description)
{
    static const QString separator = QStringLiteral("::");
    const QString command = description.trimmed();
    QString word = command;
    QString parameter;
    if (const qsizetype first = command.indexOf(separator); first >= 0) {
        word = command.left(first);
        const qsizetype start = first + separator.size();
        const qsizetype second = command.indexOf(separator, start);
        // "EXTEND::15::x" gives the word "EXTEND" and the parameter "15"; what follows the second
        // separator is dropped.
        parameter = second < 0 ? command.mid(start) : command.mid(start, second - start);
    }
    if (word == CheckedInEvent::callDescription)
        return CheckedInEvent(CheckedInEvent::name);
    if (word == ExtendEvent::callDescription) {
        // Covers both a missing separator and nothing after it. Trimming touches just the ends of
        // the whole text, so "EXTEND :: 15" keeps a space in its word, matches no command and
        // becomes a message.
        if (parameter.isEmpty())
            return std::nullopt;
        return ExtendEvent(ExtendEvent::name, parameter);
    }
    if (word == SuspendEvent::callDescription)
        return SuspendEvent(SuspendEvent::name);
    if (word == StopEvent::callDescription)
        return StopEvent(StopEvent::name);
    // Passes on the whole trimmed text, separators included, not just the word.
    return MessageEvent(MessageEvent::name, command);
}

} // namespace kivora::videovisit
