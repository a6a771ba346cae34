// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "ScriptedHttpServer.h"
#include "SettingsDocuments.h"
#include "SettingsService.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/ContactUsBean.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"
#include "services/kivoramobilesettingsservice/beans/VersionBean.h"
#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"
#include "support/WaitFor.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::services;
using kivora::runtime::SimulatedRuntime;
using kivora::test::ScriptedHttpServer;
using kivora::test::ScriptedResponse;
using kivora::test::waitFor;
using kivora::tools::SettingsService;
using kivora::tools::VisitFile;

namespace {

// The visit that the local service serves by default. Some tests edit it with QByteArray::replace,
// which does nothing when its pattern is not found, so spacing and key order matter in the parts
// they match, such as "start": 120, "end": 1920. The second future visit has no times and
// contactUs leaves fields out on purpose: tests check that these arrive as absent.
const QByteArray VISIT = R"({
  "login": "ann.visitor", "password": "open-sesame", "returnStatus": "OK",
  "currentVisit": {
    "visitationId": 4711, "inmateName": "Sam Example", "serverTimezone": "America/Chicago",
    "start": 120, "end": 1920, "startTimeString": "10:02", "endTimeString": "10:32",
    "checkedIn": true, "suspended": false, "stopped": false,
    "serverMrl": "rtmp://127.0.0.1:1935/visit", "publishName": "visitor-4711", "playName": "facility-4711",
    "messages": [
      {"fromStart": false, "message": "Keep your ID at hand.", "timeOffset": 5},
      {"fromStart": true, "message": "Your visit starts soon.", "timeOffset": 0}
    ]
  },
  "futureVisits": [
    {"visitationId": 4712, "inmateName": "Sam Example", "start": 86400, "end": 88200},
    {"visitationId": 4713, "inmateName": "Sam Example"}
  ],
  "audioVideoSettings": {
    "cameraMaxFpsSet": 15, "cameraResolutionSet": 2, "cameraVideoQualitySet": 80, "maxBandwidthSet": 64000,
    "microphoneAudioQualitySet": 7, "microphoneBoostSet": 50, "microphoneEchoSuppressionEnable": true,
    "microphoneVolumeSet": 75, "pipPositionSet": 3, "speakerVolumeSet": 90
  },
  "version": {"buildIdentifier": "b-17", "majorVersion": "3", "minorVersion": "1", "kivoraSupport": 1, "postwynSupport": 2},
  "contactUs": {"facilityPhone": "555-0100", "techSupportEmail": "help@example.org"},
  "passwordResetEmail": "reset link sent for {0}"
})";

VisitFile visitFile(const QByteArray& json = VISIT)
{
    auto parsed = VisitFile::parse(json);
    // EXPECT is used because the fatal ASSERT macros cannot be used in a function that returns a
    // value. The parse error is recorded before value() is called.
    EXPECT_TRUE(parsed.hasValue()) << (parsed ? "" : parsed.error().toStdString());
    return parsed.value();
}

// The outcome of one call. Both members stay empty until a signal arrives, and they remain so if
// the wait runs out.
struct Delivery {
    std::optional<QVariant> result;
    std::optional<QString> fault;
    // Tests whether the optionals are filled, not what they hold, so a result carrying an invalid
    // QVariant still counts as done.
    bool done() const { return result || fault; }
};

// Runs the client against a service in the same process. Both take their time from one simulated
// runtime, so a test can move the clock and predict the offsets exactly.
class SettingsClientTest : public ::testing::Test {
protected:
    // The service is built from runtime.time(), so runtime has to be declared before service in
    // the class.
    SettingsClientTest() : service(visitFile(), runtime.time())
    {
        // A constructor cannot use ASSERT, so a failed listen is recorded here and the test body
        // still runs.
        EXPECT_NE(service.listen(), 0);
        useAddress(service.baseAddress());
    }

    // The client is not handed an address. It finds it in the runtime's store, so this must be
    // called before the client whose requests should go there is created.
    void useAddress(const QString& base) { runtime.store().setValue(SettingsServiceAddress::STORE_KEY, base); }

    // The tests do not normally delete the client: it has to release itself after its last
    // delivery. As a child of clients it is also destroyed with the fixture, and the list of
    // children shows whether one is left over.
    KivoraMobileSettingsService* client() { return new KivoraMobileSettingsService(runtime, network, &clients); }

