// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "SettingsDocuments.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>

namespace kivora::tools::settingsdocuments {

namespace {

// Builds the XML a SOAP settings service answers with, from the JSON of a visit file: the WSDL,
// its schema, a reply for each operation, and faults. Replies go through response(), which writes
// the envelope and lets a callback fill the return element; writeMembers() turns JSON members into
// elements in the schema's order. settingsReply() first sends visits through visitFields(), which
// works out their time fields from "start" and "end". Nothing is kept between calls: the current
// time and the service's start time are passed in, in milliseconds since the epoch.
const QString SOAP_ENVELOPE = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// wsdl() makes a message pair, a port operation and a binding operation from each name. The schema
// must declare an element of that name and one with "Response" added, as the messages refer to
// both.
const char* const OPERATIONS[] = {"getContactUsBean", "getKivoraSettings", "getPasswordResetEmail", "getKivoraVersion"};

// Served unchanged by schema(). Its types are sequences, so element order is part of the contract:
// reordering a record here means changing the matching order list below, or keeping the record
// alphabetical where it has no list. Local elements have no namespace, as the schema doesn't set
// elementFormDefault.
const char* const SCHEMA = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<xs:schema version="1.0" targetNamespace="http://mobile.service.kivora.example/" xmlns:tns="http://mobile.service.kivora.example/" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="getContactUsBean" type="tns:getContactUsBean"/>
  <xs:element name="getContactUsBeanResponse" type="tns:getContactUsBeanResponse"/>
  <xs:element name="getKivoraSettings" type="tns:getKivoraSettings"/>
  <xs:element name="getKivoraSettingsResponse" type="tns:getKivoraSettingsResponse"/>
  <xs:element name="getKivoraVersion" type="tns:getKivoraVersion"/>
  <xs:element name="getKivoraVersionResponse" type="tns:getKivoraVersionResponse"/>
  <xs:element name="getPasswordResetEmail" type="tns:getPasswordResetEmail"/>
  <xs:element name="getPasswordResetEmailResponse" type="tns:getPasswordResetEmailResponse"/>
  <xs:complexType name="getKivoraSettings">
    <xs:sequence>
      <xs:element name="arg0" type="xs:string" minOccurs="0"/>
      <xs:element name="arg1" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getKivoraSettingsResponse">
    <xs:sequence>
      <xs:element name="return" type="tns:kivoraMobileSettings" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="kivoraMobileSettings">
    <xs:sequence>
      <xs:element name="audioVideoSettings" type="tns:audioVideoSettings" minOccurs="0"/>
      <xs:element name="currentVisit" type="tns:currentVisitationInfo" minOccurs="0"/>
      <xs:element name="futureVisits" type="tns:visitationInfo" nillable="true" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="returnStatus" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="audioVideoSettings">
    <xs:sequence>
      <xs:element name="cameraMaxFpsSet" type="xs:int"/>
      <xs:element name="cameraResolutionSet" type="xs:int"/>
      <xs:element name="cameraVideoQualitySet" type="xs:int"/>
      <xs:element name="maxBandwidthSet" type="xs:int"/>
      <xs:element name="microphoneAudioQualitySet" type="xs:int"/>
      <xs:element name="microphoneBoostSet" type="xs:int"/>
      <xs:element name="microphoneEchoSuppressionEnable" type="xs:boolean"/>
      <xs:element name="microphoneVolumeSet" type="xs:int"/>
      <xs:element name="pipPositionSet" type="xs:int"/>
      <xs:element name="speakerVolumeSet" type="xs:int"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="visitationInfo">
    <xs:sequence>
      <xs:element name="endTime" type="xs:dateTime" minOccurs="0"/>
      <xs:element name="endTimeString" type="xs:string" minOccurs="0"/>
      <xs:element name="inmateName" type="xs:string" minOccurs="0"/>
      <xs:element name="serverTimezone" type="xs:string" minOccurs="0"/>
      <xs:element name="startTime" type="xs:dateTime" minOccurs="0"/>
      <xs:element name="startTimeString" type="xs:string" minOccurs="0"/>
      <xs:element name="visitationId" type="xs:int"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="currentVisitationInfo">
    <xs:complexContent>
      <xs:extension base="tns:visitationInfo">
        <xs:sequence>
          <xs:element name="checkedIn" type="xs:boolean"/>
          <xs:element name="endOffset" type="xs:int"/>
          <xs:element name="messages" type="tns:message" nillable="true" minOccurs="0" maxOccurs="unbounded"/>
          <xs:element name="playName" type="xs:string" minOccurs="0"/>
          <xs:element name="publishName" type="xs:string" minOccurs="0"/>
          <xs:element name="serverMrl" type="xs:string" minOccurs="0"/>
          <xs:element name="startOffset" type="xs:int"/>
          <xs:element name="stopped" type="xs:boolean"/>
          <xs:element name="suspended" type="xs:boolean"/>
        </xs:sequence>
      </xs:extension>
    </xs:complexContent>
  </xs:complexType>
  <xs:complexType name="message">
    <xs:sequence>
      <xs:element name="fromStart" type="xs:boolean"/>
      <xs:element name="message" type="xs:string" minOccurs="0"/>
      <xs:element name="timeOffset" type="xs:int"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getKivoraVersion">
    <xs:sequence/>
  </xs:complexType>
  <xs:complexType name="getKivoraVersionResponse">
    <xs:sequence>
      <xs:element name="return" type="tns:versionBean" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="versionBean">
    <xs:sequence>
      <xs:element name="buildIdentifier" type="xs:string" minOccurs="0"/>
      <xs:element name="majorVersion" type="xs:string" minOccurs="0"/>
      <xs:element name="minorVersion" type="xs:string" minOccurs="0"/>
      <xs:element name="kivoraSupport" type="xs:int"/>
      <xs:element name="postwynSupport" type="xs:int"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getContactUsBean">
    <xs:sequence>
      <xs:element name="arg0" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getContactUsBeanResponse">
    <xs:sequence>
      <xs:element name="return" type="tns:contactUsBean" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="contactUsBean">
    <xs:sequence>
      <xs:element name="billingSupportEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="billingSupportFormEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="billingSupportPhone" type="xs:string" minOccurs="0"/>
      <xs:element name="billingSupportText" type="xs:string" minOccurs="0"/>
      <xs:element name="facilityEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="facilityFormEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="facilityPhone" type="xs:string" minOccurs="0"/>
      <xs:element name="facilityText" type="xs:string" minOccurs="0"/>
      <xs:element name="techSupportEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="techSupportFormEmail" type="xs:string" minOccurs="0"/>
      <xs:element name="techSupportPhone" type="xs:string" minOccurs="0"/>
      <xs:element name="techSupportText" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getPasswordResetEmail">
    <xs:sequence>
      <xs:element name="arg0" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="getPasswordResetEmailResponse">
    <xs:sequence>
      <xs:element name="return" type="xs:string" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
</xs:schema>
)";

// Writes <S:Envelope><S:Body><ns2:{operation}Response><return>...</return></...></S:Body></S:Envelope>.
QByteArray response(const QString& operation, const std::function<void(QXmlStreamWriter&)>& writeReturn)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Declared ahead of the start element, so that the Envelope carries the declaration and gets
    // the prefix S.
    w.writeNamespace(SOAP_ENVELOPE, QStringLiteral("S"));
    w.writeStartElement(SOAP_ENVELOPE, QStringLiteral("Envelope"));
    w.writeStartElement(SOAP_ENVELOPE, QStringLiteral("Body"));
    // Bound to a prefix and not made the default namespace, because the elements inside must stay
    // without one. For getKivoraVersion the next line opens ns2:getKivoraVersionResponse.
    w.writeNamespace(NAMESPACE, QStringLiteral("ns2"));
    w.writeStartElement(NAMESPACE, operation + QStringLiteral("Response"));
    // A null callback leaves the return element out altogether, which the schema allows with
    // minOccurs="0"; a callback that writes nothing gives an empty return element instead.
    if (writeReturn) {
        w.writeStartElement(QStringLiteral("return"));
        // Runs before response() returns, so callbacks may capture the caller's locals by
        // reference.
        writeReturn(w);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Expects a boolean, number or string; writeMembers() deals with objects and nulls before it calls
// this.
QString scalarText(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double d = value.toDouble();
        // JSON numbers are doubles, and QString::number() gives a double six significant digits:
        // 1250000 would come out as 1.25e+06, which is no xs:int. Whole numbers therefore go
        // through qint64 and give 1250000, while 2.5 stays 2.5. The 1e15 limit keeps the
        // conversion within range.
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    return value.toString();
}

// The element order of each record in the schema; a reply follows it, as
// strict clients expect.
QStringList order(const char* const* names, std::size_t count)
{
    QStringList list;
    for (std::size_t i = 0; i < count; ++i)
        list.append(QLatin1String(names[i]));
    return list;
}

// Follows kivoraMobileSettings in the schema. A member missing from the list is still written, but
// after the listed ones.
const char* const SETTINGS_ORDER[] = {"audioVideoSettings", "currentVisit", "futureVisits", "returnStatus"};
// An XML Schema extension puts the base type's elements before its own, so the seven of
// visitationInfo come first and the nine of currentVisitationInfo follow. Future visits use the
// same list; names they lack are passed over.
const char* const VISIT_ORDER[] = {"endTime",   "endTimeString",   "inmateName",   "serverTimezone",
                                   "startTime", "startTimeString", "visitationId", "checkedIn",
                                   "endOffset", "messages",        "playName",     "publishName",
                                   "serverMrl", "startOffset",     "stopped",      "suspended"};
// Needed because versionBean isn't alphabetical: kivoraSupport comes after minorVersion.
const char* const VERSION_ORDER[] = {"buildIdentifier", "majorVersion", "minorVersion", "kivoraSupport",
                                     "postwynSupport"};

// The members of an object: first those named in order, in that order, then
// the others alphabetically.
QStringList ordered(const QJsonObject& object, const QStringList& order)
{
    // With VERSION_ORDER, an object holding minorVersion, extra and buildIdentifier gives
    // buildIdentifier, minorVersion, extra.
    QStringList keys;
    for (const QString& key : order) {
        if (object.contains(key))
            keys.append(key);
    }
    // QJsonObject returns its keys sorted, which makes the rest alphabetical. Members the order
    // doesn't know are kept, not dropped.
    for (const QString& key : object.keys()) {
        if (!order.contains(key))
            keys.append(key);
    }
    return keys;
}

// Each member as an element of its name: objects nest, arrays repeat the
// element, null is left out. Records nested in a visit follow the visit order
// (messages' members are alphabetical, as the schema has them).
void writeMembers(QXmlStreamWriter& w, const QJsonObject& object, const QStringList& memberOrder)
{
    const QStringList visitOrder = order(VISIT_ORDER, std::size(VISIT_ORDER));
    for (const QString& key : ordered(object, memberOrder)) {
        const QJsonValue member = object.value(key);
        // Writes one value under the current key; an array calls it once per element, so two
        // messages become two sibling messages elements.
        const auto writeOne = [&](const QJsonValue& value) {
            if (value.isObject()) {
                w.writeStartElement(key);
                // The two visit records are the nested ones whose schema order isn't alphabetical.
                // The others, such as audioVideoSettings, get an empty list and come out sorted by
                // name.
                const bool visit = key == u"currentVisit" || key == u"futureVisits";
                writeMembers(w, value.toObject(), visit ? visitOrder : QStringList());
                w.writeEndElement();
            } else if (!value.isNull() && !value.isUndefined()) {
                w.writeTextElement(key, scalarText(value));
            }
        };
        // An empty array writes no element at all, and null entries in an array are left out like
        // null members.
        if (member.isArray()) {
            for (const QJsonValue& element : member.toArray())
                writeOne(element);
        } else {
            writeOne(member);
        }
    }
}

// Seconds from the service's start that a "start" or "end" may lie, either
// way (some 300,000 years): a number past it is taken as this far.
constexpr double MAX_POINT_SECONDS = 1e13;

// "start" and "end": an ISO 8601 date-time, or a number of seconds after the service started.
std::optional<QDateTime> pointInTime(const QJsonValue& value, qint64 startedMs)
{
    if (value.isDouble()) {
        // With a service started at 1000000 ms, 90 gives 1090000 ms, and -60 gives 940000 ms, a
        // minute before the start.
        const double seconds = value.toDouble();
        // std::clamp would let a NaN through, and converting it to an integer is undefined.
        if (std::isnan(seconds))
            return std::nullopt;
        // The limit of 1e13 seconds is 1e16 ms, which leaves ample room in a qint64 for adding
        // startedMs.
        const double clamped = std::clamp(seconds, -MAX_POINT_SECONDS, MAX_POINT_SECONDS);
        return QDateTime::fromMSecsSinceEpoch(startedMs + qint64(clamped * 1000), QTimeZone::utc());
    }
    if (value.isString()) {
        // Text without a zone or offset is read by Qt as this machine's local time.
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return std::nullopt;
}

// A visit object with "start" and "end" replaced by the record's time fields.
QJsonObject visitFields(QJsonObject visit, qint64 nowMs, qint64 startedMs, bool offsets)
{
    // take() removes "start" and "end" even when they can't be read, so they never appear as
    // elements of their own. The visit is a copy, so the file's object stays as it was.
    const auto start = pointInTime(visit.take(QStringLiteral("start")), startedMs);
    const auto end = pointInTime(visit.take(QStringLiteral("end")), startedMs);
    // The prefix names the fields: "start" fills startTime, startTimeString and startOffset.
    // Without a point in time none of them is added.
    const auto fill = [&](const std::optional<QDateTime>& at, const QString& prefix) {
        if (!at)
            return;
        // Here and below, a field the visit file gives itself wins over the computed one, each on
        // its own: a fixed startOffset can stand beside a computed startTime.
        if (!visit.contains(prefix + QStringLiteral("Time")))
            visit.insert(prefix + QStringLiteral("Time"), at->toString(Qt::ISODateWithMs));
        // The time of day in the service machine's own zone, such as 2:05 PM.
        if (!visit.contains(prefix + QStringLiteral("TimeString")))
            visit.insert(prefix + QStringLiteral("TimeString"), at->toLocalTime().toString(QStringLiteral("h:mm AP")));
        if (offsets && !visit.contains(prefix + QStringLiteral("Offset"))) {
            // Whole seconds, rounded toward the past so that a poll never adds time.
            const qint64 ms = at->toMSecsSinceEpoch() - nowMs;
            // Integer division cuts toward zero, so negative values need a branch of their own:
            // 1500 ms gives 1, while -1500 ms gives -((1500 + 999) / 1000) = -2. Exactly -1000 ms
            // stays -1.
            visit.insert(prefix + QStringLiteral("Offset"), double(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)));
        }
    };
    fill(start, QStringLiteral("start"));
    fill(end, QStringLiteral("end"));
    return visit;
}

} // namespace

QByteArray wsdl(const QString& base)
{
    // Escaped because the address lands in XML attributes, where a bare & or quote would break the
    // document.
    const QString endpoint = (base + PATH).toHtmlEscaped();
    QString messages, portOperations, bindingOperations;
    for (const char* op : OPERATIONS) {
        const QString name = QLatin1String(op);
        // One arg() call replaces every %1 in the text, so the name is passed once.
        messages +=
            QStringLiteral("  <message name=\"%1\">\n    <part name=\"parameters\" element=\"tns:%1\"/>\n  </message>\n"
                           "  <message name=\"%1Response\">\n    <part name=\"parameters\" "
                           "element=\"tns:%1Response\"/>\n  </message>\n")
                .arg(name);
        portOperations += QStringLiteral("    <operation name=\"%1\">\n      <input message=\"tns:%1\"/>\n      "
                                         "<output message=\"tns:%1Response\"/>\n    </operation>\n")
                              .arg(name);
        // soapAction is empty, so the operation is told by the element in the request's Body.
        bindingOperations +=
            QStringLiteral("    <operation name=\"%1\">\n      <soap:operation soapAction=\"\"/>\n"
                           "      <input>\n        <soap:body use=\"literal\"/>\n      </input>\n"
                           "      <output>\n        <soap:body use=\"literal\"/>\n      </output>\n    </operation>\n")
                .arg(name);
    }
    // One arg() call with all five texts replaces in a single pass. Chained calls would search the
    // inserted texts again and take a %3 in an address for a placeholder. The import holds only
    // while NAMESPACE equals the schema's targetNamespace.
    const QString text =
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>\n"
                       "<definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:tns=\"%1\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
                       "targetNamespace=\"%1\" name=\"KivoraMobileSettingsService\">\n"
                       "  <types>\n    <xsd:schema>\n      <xsd:import namespace=\"%1\" schemaLocation=\"%2?xsd=1\"/>\n"
                       "    </xsd:schema>\n  </types>\n"
                       "%3"
                       "  <portType name=\"KivoraMobileSettings\">\n%4  </portType>\n"
                       "  <binding name=\"KivoraMobileSettingsServicePortBinding\" type=\"tns:KivoraMobileSettings\">\n"
                       "    <soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\" style=\"document\"/>\n%5  "
                       "</binding>\n"
                       "  <service name=\"KivoraMobileSettingsService\">\n"
                       "    <port name=\"KivoraMobileSettingsServicePort\" "
                       "binding=\"tns:KivoraMobileSettingsServicePortBinding\">\n"
                       "      <soap:address location=\"%2\"/>\n    </port>\n  </service>\n</definitions>\n")
            .arg(NAMESPACE, endpoint, messages, portOperations, bindingOperations);
    return text.toUtf8();
}

