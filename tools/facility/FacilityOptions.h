// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "OperatorCommand.h"

#include "platform/Expected.h"
#include "platform/runtime/CommandLine.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kivora::facility {

// The arguments of kivora-facility; facilityHelp() describes each.
struct FacilityOptions {
    static constexpr quint16 DEFAULT_PORT = 1935;
    static constexpr int DEFAULT_STATS_INTERVAL_MS = 500;
    static constexpr int MIN_STATS_INTERVAL_MS = 50;
    static constexpr int MAX_STATS_INTERVAL_MS = 60'000;
    static constexpr qint64 MAX_OFFSET_SECONDS = 366LL * 24 * 3600;

    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = DEFAULT_PORT;
    // The host a visitor's client is given; empty: the address (127.0.0.1
    // when the address is any).
    QString urlHost;
    QString app = QStringLiteral("visit");
    // The visit's stream names as the settings record gives them: what the
    // visitor publishes, and what it plays (the other party's).
    std::optional<QString> publishName;
    std::optional<QString> playName;

    bool otherParty = true;
    int partyWidth = 320;
    int partyHeight = 240;
    double partyFps = 15;
    int partyBandwidth = 40'000;

    QString logFile = QStringLiteral("kivora-facility-messages.log");
    std::optional<QString> scriptFile;
    bool readStandardInput = true;
    OperatorCommand::Route route = OperatorCommand::Route::Call;
    int answerDelayMs = 0;

    std::optional<QString> visitFile;
    quint16 settingsPort = 0;
    std::optional<qint64> startOffset;
    std::optional<qint64> endOffset;

    // "-": standard output.
    std::optional<QString> statsFile;
    int statsIntervalMs = DEFAULT_STATS_INTERVAL_MS;

    // --help or --version: the program says it and ends.
    bool help = false;
    bool version = false;

    // arguments without the program's name.
    static Expected<FacilityOptions, QString> parse(const QStringList& arguments);
    // The visitor's names, with the defaults "visitor" and "facility".
    QString visitorPublishName() const { return publishName.value_or(QStringLiteral("visitor")); }
    QString visitorPlayName() const { return playName.value_or(QStringLiteral("facility")); }
    QString hostForUrls() const;
};

// The program's command line: its options, grouped, and the operator's commands.
std::unique_ptr<runtime::CommandLine> facilityCommandLine();
QString facilityHelp();

} // namespace kivora::facility