    // Connects after the call has already returned the token, which works only because delivery
    // waits for the event loop. The lambdas share ownership of the Delivery, so it stays readable
    // after the token is gone.
    static std::shared_ptr<Delivery> watch(AsyncToken* token)
    {
        auto delivery = std::make_shared<Delivery>();
        QObject::connect(token, &AsyncToken::result, [delivery](const QVariant& v) { delivery->result = v; });
        QObject::connect(token, &AsyncToken::fault, [delivery](const QString& f) { delivery->fault = f; });
        return delivery;
    }

    // Each call uses a new client. If the wait fails, the returned Delivery has neither result nor
    // fault, so callers check the one they need before reading it.
    Delivery settings(const QString& login = QStringLiteral("ann.visitor"),
                      const QString& password = QStringLiteral("open-sesame"))
    {
        auto delivery = watch(client()->getKivoraSettings(login, password));
        EXPECT_TRUE(waitFor([&] { return delivery->done(); }));
        return *delivery;
    }

    // Members are destroyed in reverse order: clients goes first and takes any remaining client
    // with it, while the network manager and runtime that client refers to still exist.
    SimulatedRuntime runtime;
    QNetworkAccessManager network;
    SettingsService service;
    QObject clients;
};

} // namespace

TEST_F(SettingsClientTest, GetKivoraSettingsDeliversTheWholeRecordFromTheLocalService)
{
    KivoraMobileSettingsService* c = client();
    EXPECT_EQ(c->wsdlUrl().toString(),
              service.baseAddress() + QStringLiteral("mobile/KivoraMobileSettingsService?wsdl"));
    auto delivery = watch(c->getKivoraSettings(QStringLiteral("ann.visitor"), QStringLiteral("open-sesame")));
    // A delivery made inside the call would come before watch has connected and would be lost.
    EXPECT_FALSE(delivery->done()) << "delivered during the call";
    ASSERT_TRUE(waitFor([&] { return delivery->done(); }));
    // After done(), no result means that a fault is set, so the failure message can dereference
    // it.
    ASSERT_TRUE(delivery->result) << delivery->fault->toStdString();

    const auto settings = AsyncToken::record<KivoraMobileSettings>(*delivery->result);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->returnStatus(), QStringLiteral("OK"));
    const auto visit = settings->currentVisit();
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->visitationId(), 4711);
    EXPECT_EQ(visit->inmateName(), QStringLiteral("Sam Example"));
    EXPECT_EQ(visit->serverTimezone(), QStringLiteral("America/Chicago"));
    EXPECT_EQ(visit->startOffset(), 120);
    EXPECT_EQ(visit->endOffset(), 1920);
    // The document gives start and end in seconds from the service's current time. The simulated
    // clock has not been moved since, so the expected times are now plus 120 and now plus 1920
    // seconds.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(runtime.clock().currentTimeMs(), QTimeZone::utc());
    EXPECT_EQ(visit->startTime(), started.addSecs(120));
    EXPECT_EQ(visit->endTime(), started.addSecs(1920));
    EXPECT_EQ(visit->startTimeString(), QStringLiteral("10:02"));
    EXPECT_EQ(visit->endTimeString(), QStringLiteral("10:32"));
    EXPECT_TRUE(visit->checkedIn());
    EXPECT_FALSE(visit->suspended());
    EXPECT_FALSE(visit->stopped());
    EXPECT_EQ(visit->serverMrl(), QStringLiteral("rtmp://127.0.0.1:1935/visit"));
    EXPECT_EQ(visit->publishName(), QStringLiteral("visitor-4711"));
    EXPECT_EQ(visit->playName(), QStringLiteral("facility-4711"));
    ASSERT_TRUE(visit->messages());
    const auto messages = visit->messages()->records<Message>();
    ASSERT_EQ(messages.size(), 2);
    // Messages keep the order of the document and are not sorted by timeOffset: the one at 5 comes
    // before the one at 0.
    EXPECT_EQ(messages[0]->message(), QStringLiteral("Keep your ID at hand."));
    EXPECT_EQ(messages[0]->timeOffset(), 5);
    EXPECT_FALSE(messages[0]->fromStart());
    EXPECT_TRUE(messages[1]->fromStart());

    ASSERT_TRUE(settings->futureVisits());
    const auto future = settings->futureVisits()->records<VisitationInfo>();
    ASSERT_EQ(future.size(), 2);
    EXPECT_EQ(future[0]->visitationId(), 4712);
    EXPECT_EQ(future[1]->visitationId(), 4713);
    // A visit without a start must have no time at all, not some default date.
    EXPECT_FALSE(future[1]->startTime().has_value());

    const auto av = settings->audioVideoSettings();
    ASSERT_TRUE(av);
    EXPECT_EQ(av->cameraMaxFpsSet(), 15);
    EXPECT_EQ(av->cameraResolutionSet(), 2);
    EXPECT_EQ(av->cameraVideoQualitySet(), 80);
    EXPECT_EQ(av->maxBandwidthSet(), 64000);
    EXPECT_EQ(av->microphoneAudioQualitySet(), 7);
    EXPECT_EQ(av->microphoneBoostSet(), 50);
    EXPECT_TRUE(av->microphoneEchoSuppressionEnable());
    EXPECT_EQ(av->microphoneVolumeSet(), 75);
    EXPECT_EQ(av->pipPositionSet(), 3);
    EXPECT_EQ(av->speakerVolumeSet(), 90);

    // Checked without any further waiting, so the client must be gone by the time its delivery has
    // been seen.
    EXPECT_TRUE(clients.children().isEmpty()) << "the client outlived its delivery";
}