// The schema that the WSDL's import points to with ?xsd=1.
QByteArray schema() { return QByteArray(SCHEMA); }

QByteArray settingsReply(const VisitFile& visit, qint64 nowMs, qint64 startedMs)
{
    const QJsonObject& root = visit.root();
    return response(QStringLiteral("getKivoraSettings"), [&](QXmlStreamWriter& w) {
        QJsonObject settings;
        // Members are picked by name because the root also holds version, contactUs and
        // passwordResetEmail, which belong to other replies.
        for (const char* key : {"audioVideoSettings", "returnStatus"}) {
            if (root.contains(QLatin1String(key)))
                settings.insert(QLatin1String(key), root.value(QLatin1String(key)));
        }
        // Anything but an object, a missing member included, leaves currentVisit out of the reply.
        // The true asks for startOffset and endOffset, counted from nowMs at each call.
        if (root.value(QStringLiteral("currentVisit")).isObject())
            settings.insert(QStringLiteral("currentVisit"),
                            visitFields(root.value(QStringLiteral("currentVisit")).toObject(), nowMs, startedMs, true));
        QJsonArray future;
        // A futureVisits that is no array reads as an empty one. Entries that are no objects go on
        // unchanged, so a null is dropped later by writeMembers(). No offsets are asked for, as
        // visitationInfo has none.
        for (const QJsonValue& v : root.value(QStringLiteral("futureVisits")).toArray())
            future.append(v.isObject() ? QJsonValue(visitFields(v.toObject(), nowMs, startedMs, false)) : v);
        if (!future.isEmpty())
            settings.insert(QStringLiteral("futureVisits"), future);
        writeMembers(w, settings, order(SETTINGS_ORDER, std::size(SETTINGS_ORDER)));
    });
}

