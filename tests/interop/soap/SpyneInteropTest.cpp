// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The settings client against spyne, a SOAP server we did not write. spyne
// qualifies every child element and sends repeated elements bare.

#include "platform/runtime/SimulatedRuntime.h"
#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"
#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::services;
using kivora::test::waitFor;

namespace {

// The spyne service as a child process on a port the system picks.
class SpyneService {
public:
    explicit SpyneService(const QStringList& extra = {})
    {
        _process.start(
            QStringLiteral(KIVORA_PYTHON),
            QStringList{QStringLiteral(KIVORA_SPYNE_SERVICE), QStringLiteral("--port"), QStringLiteral("0")} + extra);
        QString out;
        waitFor([&] {
            out += QString::fromUtf8(_process.readAllStandardOutput());
            return out.contains(QLatin1Char('\n')) || _process.state() == QProcess::NotRunning;
        });
        const auto match = QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/)")).match(out);
        if (match.hasMatch())
            _base = match.captured(1);
        else
            _failure = out + QString::fromUtf8(_process.readAllStandardError());
    }
    ~SpyneService()
    {
        _process.terminate();
        if (!waitFor([&] { return _process.state() == QProcess::NotRunning; }, 10'000))
            _process.kill();
        _process.waitForFinished(10'000);
    }
    const QString& base() const { return _base; }
    const QString& failure() const { return _failure; }

private:
    QProcess _process;
    QString _base;
    QString _failure;
};

// Both members are empty until an answer arrives; the token's signals fill in one or the other.
struct Delivery {
    std::optional<QVariant> result;
    std::optional<QString> fault;
};

// Makes one complete request with a fresh runtime and network manager. The client's parent is
// declared after both, so anything still under it is destroyed before the objects it uses.
Delivery requestSettings(const QString& base, const QString& password)
{
    kivora::runtime::SimulatedRuntime runtime;
    QNetworkAccessManager network;
    QObject clients;
    // The client takes the service address from the store, so this must be in place before the
    // request is made.
    runtime.store().setValue(SettingsServiceAddress::STORE_KEY, base);
    auto* client = new KivoraMobileSettingsService(runtime, network, &clients);
    Delivery delivery;
    AsyncToken* token = client->getKivoraSettings(QStringLiteral("ann.visitor"), password);
    QObject::connect(token, &AsyncToken::result, [&](const QVariant& v) { delivery.result = v; });
    QObject::connect(token, &AsyncToken::fault, [&](const QString& f) { delivery.fault = f; });
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a timeout the caller gets a Delivery with both members
    // empty.
    EXPECT_TRUE(waitFor([&] { return delivery.result || delivery.fault; }));
    // The client was created without an owner other than this parent, so an empty list shows that
    // it removed itself once the answer was delivered.
    EXPECT_TRUE(clients.children().isEmpty());
    return delivery;
}

} // namespace

TEST(SpyneInterop, QualifiedNestedAndRepeatedElementsDecodeIntoTheRecords)
{
    SpyneService spyne;
    ASSERT_FALSE(spyne.base().isEmpty()) << spyne.failure().toStdString();
    const Delivery delivery = requestSettings(spyne.base(), QStringLiteral("open-sesame"));
    ASSERT_TRUE(delivery.result) << delivery.fault.value_or(QString()).toStdString();
    // Asserted before use, because every later check goes through this record.
    const auto settings = AsyncToken::record<KivoraMobileSettings>(*delivery.result);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->returnStatus(), QStringLiteral("OK"));

    const auto visit = settings->currentVisit();
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->visitationId(), 901);
    EXPECT_EQ(visit->inmateName(), QStringLiteral("Robin Spyne"));
    EXPECT_EQ(visit->serverTimezone(), QStringLiteral("Europe/Berlin"));
    EXPECT_TRUE(visit->checkedIn());
    EXPECT_EQ(visit->serverMrl(), QStringLiteral("rtmp://127.0.0.1:1935/spyne"));
    EXPECT_EQ(visit->publishName(), QStringLiteral("visitor-901"));
    EXPECT_EQ(visit->playName(), QStringLiteral("facility-901"));
    // The start offset may lie anywhere from 1 to 300, but the distance to the end offset must be
    // exactly 1800 seconds, the same half hour that lies between the start and end times checked
    // below.
    EXPECT_GT(visit->startOffset(), 0);
    EXPECT_LE(visit->startOffset(), 300);
    EXPECT_EQ(visit->endOffset() - visit->startOffset(), 1800);
    // spyne writes microseconds; the times are kept to the millisecond.
    ASSERT_TRUE(visit->startTime() && visit->endTime());
    EXPECT_EQ(visit->startTime()->secsTo(*visit->endTime()), 1800);