TEST_F(SettingsClientTest, EachRequestReadsTheWsdlAfreshSoOffsetsFollowTheClock)
{
    Delivery first = settings();
    ASSERT_TRUE(first.result);
    // The visit keeps its absolute times while the clock moves on by 60 seconds, so the second
    // reply must give 120 - 60 = 60 and 1920 - 60 = 1860.
    runtime.time().setWallClock(runtime.clock().currentTimeMs() + 60'000);
    Delivery second = settings();
    ASSERT_TRUE(second.result);
    const auto visit = AsyncToken::record<KivoraMobileSettings>(*second.result)->currentVisit();
    EXPECT_EQ(visit->startOffset(), 60);
    EXPECT_EQ(visit->endOffset(), 1860);
}

TEST_F(SettingsClientTest, WrongCredentialsFaultWithoutThePassword)
{
    const Delivery delivery = settings(QStringLiteral("ann.visitor"), QStringLiteral("wrong-pass"));
    ASSERT_TRUE(delivery.fault);
    // Only the beginning is compared because the port that follows is known only at run time.
    EXPECT_TRUE(delivery.fault->startsWith(
        QLatin1String("SOAP fault S:Server: invalid login (HTTP 500 from http://127.0.0.1:")))
        << delivery.fault->toStdString();
    EXPECT_TRUE(clients.children().isEmpty());
}

TEST_F(SettingsClientTest, APasswordEchoedByTheServiceIsMasked)
{
    // Stands in for the service with a server that quotes the password back. The description and
    // schema come from the same builders as the real documents, so the client gets as far as
    // posting its request.
    ScriptedHttpServer echo;
    echo.on("GET", "/mobile/KivoraMobileSettingsService?wsdl",
            ScriptedResponse::xml(kivora::tools::settingsdocuments::wsdl(QString::fromLatin1(echo.origin()))));
    echo.on("GET", "/mobile/KivoraMobileSettingsService?xsd=1",
            ScriptedResponse::xml(kivora::tools::settingsdocuments::schema()));
    echo.on("POST", "/mobile/KivoraMobileSettingsService", [](const kivora::test::ScriptedRequest& request) {
        // Cuts the second argument out of the SOAP body: 6 is the length of "<arg1>", and
        // splitting at the next '<' drops the closing tag and what follows it.
        const QByteArray password = request.body.mid(request.body.indexOf("<arg1>") + 6).split('<').value(0);
        return ScriptedResponse::xml(
            kivora::tools::settingsdocuments::fault(
                QStringLiteral("Server"), QStringLiteral("no user with password %1").arg(QString::fromUtf8(password))),
            500, "Internal Server Error");
    });
    // The origin has no trailing slash, but the client appends "mobile/..." straight to the stored
    // base, so the slash is added here.
    useAddress(QString::fromLatin1(echo.origin()) + QLatin1Char('/'));
    const Delivery delivery = settings(QStringLiteral("ann.visitor"), QStringLiteral("s3cr3t-value"));
    ASSERT_TRUE(delivery.fault);
    EXPECT_FALSE(delivery.fault->contains(QLatin1String("s3cr3t-value"))) << delivery.fault->toStdString();
    // The rest of the service's message must survive, which shows that the password was replaced
    // and the fault text not simply dropped. The mask has eight characters and the password
    // twelve, so its length reveals nothing.
    EXPECT_TRUE(delivery.fault->contains(QLatin1String("no user with password ********")));
}

TEST_F(SettingsClientTest, AReplyWithoutACurrentVisitIsANormalResult)
{
    QByteArray json = VISIT;
    // Renaming the key keeps the document valid JSON while leaving the reply without a current
    // visit.
    json.replace("\"currentVisit\"", "\"notTheCurrentVisit\"");
    service.setVisit(visitFile(json));
    const Delivery delivery = settings();
    ASSERT_TRUE(delivery.result) << delivery.fault->toStdString();
    const auto record = AsyncToken::record<KivoraMobileSettings>(*delivery.result);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->currentVisit());
    // The other parts of the reply must still be read when the visit is absent.
    EXPECT_TRUE(record->audioVideoSettings());
}