QByteArray versionReply(const VisitFile& visit)
{
    QJsonObject version = visit.root().value(QStringLiteral("version")).toObject();
    // The defaults stand in for a missing or empty object as a whole: a file that gives just
    // majorVersion gets no other fields filled in.
    if (version.isEmpty())
        version = QJsonObject{{QStringLiteral("buildIdentifier"), QStringLiteral("local")},
                              {QStringLiteral("majorVersion"), QStringLiteral("1")},
                              {QStringLiteral("minorVersion"), QStringLiteral("0")},
                              {QStringLiteral("kivoraSupport"), 1},
                              {QStringLiteral("postwynSupport"), 0}};
    return response(QStringLiteral("getKivoraVersion"), [&](QXmlStreamWriter& w) {
        writeMembers(w, version, order(VERSION_ORDER, std::size(VERSION_ORDER)));
    });
}

QByteArray contactUsReply(const VisitFile& visit)
{
    const QJsonObject contact = visit.root().value(QStringLiteral("contactUs")).toObject();
    // No order list is needed, since contactUsBean is alphabetical in the schema. Without a
    // contactUs object the return element is empty.
    return response(QStringLiteral("getContactUsBean"), [&](QXmlStreamWriter& w) { writeMembers(w, contact, {}); });
}

QByteArray passwordResetReply(const VisitFile& visit, const QString& text)
{
    const QJsonValue reply = visit.root().value(QStringLiteral("passwordResetEmail"));
    // Without a text in the file the reply has no return element, as distinct from an empty one.
    if (!reply.isString())
        return response(QStringLiteral("getPasswordResetEmail"), nullptr);
    // Every {0} is replaced: "Sent to {0}" with the text abc gives "Sent to abc".
    const QString value = reply.toString().replace(QStringLiteral("{0}"), text);
    // The result is plain text and not a record, so it is written straight into the return
    // element, where writeCharacters() escapes it.
    return response(QStringLiteral("getPasswordResetEmail"), [&](QXmlStreamWriter& w) { w.writeCharacters(value); });
}

// Writes its own envelope, as a fault sits directly in the Body without an operation's response
// element.
QByteArray fault(const QString& code, const QString& text)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(SOAP_ENVELOPE, QStringLiteral("S"));
    w.writeStartElement(SOAP_ENVELOPE, QStringLiteral("Envelope"));
    w.writeStartElement(SOAP_ENVELOPE, QStringLiteral("Body"));
    w.writeStartElement(SOAP_ENVELOPE, QStringLiteral("Fault"));
    // A fault code is a qualified name, so its S: must be the prefix bound to the envelope
    // namespace above: the code Client becomes S:Client. In SOAP 1.1 faultcode and faultstring
    // themselves have no namespace.
    w.writeTextElement(QStringLiteral("faultcode"), QStringLiteral("S:") + code);
    w.writeTextElement(QStringLiteral("faultstring"), text);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace kivora::tools::settingsdocuments
