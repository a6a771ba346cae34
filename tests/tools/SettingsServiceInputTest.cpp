// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// What the local settings service reads from outside: the SOAP requests
// posted to it and the visit file it answers from.

#include "ServiceCall.h"
#include "SettingsDocuments.h"
#include "VisitFile.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace kivora::tools;

namespace {

// Feeds hand-written input to the readers behind a local settings service and checks what they
// make of it. One test wraps operation elements in a SOAP envelope and passes the bytes to the
// call reader, expecting either an operation with its arguments or a fault text. The other parses
// a visit with absurd times, builds the settings reply from it and picks single elements out of
// that XML.
const QString ENVELOPE = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Both values go in with one arg call, so a "%1" inside the body would stay as it is.
QByteArray request(const QString& body)
{
    return QStringLiteral("<S:Envelope xmlns:S=\"%1\"><S:Body>%2</S:Body></S:Envelope>").arg(ENVELOPE, body).toUtf8();
}

// The text of the first element of that name in an XML document.
QString elementText(const QByteArray& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Compares the local name only, whatever the prefix or namespace.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText();
    }
    // Also reached on malformed XML, since atEnd() turns true after an error. The caller then
    // compares an empty text and fails.
    return {};
}

} // namespace

TEST(ServiceCallTest, ARequestGivesItsOperationAndArgumentsOrTheFaultText)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* operation;
        QStringList arguments;
        const char* error; // the start of the fault text; empty: read
    };
    const QString ns = settingsdocuments::NAMESPACE;
    // An argument's place comes from the number in its name: arg2 "c" followed by arg0 "a" gives
    // "a", an empty string for the absent arg1, then "c".
    const Case cases[] = {
        {"settings request",
         request(QStringLiteral("<m:getKivoraSettings xmlns:m=\"%1\"><arg0>ann</arg0><arg1>pw</arg1>"
                                "</m:getKivoraSettings>")
                     .arg(ns)),
         "getKivoraSettings",
         {QStringLiteral("ann"), QStringLiteral("pw")},
         ""},
        {"arguments out of order, with a gap",
         request(QStringLiteral("<m:getPasswordResetEmail xmlns:m=\"%1\"><arg2>c</arg2><arg0>a</arg0>"
                                "</m:getPasswordResetEmail>")
                     .arg(ns)),
         "getPasswordResetEmail",
         {QStringLiteral("a"), QString(), QStringLiteral("c")},
         ""},
        {"operation of another namespace",
         request(QStringLiteral("<m:getKivoraVersion xmlns:m=\"urn:other\"/>")),
         "",
         {},
         "Cannot find dispatch method"},
        {"argument past arg8",
         request(QStringLiteral("<m:getKivoraVersion xmlns:m=\"%1\"><arg9/></m:getKivoraVersion>").arg(ns)),
         "getKivoraVersion",
         {},
         "Unmarshalling Error"},
        {"qualified argument",
         request(QStringLiteral("<m:getKivoraVersion xmlns:m=\"%1\"><m:arg0/></m:getKivoraVersion>").arg(ns)),
         "getKivoraVersion",
         {},
         "Unmarshalling Error"},
        {"empty body", request(QString()), "", {}, "Couldn't create SOAP message"},
        {"not XML", QByteArray("<S:Envelope"), "", {}, "Couldn't create SOAP message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceCall call = readCall(c.body);
        if (QByteArray(c.error).isEmpty()) {
            EXPECT_TRUE(call.error.isEmpty()) << call.error.toStdString();
            EXPECT_EQ(call.operation, QString::fromLatin1(c.operation));
            EXPECT_EQ(call.arguments, c.arguments);
        } else {
            // Only the beginning is fixed; the rest of the fault text may carry details.
            EXPECT_TRUE(call.error.startsWith(QString::fromLatin1(c.error))) << call.error.toStdString();
        }
    }
}

TEST(SettingsDocumentsTest, AStartOrEndPastAnyDateIsTakenAsTheFarthestPointInTime)
{
    // 1.6e62 is far beyond a 64-bit integer, so the times must be limited before they are
    // converted.
    const auto visit = VisitFile::parse(R"({"login": "ann", "password": "pw", "currentVisit": {
        "start": -1.6e62, "end": 1.6e62, "serverMrl": "rtmp://127.0.0.1/visit"}})");
    ASSERT_TRUE(visit) << visit.error().toStdString();
    const qint64 started = 1'800'000'000'000;
    // 3'600'000 ms, which is 3600 s after the start.
    const qint64 now = started + 3'600'000;
    const QByteArray reply = settingsdocuments::settingsReply(*visit, now, started);
    // 1e13 seconds either way of the start, counted from an hour later.
    EXPECT_EQ(elementText(reply, QStringLiteral("startOffset")), QStringLiteral("-10000000003600"));
    // 10000000000000 - 3600 = 9999999996400; the start offset is -10000000000000 - 3600. The
    // comparison is by text, so an exponent form would fail.
    EXPECT_EQ(elementText(reply, QStringLiteral("endOffset")), QStringLiteral("9999999996400"));
}