TEST_F(SettingsClientTest, AWrongTypeInAnIntFieldLeavesItsInitialValue)
{
    QByteArray json = VISIT;
    // One value is a word and the other a fraction. Both must leave the field at 0: 15.5 is not
    // rounded or cut to 15. The neighbouring fields show that one bad value does not spoil its
    // record.
    json.replace("\"visitationId\": 4711", "\"visitationId\": \"forty-seven\"");
    json.replace("\"cameraMaxFpsSet\": 15", "\"cameraMaxFpsSet\": 15.5");
    service.setVisit(visitFile(json));
    const Delivery delivery = settings();
    ASSERT_TRUE(delivery.result) << delivery.fault->toStdString();
    const auto record = AsyncToken::record<KivoraMobileSettings>(*delivery.result);
    EXPECT_EQ(record->currentVisit()->visitationId(), 0);
    EXPECT_EQ(record->currentVisit()->inmateName(), QStringLiteral("Sam Example"));
    EXPECT_EQ(record->audioVideoSettings()->cameraMaxFpsSet(), 0);
    EXPECT_EQ(record->audioVideoSettings()->cameraResolutionSet(), 2);
}

// A time beyond the field's range is clamped into it, never refused into 0
// (which would end the visit); NaN is no number and leaves the field out.
TEST_F(SettingsClientTest, AnOutOfRangeOffsetIsClampedAndNoted)
{
    const struct {
        // Sent as a JSON string so that its exact characters reach the client. That also allows
        // NaN, which JSON has no number for.
        const char* text;
        // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int
        // before the minus is applied.
        qint32 endOffset;
        const char* note;
    } cases[] = {
        {"253402300799", 2147483647,
         "CurrentVisitationInfo.endOffset: \"253402300799\" is beyond the 32-bit range, read as 2147483647"},
        {"1e308", 2147483647,
         "CurrentVisitationInfo.endOffset: \"1e308\" is beyond the 32-bit range, read as 2147483647"},
        {"-99999999999", -2147483647 - 1,
         "CurrentVisitationInfo.endOffset: \"-99999999999\" is beyond the 32-bit range, read as -2147483648"},
        {"NaN", 0, "CurrentVisitationInfo.endOffset: \"NaN\" is not a 32-bit integer, left at its initial value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QByteArray json = VISIT;
        // Replaces the relative "end" with a literal endOffset, so the text goes out as given and
        // is not computed from the clock. The expected notes quote it back unchanged.
        json.replace("\"start\": 120, \"end\": 1920", QByteArray("\"start\": 120, \"endOffset\": \"") + c.text + "\"");
        service.setVisit(visitFile(json));
        // The settings() helper hides its token, and here the note signal has to be connected
        // before the event loop runs.
        AsyncToken* token = client()->getKivoraSettings(QStringLiteral("ann.visitor"), QStringLiteral("open-sesame"));
        QStringList notes;
        bool resultAfterNotes = false;
        QObject::connect(token, &AsyncToken::note, [&](const QString& text) { notes << text; });
        // Remembers whether a note had already arrived at the moment of the result, since the
        // order can no longer be told afterwards.
        QObject::connect(token, &AsyncToken::result, [&](const QVariant&) { resultAfterNotes = !notes.isEmpty(); });
        auto delivery = watch(token);
        ASSERT_TRUE(waitFor([&] { return delivery->done(); }));
        ASSERT_TRUE(delivery->result) << delivery->fault->toStdString();
        const auto record = AsyncToken::record<KivoraMobileSettings>(*delivery->result);
        EXPECT_EQ(record->currentVisit()->endOffset(), c.endOffset);
        EXPECT_EQ(record->currentVisit()->startOffset(), 120);
        // The whole list is compared, so exactly one note is allowed and the valid fields must not
        // cause any.
        EXPECT_EQ(notes, QStringList{QString::fromUtf8(c.note)});
        EXPECT_TRUE(resultAfterNotes);
    }
}

TEST_F(SettingsClientTest, AChangedAddressIsUsedByTheNextClient)
{
    // A second service on its own port, sharing the simulated clock with the first.
    SettingsService other(visitFile(), runtime.time());
    ASSERT_NE(other.listen(), 0);
    ASSERT_TRUE(settings().result);
    // One request counts as one call, so fetching the description beforehand is not included in
    // calls().
    EXPECT_EQ(service.calls(), 1);
    useAddress(other.baseAddress());
    ASSERT_TRUE(settings().result);
    // The first service must still stand at 1: after the address change the new client sends it no
    // call.
    EXPECT_EQ(service.calls(), 1);
    EXPECT_EQ(other.calls(), 1);
}

TEST_F(SettingsClientTest, TheOtherOperationsDeliverTheirRecordsAndTheResetReplyAsText)
{
    KivoraMobileSettingsService* c = client();
    // Three different operations are started on one client before the event loop runs, so they are
    // outstanding together and the client has to survive until the last one is delivered.
    auto version = watch(c->getKivoraVersion());
    auto contact = watch(c->getContactUsBean(QStringLiteral("ann.visitor")));
    auto reset = watch(c->getPasswordResetEmail(QStringLiteral("ann.visitor")));
    ASSERT_TRUE(waitFor([&] { return version->done() && contact->done() && reset->done(); }));
    ASSERT_TRUE(version->result && contact->result && reset->result);
    const auto v = AsyncToken::record<VersionBean>(*version->result);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->buildIdentifier(), QStringLiteral("b-17"));
    EXPECT_EQ(v->majorVersion(), QStringLiteral("3"));
    EXPECT_EQ(v->postwynSupport(), 2);
    const auto contactUs = AsyncToken::record<ContactUsBean>(*contact->result);
    ASSERT_TRUE(contactUs);
    EXPECT_EQ(contactUs->facilityPhone(), QStringLiteral("555-0100"));
    EXPECT_EQ(contactUs->techSupportEmail(), QStringLiteral("help@example.org"));
    // A field that the document leaves out arrives as absent, not as an empty text.
    EXPECT_FALSE(contactUs->billingSupportEmail().has_value());
    // This reply is a plain text and not a record, so the result is checked as a QString. The
    // "{0}" in the document has been replaced by the login.
    EXPECT_EQ(reset->result->typeId(), QMetaType::QString);
    EXPECT_EQ(reset->result->toString(), QStringLiteral("reset link sent for ann.visitor"));
    // The client is released only once all three have been delivered.
    EXPECT_TRUE(clients.children().isEmpty());
}