    ASSERT_TRUE(visit->messages());
    const auto messages = visit->messages()->records<Message>();
    // Two repeated elements without a wrapper around them must become a list of two, in document
    // order; the same holds for the future visits further down.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0]->fromStart());
    EXPECT_EQ(messages[0]->message(), QStringLiteral("Welcome from spyne"));
    EXPECT_EQ(messages[1]->timeOffset(), 60);

    ASSERT_TRUE(settings->futureVisits());
    const auto future = settings->futureVisits()->records<VisitationInfo>();
    ASSERT_EQ(future.size(), 2);
    EXPECT_EQ(future[0]->visitationId(), 902);
    // This visit has its start only as text. The text is kept as it came, and the missing date and
    // time is an empty optional rather than an error.
    EXPECT_EQ(future[1]->startTimeString(), QStringLiteral("Friday 9:00"));
    EXPECT_FALSE(future[1]->startTime().has_value());

    const auto av = settings->audioVideoSettings();
    ASSERT_TRUE(av);
    EXPECT_EQ(av->cameraMaxFpsSet(), 24);
    EXPECT_FALSE(av->microphoneEchoSuppressionEnable());
    EXPECT_EQ(av->speakerVolumeSet(), 85);
}

TEST(SpyneInterop, WrongCredentialsGetSpynesFault)
{
    SpyneService spyne;
    ASSERT_FALSE(spyne.base().isEmpty()) << spyne.failure().toStdString();
    const Delivery delivery = requestSettings(spyne.base(), QStringLiteral("guess"));
    ASSERT_TRUE(delivery.fault);
    EXPECT_TRUE(delivery.fault->startsWith(QLatin1String("SOAP fault soap11env:Server: invalid login")))
        << delivery.fault->toStdString();
}

TEST(SpyneInterop, ARecordWithoutACurrentVisitIsAResult)
{
    // With this option the service answers without a current visit. That must arrive as a result
    // with an empty currentVisit(), while the two future visits are still decoded.
    SpyneService spyne({QStringLiteral("--no-visit")});
    ASSERT_FALSE(spyne.base().isEmpty()) << spyne.failure().toStdString();
    const Delivery delivery = requestSettings(spyne.base(), QStringLiteral("open-sesame"));
    ASSERT_TRUE(delivery.result) << delivery.fault.value_or(QString()).toStdString();
    const auto settings = AsyncToken::record<KivoraMobileSettings>(*delivery.result);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->currentVisit());
    EXPECT_EQ(settings->futureVisits()->size(), 2);
}

TEST(SpyneInterop, KivoraCheckPrintsTheVisit)
{
    SpyneService spyne;
    ASSERT_FALSE(spyne.base().isEmpty()) << spyne.failure().toStdString();
    QString uri = spyne.base();
    // The launch URI has its own scheme, so the real one travels in the protocol parameter. The
    // base ends in a slash, which lets "start?..." be appended directly, and the port the system
    // picked stays in the host part.
    uri.replace(QStringLiteral("http://"), QStringLiteral("kivora://"));
    uri += QStringLiteral("start?protocol=http&visitorLogin=ann.visitor&visitorPassword=open-sesame");
    QProcess check;
    check.start(QStringLiteral(KIVORA_CHECK_PATH), {QStringLiteral("settings"), uri, QStringLiteral("--json")});
    // This waits for a whole separate program to start, make its request and exit, hence the
    // longer limit of two minutes.
    ASSERT_TRUE(waitFor([&] { return check.state() == QProcess::NotRunning; }, 120'000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    const QJsonObject visit = QJsonDocument::fromJson(out.toUtf8()).object().value("currentVisit").toObject();
    EXPECT_EQ(visit.value("playName").toString(), QStringLiteral("facility-901"));
    EXPECT_EQ(visit.value("messages").toArray().size(), 2);
    // The password went in through the URI and must not come back in the printed visit.
    EXPECT_FALSE(out.contains(QLatin1String("open-sesame")));
}
