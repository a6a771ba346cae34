// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// One complete settings request on loopback (WSDL, schema, call, decode into
// the records), made by our client and, in the same run against the same
// local settings service, by zeep. Prints medians, spreads and the ratio.

#include "platform/runtime/QtRuntime.h"
#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Warm-up requests are made and checked like the others, but their times are dropped: 320 requests
// of ours give 300 samples. Zeep gets its two counts as arguments and does its own counting.
constexpr int OUR_WARMUP = 20;
constexpr int OUR_COUNT = 300;
constexpr int ZEEP_WARMUP = 5;
constexpr int ZEEP_COUNT = 60;
const QString LOGIN = QStringLiteral("ann.visitor");
const QString PASSWORD = QStringLiteral("open-sesame");

struct Summary {
    double median, p10, p90, min, max;
};

// Takes its own copy, so sorting leaves the caller's list alone. The list must not be empty, or
// size() - 1 wraps round; main checks zeep's list for that.
Summary summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    // Picks the nearest sample and never interpolates. For 300 sorted times p10 is 0.1 * 299 + 0.5
    // = 30.4, cut to ms[30], and p90 is ms[269].
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.1), at(0.9), ms.front(), ms.back()};
}

void print(const char* who, const Summary& s, size_t n)
{
    std::printf("%-14s median %8.3f ms   p10 %8.3f   p90 %8.3f   min %8.3f   max %8.3f   (n=%zu)\n", who, s.median,
                s.p10, s.p90, s.min, s.max, n);
}

// One request by our client; returns its milliseconds, or a negative number on failure.
double ourRequest(kivora::runtime::Runtime& runtime, QNetworkAccessManager& network, QObject& clients)
{
    // The clock starts before the client is constructed and stops once its answer is decoded, so
    // both count as part of the request.
    const auto start = std::chrono::steady_clock::now();
    auto* client = new kivora::services::KivoraMobileSettingsService(runtime, network, &clients);
    auto* token = client->getKivoraSettings(LOGIN, PASSWORD);
    QEventLoop loop;
    bool ok = false;
    // Connected after the call, so the answer has to arrive through the event loop below; a signal
    // sent inside getKivoraSettings would be missed.
    QObject::connect(token, &kivora::services::AsyncToken::result, &loop, [&](const QVariant& value) {
        const auto settings = kivora::services::AsyncToken::record<kivora::services::KivoraMobileSettings>(value);
        // An answer without a record or without a current visit counts as a failure, which
        // ourRequest reports as -1.
        ok = settings && settings->currentVisit();
        loop.quit();
    });
    QObject::connect(token, &kivora::services::AsyncToken::fault, &loop, [&](const QString& fault) {
        std::fprintf(stderr, "fault: %s\n", qPrintable(fault));
        loop.quit();
    });
    loop.exec();
    const auto end = std::chrono::steady_clock::now();
    // Carries out pending deleteLater calls now, after the end time was taken. main runs no event
    // loop between requests, so they would otherwise stay pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QProcess service;
    service.start(QStringLiteral(KIVORA_SETTINGS_SERVICE_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--visit"),
                   QStringLiteral(KIVORA_EXAMPLE_VISIT)});
    if (!service.waitForReadyRead(30'000)) {
        std::fprintf(stderr, "the local settings service did not start\n");
        return 1;
    }
    const auto ready =
        QRegularExpression(QStringLiteral("listening on (\\S+)")).match(QString::fromUtf8(service.readLine()));
    if (!ready.hasMatch()) {
        std::fprintf(stderr, "the local settings service said no address\n");
        return 1;
    }
    const QString base = ready.captured(1);
    const QString wsdl = kivora::services::SettingsServiceAddress::wsdlAddress(base);

    QTemporaryDir storeDir;
    kivora::runtime::AppInfo info;
    info.name = QStringLiteral("bench");
    kivora::runtime::QtRuntime runtime(info, storeDir.filePath(QStringLiteral("store.ini")));
    // Has to be stored before the first request, because the client is given the runtime but no
    // address.
    runtime.store().setValue(kivora::services::SettingsServiceAddress::STORE_KEY, base);
    QNetworkAccessManager network;
    // Parent of every client. Declared after the runtime and the network, so a client left by an
    // early return is destroyed before the two it was given.
    QObject clients;
    std::vector<double> ours;
    for (int i = 0; i < OUR_WARMUP + OUR_COUNT; ++i) {
        const double ms = ourRequest(runtime, network, clients);
        if (ms < 0) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
        if (i >= OUR_WARMUP)
            ours.push_back(ms);
    }
    // ourRequest never deletes its client, so a child still here shows one that outlived its
    // request.
    if (!clients.children().isEmpty()) {
        std::fprintf(stderr, "%lld clients left behind\n", qlonglong(clients.children().size()));
        return 1;
    }

    QProcess zeep;
    zeep.start(QStringLiteral(KIVORA_PYTHON),
               {QStringLiteral(KIVORA_ZEEP_SCRIPT), QStringLiteral("--wsdl"), wsdl, QStringLiteral("--login"), LOGIN,
                QStringLiteral("--password"), PASSWORD, QStringLiteral("--count"), QString::number(ZEEP_COUNT),
                QStringLiteral("--warmup"), QString::number(ZEEP_WARMUP)});
    if (!zeep.waitForFinished(600'000) || zeep.exitCode() != 0) {
        std::fprintf(stderr, "zeep failed: %s\n", zeep.readAllStandardError().constData());
        return 1;
    }
    std::vector<double> theirs;
    // Zeep's times come as a JSON array in seconds: 0.0125 becomes 12.5 ms. Output that is no JSON
    // array leaves the list empty, which is caught below.
    for (const QJsonValue& v : QJsonDocument::fromJson(zeep.readAllStandardOutput()).array())
        theirs.push_back(v.toDouble() * 1000.0);
    service.terminate();
    service.waitForFinished(10'000);
    if (theirs.empty()) {
        std::fprintf(stderr, "zeep reported no times\n");
        return 1;
    }

    std::printf("one settings request on loopback: WSDL + schema + getKivoraSettings + decode\n");
    const Summary a = summarise(ours);
    const Summary b = summarise(theirs);
    print("kivora client", a, ours.size());
    print("python3-zeep", b, theirs.size());
    // The goal decides only the printed word, not the exit status: 2 ms against 25 ms gives 0.080
    // and "met".
    std::printf("ratio of medians (kivora / zeep): %.3f   goal: at most 0.100   %s\n", a.median / b.median,
                a.median / b.median <= 0.1 ? "met" : "NOT MET");
    return 0;
}