TEST_F(SettingsClientTest, AThousandRequestsLeaveNoClientOrReplyBehind)
{
    constexpr int REQUESTS = 1000;
    int results = 0;
    for (int i = 0; i < REQUESTS; ++i) {
        const Delivery delivery = settings();
        if (!delivery.result) {
            ADD_FAILURE() << "request " << i << ": "
                          << delivery.fault.value_or(QStringLiteral("no delivery")).toStdString();
            // Stops at the first failure, so that a broken service does not cost up to a thousand
            // waits.
            break;
        }
        ++results;
        // One child is allowed because the client just used may still be waiting to be released.
        // Anything above that means that earlier ones remain.
        ASSERT_LE(clients.children().size(), 1) << "clients pile up at request " << i;
    }
    EXPECT_EQ(results, REQUESTS);
    EXPECT_EQ(service.calls(), REQUESTS);
    EXPECT_EQ(clients.children().size(), 0);
    // Replies are children of the network manager, so a reply that was not released would still be
    // found here.
    EXPECT_TRUE(network.findChildren<QNetworkReply*>().isEmpty());
}

TEST_F(SettingsClientTest, AnUnreachableServiceFaults)
{
    // The test relies on nothing listening on port 1 of the local machine, so that the connection
    // is refused at once.
    useAddress(QStringLiteral("http://127.0.0.1:1/"));
    const Delivery delivery = settings();
    ASSERT_TRUE(delivery.fault);
    EXPECT_EQ(*delivery.fault, QStringLiteral("connection refused by 127.0.0.1:1"));
    EXPECT_TRUE(clients.children().isEmpty());
}

// The shell may drop the client from the slot that receives its answer.
TEST_F(SettingsClientTest, ASlotThatDeletesTheClientIsSafe)
{
    struct Case {
        const char* name;
        // When false, the request already fails while the description is being fetched, before any
        // operation has been sent.
        bool reachable;
        const char* password;
        // With 2, both calls are made before the event loop runs, so the second is still pending
        // when the first is delivered.
        int calls;
        bool result;
    } const cases[] = {
        {"result", true, "open-sesame", 1, true},
        {"fault", true, "wrong-pass", 1, false},
        {"result with a second call outstanding", true, "open-sesame", 2, true},
        {"fault of the description, a second call held", false, "open-sesame", 2, false},
    };
    for (const Case& c : cases) {
        useAddress(c.reachable ? service.baseAddress() : QStringLiteral("http://127.0.0.1:1/"));
        // QPointer becomes null when the client is destroyed, which the test checks below. If a
        // second delivery did arrive, the slot would delete a null pointer, which does nothing,
        // and the counters would show it.
        QPointer<KivoraMobileSettingsService> client = this->client();
        int results = 0;
        int faults = 0;
        for (int i = 0; i < c.calls; ++i) {
            AsyncToken* token =
                client->getKivoraSettings(QStringLiteral("ann.visitor"), QString::fromLatin1(c.password));
            QObject::connect(token, &AsyncToken::result, [&] {
                ++results;
                // Destroys the client while it is still emitting to this slot, so the emitting
                // code must not touch its own members after the signal returns.
                delete client.data();
            });
            QObject::connect(token, &AsyncToken::fault, [&] {
                ++faults;
                delete client.data();
            });
        }
        ASSERT_TRUE(waitFor([&] { return results + faults > 0; })) << c.name;
        EXPECT_TRUE(client.isNull()) << c.name;
        // Waits until no network replies are left. The event loop keeps running meanwhile, so a
        // late delivery from the second call would be counted before the checks below.
        EXPECT_TRUE(waitFor([&] { return network.findChildren<QNetworkReply*>().isEmpty(); })) << c.name;
        // The call still outstanding went with its client: nothing more arrives.
        EXPECT_EQ(results, c.result ? 1 : 0) << c.name;
        EXPECT_EQ(faults, c.result ? 0 : 1) << c.name;
        EXPECT_TRUE(clients.children().isEmpty()) << c.name;
    }
}

// A "/" in an unencoded password moves the stored address's end into the
// launch URI's query; a fault that names the WSDL address must not show it.
TEST_F(SettingsClientTest, AFaultNamingTheAddressMasksThePasswordInIt)
{
    // The client appends its path to this base, but after the '?' it becomes part of the query.
    // The path requested is therefore only "start", which the service answers with 404, and the
    // fault then quotes the whole address.
    useAddress(service.baseAddress() +
               QStringLiteral("start?protocol=http&visitorLogin=ann.visitor&visitorPassword=Zq1/"));
    // The full password goes on after the slash, while the stored address holds only its first
    // part. Masking just the complete password would leave that part readable.
    const Delivery delivery = settings(QStringLiteral("ann.visitor"), QStringLiteral("Zq1/Wx2"));
    ASSERT_TRUE(delivery.fault);
    EXPECT_TRUE(delivery.fault->startsWith(
        QStringLiteral("HTTP 404 Not Found from ") + service.baseAddress() +
        QStringLiteral("start?protocol=http&visitorLogin=ann.visitor&visitorPassword=********")))
        << delivery.fault->toStdString();
    // Searches for the part before the slash, so a fragment left anywhere in the text fails the
    // test, even beyond the beginning compared above.
    EXPECT_FALSE(delivery.fault->contains(QLatin1String("Zq1"))) << delivery.fault->toStdString();
}
