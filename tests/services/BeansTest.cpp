// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/BeanCatalog.h"
#include "services/kivoramobilesettingsservice/beans/ContactUsBean.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"
#include "services/kivoramobilesettingsservice/beans/VersionBean.h"
#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"

#include <QSet>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

using namespace kivora::services;

namespace {

// One emission of Bean::propertyChange, copied so that a test can inspect it after the setter has
// returned. An invalid QVariant in oldValue or newValue stands for an absent value.
struct Change {
    // Not owned, and used only to compare addresses with the record under test.
    const Bean* source;
    QString field;
    QVariant oldValue;
    QVariant newValue;
};

// Records the changes of one bean in the order they are emitted. The tests declare it after the
// bean, so it is destroyed first, and they write nothing to the bean after that.
struct Listener {
    explicit Listener(const Bean& bean)
    {
        // The connection has no context object, so it ends with the bean and not with the
        // listener. The lambda writes through the captured this, so a listener must not be copied,
        // moved or destroyed while the bean can still emit.
        QObject::connect(&bean, &Bean::propertyChange,
                         [this](const Bean* source, const QString& field, const QVariant& o, const QVariant& n) {
                             // The braces fill Change by position, so this order has to follow its
                             // member order; swapping oldValue and newValue there would still
                             // compile.
                             changes.append({source, field, o, n});
                         });
    }
    QList<Change> changes;
};

} // namespace

// The lists are compared whole and in order, so an added, dropped or moved field fails here.
// CurrentVisitationInfo starts with the seven VisitationInfo names in the same order and then adds
// its own nine, so a position in the base record is also valid in the derived one.
TEST(Beans, EachRecordDescribesItsFieldsInDeclaredOrder)
{
    const std::pair<const BeanMetadata*, QStringList> records[] = {
        {&KivoraMobileSettings::describe(), {"audioVideoSettings", "currentVisit", "futureVisits", "returnStatus"}},
        {&VisitationInfo::describe(),
         {"endTime", "endTimeString", "inmateName", "serverTimezone", "startTime", "startTimeString", "visitationId"}},
        {&CurrentVisitationInfo::describe(),
         {"endTime", "endTimeString", "inmateName", "serverTimezone", "startTime", "startTimeString", "visitationId",
          "checkedIn", "endOffset", "messages", "playName", "publishName", "serverMrl", "startOffset", "stopped",
          "suspended"}},
        {&Message::describe(), {"fromStart", "message", "timeOffset"}},
        {&AudioVideoSettings::describe(),
         {"cameraMaxFpsSet", "cameraResolutionSet", "cameraVideoQualitySet", "maxBandwidthSet",
          "microphoneAudioQualitySet", "microphoneBoostSet", "microphoneEchoSuppressionEnable", "microphoneVolumeSet",
          "pipPositionSet", "speakerVolumeSet"}},
        {&ContactUsBean::describe(),
         {"billingSupportEmail", "billingSupportFormEmail", "billingSupportPhone", "billingSupportText",
          "facilityEmail", "facilityFormEmail", "facilityPhone", "facilityText", "techSupportEmail",
          "techSupportFormEmail", "techSupportPhone", "techSupportText"}},
        {&VersionBean::describe(),
         {"buildIdentifier", "majorVersion", "minorVersion", "kivoraSupport", "postwynSupport"}},
    };
    for (const auto& [metadata, fields] : records) {
        EXPECT_EQ(metadata->fieldNames(), fields) << metadata->name().toStdString();
        // This compares addresses: the catalog must hand out the very object that describe()
        // returns, not an equal copy.
        EXPECT_EQ(BeanCatalog::metadata(metadata->name()), metadata);
        const BeanPtr instance = BeanCatalog::create(metadata->name());
        // The next line dereferences the instance, so a name the catalog cannot create has to stop
        // the test here.
        ASSERT_TRUE(instance);
        EXPECT_EQ(&instance->metadata(), metadata);
    }
}

namespace {

// A record's value as Bean::value gives it.
QVariant held(const QString& v) { return QVariant(v); }
// Absent becomes an invalid QVariant, while a present empty text becomes a valid one of type
// QString. The two therefore stay distinct in sameValue.
QVariant held(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant held(qint32 v) { return QVariant(int(v)); }
// Without this overload a bool argument would be promoted to the qint32 one, and the variant would
// hold an int that sameValue tells apart from a flag.
QVariant held(bool v) { return QVariant(v); }
QVariant held(const QDateTime& v) { return QVariant(v); }
QVariant held(const std::optional<QDateTime>& v) { return v ? QVariant(*v) : QVariant(); }
// For an argument of exactly this type, overload resolution prefers this function to the template
// below, so a collection keeps its own metatype instead of being treated as a record.
QVariant held(const CollectionPtr& v) { return v ? QVariant::fromValue(v) : QVariant(); }
template <typename R>
QVariant held(const std::shared_ptr<R>& v)
{
    // The pointer is converted to BeanPtr first because a QVariant takes its metatype from the
    // static type. A variant holding the derived pointer type would fail the metatype check in
    // sameValue even for the same object.
    return v ? QVariant::fromValue(BeanPtr(v)) : QVariant();
}

// Strict equality for the accessor test. Two absent values are equal, since both have the invalid
// metatype and QVariant treats two invalid variants as equal.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // QVariant's own == can convert between numeric types, so an int 1 could equal a qint64 1.
    // Comparing the metatypes first makes a value stored under another type count as different.
    if (a.metaType() != b.metaType())
        return false;
    // Records and collections, here and below, are compared by pointer, so another object with the
    // same contents does not pass.
    if (a.metaType() == QMetaType::fromType<BeanPtr>())
        return a.value<BeanPtr>() == b.value<BeanPtr>();
    if (a.metaType() == QMetaType::fromType<CollectionPtr>())
        return a.value<CollectionPtr>() == b.value<CollectionPtr>();
    return a == b;
}

// One typed accessor pair of a record, with a value that differs from the
// field's initial one.
struct Accessor {
    // The name passed to BeanCatalog::create. The bean given to set or get must be of this record,
    // because both downcast without a check.
    QString record;
    QString field;
    // Built once with the table by held(), so it has the same form as the results of Bean::value
    // and of get.
    QVariant sample;
    std::function<void(Bean&)> set;
    std::function<QVariant(const Bean&)> get;
};

// The getter's name is turned into the field name, so the two must match exactly. The value
// expression is evaluated twice: once for the sample, and again inside the setter lambda when it
// runs. It must therefore give an equal result both times, and the variables it names, captured by
// reference, must outlive the table. A make_shared written directly in a row would give two
// different objects and fail the pointer comparison.
#define ACCESSOR(R, getter, setter, value)                                                                             \
    Accessor                                                                                                           \
    {                                                                                                                  \
        R::describe().name(), QStringLiteral(#getter), held(value),                                                    \
            [&](Bean& b) { static_cast<R&>(b).setter(value); },                                                        \
            [](const Bean& b) { return held(static_cast<const R&>(b).getter()); }                                      \
    }

} // namespace

// Each typed accessor reads and writes the slot of its own field in the
// record's metadata: a wrong index constant shows as a value under another
// field's name.
TEST(Beans, EveryTypedAccessorUsesItsFieldsPositionInTheMetadata)
{
    // A fixed time in UTC keeps the comparison independent of the machine's clock and time zone.
    const QDateTime at(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc());
    // The shared objects live in variables, not in the rows, so that both evaluations of the
    // macro's value yield the same pointer.
    const auto visit = std::make_shared<CurrentVisitationInfo>();
    const auto av = std::make_shared<AudioVideoSettings>();
    const auto collection = std::make_shared<BeanCollection>();
    // Gives each text field its own value, such as "text of playName", so a text that lands in the
    // wrong field differs from the one expected there.
    const auto text = [](const char* field) { return QStringLiteral("text of %1").arg(QLatin1String(field)); };
    // The inherited fields are listed again for CurrentVisitationInfo because coverage is counted
    // per record and field. A sample has to differ from the initial value, so flags use true and
    // integers use something other than 0.
    const Accessor accessors[] = {
        ACCESSOR(KivoraMobileSettings, audioVideoSettings, setAudioVideoSettings, av),
        ACCESSOR(KivoraMobileSettings, currentVisit, setCurrentVisit, visit),
        ACCESSOR(KivoraMobileSettings, futureVisits, setFutureVisits, collection),
        ACCESSOR(KivoraMobileSettings, returnStatus, setReturnStatus, text("returnStatus")),
        ACCESSOR(VisitationInfo, endTime, setEndTime, at),
        ACCESSOR(VisitationInfo, endTimeString, setEndTimeString, text("endTimeString")),
        ACCESSOR(VisitationInfo, inmateName, setInmateName, text("inmateName")),
        ACCESSOR(VisitationInfo, serverTimezone, setServerTimezone, text("serverTimezone")),
        ACCESSOR(VisitationInfo, startTime, setStartTime, at),
        ACCESSOR(VisitationInfo, startTimeString, setStartTimeString, text("startTimeString")),
        ACCESSOR(VisitationInfo, visitationId, setVisitationId, 4711),
        ACCESSOR(CurrentVisitationInfo, endTime, setEndTime, at),
        ACCESSOR(CurrentVisitationInfo, endTimeString, setEndTimeString, text("endTimeString")),
        ACCESSOR(CurrentVisitationInfo, inmateName, setInmateName, text("inmateName")),
        ACCESSOR(CurrentVisitationInfo, serverTimezone, setServerTimezone, text("serverTimezone")),
        ACCESSOR(CurrentVisitationInfo, startTime, setStartTime, at),
        ACCESSOR(CurrentVisitationInfo, startTimeString, setStartTimeString, text("startTimeString")),
        ACCESSOR(CurrentVisitationInfo, visitationId, setVisitationId, 4711),
        ACCESSOR(CurrentVisitationInfo, checkedIn, setCheckedIn, true),
        ACCESSOR(CurrentVisitationInfo, endOffset, setEndOffset, 1920),
        ACCESSOR(CurrentVisitationInfo, messages, setMessages, collection),
        ACCESSOR(CurrentVisitationInfo, playName, setPlayName, text("playName")),
        ACCESSOR(CurrentVisitationInfo, publishName, setPublishName, text("publishName")),
        ACCESSOR(CurrentVisitationInfo, serverMrl, setServerMrl, text("serverMrl")),
        ACCESSOR(CurrentVisitationInfo, startOffset, setStartOffset, -30),
        ACCESSOR(CurrentVisitationInfo, stopped, setStopped, true),
        ACCESSOR(CurrentVisitationInfo, suspended, setSuspended, true),
        ACCESSOR(Message, fromStart, setFromStart, true),
        ACCESSOR(Message, message, setMessage, text("message")),
        ACCESSOR(Message, timeOffset, setTimeOffset, 5),
        ACCESSOR(AudioVideoSettings, cameraMaxFpsSet, setCameraMaxFpsSet, 15),
        ACCESSOR(AudioVideoSettings, cameraResolutionSet, setCameraResolutionSet, 2),
        ACCESSOR(AudioVideoSettings, cameraVideoQualitySet, setCameraVideoQualitySet, 80),
        ACCESSOR(AudioVideoSettings, maxBandwidthSet, setMaxBandwidthSet, 64000),
        ACCESSOR(AudioVideoSettings, microphoneAudioQualitySet, setMicrophoneAudioQualitySet, 7),
        ACCESSOR(AudioVideoSettings, microphoneBoostSet, setMicrophoneBoostSet, 50),
        ACCESSOR(AudioVideoSettings, microphoneEchoSuppressionEnable, setMicrophoneEchoSuppressionEnable, true),
        ACCESSOR(AudioVideoSettings, microphoneVolumeSet, setMicrophoneVolumeSet, 75),
        ACCESSOR(AudioVideoSettings, pipPositionSet, setPipPositionSet, 3),
        ACCESSOR(AudioVideoSettings, speakerVolumeSet, setSpeakerVolumeSet, 90),
        ACCESSOR(ContactUsBean, billingSupportEmail, setBillingSupportEmail, text("billingSupportEmail")),
        ACCESSOR(ContactUsBean, billingSupportFormEmail, setBillingSupportFormEmail, text("billingSupportFormEmail")),
        ACCESSOR(ContactUsBean, billingSupportPhone, setBillingSupportPhone, text("billingSupportPhone")),
        ACCESSOR(ContactUsBean, billingSupportText, setBillingSupportText, text("billingSupportText")),
        ACCESSOR(ContactUsBean, facilityEmail, setFacilityEmail, text("facilityEmail")),
        ACCESSOR(ContactUsBean, facilityFormEmail, setFacilityFormEmail, text("facilityFormEmail")),
        ACCESSOR(ContactUsBean, facilityPhone, setFacilityPhone, text("facilityPhone")),
        ACCESSOR(ContactUsBean, facilityText, setFacilityText, text("facilityText")),
        ACCESSOR(ContactUsBean, techSupportEmail, setTechSupportEmail, text("techSupportEmail")),
        ACCESSOR(ContactUsBean, techSupportFormEmail, setTechSupportFormEmail, text("techSupportFormEmail")),
        ACCESSOR(ContactUsBean, techSupportPhone, setTechSupportPhone, text("techSupportPhone")),
        ACCESSOR(ContactUsBean, techSupportText, setTechSupportText, text("techSupportText")),
        ACCESSOR(VersionBean, buildIdentifier, setBuildIdentifier, text("buildIdentifier")),
        ACCESSOR(VersionBean, majorVersion, setMajorVersion, text("majorVersion")),
        ACCESSOR(VersionBean, minorVersion, setMinorVersion, text("minorVersion")),
        ACCESSOR(VersionBean, kivoraSupport, setKivoraSupport, 1),
        ACCESSOR(VersionBean, postwynSupport, setPostwynSupport, 2),
    };

    // Holds keys such as "Message.timeOffset", which are compared with the metadata after the
    // loop.
    QSet<QString> covered;
    for (const Accessor& a : accessors) {
        const std::string where = (a.record + QLatin1Char('.') + a.field).toStdString();
        covered.insert(a.record + QLatin1Char('.') + a.field);
        const BeanPtr initial = BeanCatalog::create(a.record);
        ASSERT_TRUE(initial) << where;
        // Were the sample equal to the initial value, a setter that does nothing would pass the
        // checks below.
        ASSERT_FALSE(sameValue(initial->value(a.field), a.sample)) << where << ": the sample is the initial value";

        // The typed setter writes the named field and no other.
        const BeanPtr typed = BeanCatalog::create(a.record);
        // The write goes through the typed setter and the read through the field's name. Writing
        // and reading through the typed pair alone would miss a wrong index that both of them
        // share.
        a.set(*typed);
        EXPECT_TRUE(sameValue(typed->value(a.field), a.sample)) << where;
        // The remaining fields are compared with an untouched record, so a setter that also writes
        // a second slot is caught, not just one that misses its own.
        for (const QString& other : typed->metadata().fieldNames()) {
            if (other == a.field)
                continue;
            EXPECT_TRUE(sameValue(typed->value(other), initial->value(other)))
                << where << " wrote " << other.toStdString();
        }
        // The typed getter reads what was written under the field's name.
        const BeanPtr named = BeanCatalog::create(a.record);
        // The opposite direction starts from a fresh record, so the getter cannot be reading a
        // value left by the typed setter.
        ASSERT_TRUE(named->setValue(a.field, a.sample).hasValue()) << where;
        EXPECT_TRUE(sameValue(a.get(*named), a.sample)) << where;
    }
    // Every field of every record has its row.
    for (const QString& record :
         {QStringLiteral("KivoraMobileSettings"), QStringLiteral("VisitationInfo"),
          QStringLiteral("CurrentVisitationInfo"), QStringLiteral("Message"), QStringLiteral("AudioVideoSettings"),
          QStringLiteral("ContactUsBean"), QStringLiteral("VersionBean")}) {
        // The field names come from the metadata, so a field added without a row in the table
        // fails here. The list of records is written by hand, and a new record has to be added to
        // it to be covered.
        for (const QString& field : BeanCatalog::metadata(record)->fieldNames())
            EXPECT_TRUE(covered.contains(record + QLatin1Char('.') + field))
                << record.toStdString() << '.' << field.toStdString();
    }
}

// For a collection field the element record is asked for separately from the field type:
// futureVisits is a Collection whose elements are VisitationInfo, while currentVisit names its
// record directly.
TEST(Beans, MetadataGivesTypesAndElementRecordsAndNamesUnknownFields)
{
    const BeanMetadata& settings = KivoraMobileSettings::describe();
    EXPECT_EQ(settings.fieldType(QStringLiteral("futureVisits")).value(), FieldType::Collection);
    EXPECT_EQ(settings.collectionElement(QStringLiteral("futureVisits")).value(), QStringLiteral("VisitationInfo"));
    EXPECT_EQ(settings.recordType(QStringLiteral("currentVisit")).value(), QStringLiteral("CurrentVisitationInfo"));
    EXPECT_EQ(settings.recordType(QStringLiteral("audioVideoSettings")).value(), QStringLiteral("AudioVideoSettings"));
    EXPECT_EQ(settings.fieldType(QStringLiteral("returnStatus")).value(), FieldType::Text);
    const BeanMetadata& visit = CurrentVisitationInfo::describe();
    EXPECT_EQ(visit.collectionElement(QStringLiteral("messages")).value(), QStringLiteral("Message"));
    EXPECT_EQ(visit.fieldType(QStringLiteral("endTime")).value(), FieldType::DateTime);
    EXPECT_EQ(visit.fieldType(QStringLiteral("checkedIn")).value(), FieldType::Flag);
    EXPECT_EQ(visit.fieldType(QStringLiteral("startOffset")).value(), FieldType::Int);

    // The name differs from startOffset only in the case of one letter, so this also fixes that
    // lookup is case-sensitive. The three lookups must report an unknown field with the same text.
    const QString expected = QStringLiteral("no field named startoffset in record CurrentVisitationInfo");
    EXPECT_EQ(visit.fieldType(QStringLiteral("startoffset")).error(), expected);
    EXPECT_EQ(visit.recordType(QStringLiteral("startoffset")).error(), expected);
    EXPECT_EQ(visit.collectionElement(QStringLiteral("startoffset")).error(), expected);
}

// Integers and flags have no absent state and start at 0 and false. Texts and times start as an
// empty optional, and collections and records as a null pointer.
TEST(Beans, InitialValuesAreZeroFalseAndAbsent)
{
    CurrentVisitationInfo visit;
    EXPECT_EQ(visit.startOffset(), 0);
    EXPECT_FALSE(visit.checkedIn());
    EXPECT_FALSE(visit.suspended());
    EXPECT_FALSE(visit.serverMrl().has_value());
    EXPECT_FALSE(visit.startTime().has_value());
    EXPECT_FALSE(visit.messages());
    KivoraMobileSettings settings;
    EXPECT_FALSE(settings.currentVisit());
}

// Ten writes must produce six changes: the four that repeat the current value are silent. Text,
// integer, flag and time fields each get one such repeat.
TEST(Beans, AChangeIsAnnouncedOnceWithOldAndNewValuesAndAnEqualWriteIsSilent)
{
    CurrentVisitationInfo visit;
    Listener listener(visit);
    const QDateTime at(QDate(2026, 3, 14), QTime(9, 0), QTimeZone::utc());

    visit.setServerMrl(QStringLiteral("rtmp://a"));
    visit.setServerMrl(QStringLiteral("rtmp://a"));
    // Clearing a present text is a change, announced with an invalid QVariant as its new value.
    visit.setServerMrl(std::nullopt);
    visit.setStartOffset(-30);
    visit.setStartOffset(-30);
    visit.setCheckedIn(true);
    visit.setCheckedIn(true);
    visit.setStartTime(at);
    visit.setStartTime(at);
    // The field goes from absent to an empty text, so this must be announced although no
    // characters are written.
    visit.setPlayName(QString());

    // The loop below indexes changes up to the length of the expected list, so a shorter one has
    // to stop the test here.
    ASSERT_EQ(listener.changes.size(), 6);
    const QList<std::tuple<QString, QVariant, QVariant>> expected = {
        {QStringLiteral("serverMrl"), QVariant(), QStringLiteral("rtmp://a")},
        {QStringLiteral("serverMrl"), QStringLiteral("rtmp://a"), QVariant()},
        {QStringLiteral("startOffset"), 0, -30},
        {QStringLiteral("checkedIn"), false, true},
        {QStringLiteral("startTime"), QVariant(), at},
        {QStringLiteral("playName"), QVariant(), QString()},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listener.changes[i].source, &visit);
        EXPECT_EQ(listener.changes[i].field, std::get<0>(expected[i]));
        EXPECT_EQ(listener.changes[i].oldValue, std::get<1>(expected[i])) << i;
        EXPECT_EQ(listener.changes[i].newValue, std::get<2>(expected[i])) << i;
    }
    // An empty text is present, not absent.
    EXPECT_EQ(visit.playName(), std::optional<QString>(QString()));
}

// The two visits have the same contents but are different objects. Three writes therefore give two
// changes: absent to first, and first to twin.
TEST(Beans, ARecordFieldChangesOnlyForAnotherObject)
{
    KivoraMobileSettings settings;
    Listener listener(settings);
    auto first = std::make_shared<CurrentVisitationInfo>();
    auto twin = std::make_shared<CurrentVisitationInfo>();
    settings.setCurrentVisit(first);
    settings.setCurrentVisit(first);
    settings.setCurrentVisit(twin);
    ASSERT_EQ(listener.changes.size(), 2);
    EXPECT_EQ(settings.currentVisit(), twin);
    // The announced value holds a BeanPtr, not a pointer to the derived record, so it has to be
    // taken out as BeanPtr.
    EXPECT_EQ(listener.changes[1].oldValue.value<BeanPtr>(), first);

    // The value has the right metatype, BeanPtr, so the refusal must come from looking at the
    // record inside it. A refused write keeps the old value and announces nothing.
    const auto wrongRecord =
        settings.setValue(QStringLiteral("currentVisit"), QVariant::fromValue(BeanPtr(std::make_shared<Message>())));
    ASSERT_FALSE(wrongRecord.hasValue());
    EXPECT_EQ(wrongRecord.error(), QStringLiteral("value of currentVisit must be a CurrentVisitationInfo"));
    EXPECT_EQ(settings.currentVisit(), twin);
    EXPECT_EQ(listener.changes.size(), 2);
}

// The same field is written in three forms, and the number of changes is checked as a running
// total: 3, then 4, then 5.
TEST(Beans, CollectionsTakeACollectionAPlainArrayOrAbsent)
{
    CurrentVisitationInfo visit;
    Listener listener(visit);
    const BeanPtr message = std::make_shared<Message>();
    const QVariantList array{QVariant::fromValue(message)};

    visit.setMessages(array);
    const CollectionPtr firstWrap = visit.messages();
    // Writing the same array again is still a change, because a new wrapper is made and
    // collections are compared by pointer. That contrasts with the repeated write of a ready-made
    // collection further down, which is silent.
    visit.setMessages(array);
    const CollectionPtr secondWrap = visit.messages();
    ASSERT_TRUE(firstWrap && secondWrap);
    EXPECT_NE(firstWrap, secondWrap) << "each plain array is wrapped anew";
    // The wrapper is new but the element is not: the record inside is still the same object.
    EXPECT_EQ(secondWrap->records<Message>().value(0), message);

    const auto collection = std::make_shared<BeanCollection>();
    visit.setMessages(collection);
    visit.setMessages(collection);
    EXPECT_EQ(visit.messages(), collection) << "a collection is stored unchanged";
    // Two changes come from the wrapped arrays and one from the collection.
    EXPECT_EQ(listener.changes.size(), 3);

    // An invalid QVariant clears the field and counts as the fourth change.
    ASSERT_TRUE(visit.setValue(QStringLiteral("messages"), QVariant()).hasValue());
    EXPECT_FALSE(visit.messages());
    EXPECT_EQ(listener.changes.size(), 4);

    // A write by name accepts a plain array just as the typed setter does.
    ASSERT_TRUE(visit.setValue(QStringLiteral("messages"), array).hasValue());
    EXPECT_EQ(visit.messages()->size(), 1);
    EXPECT_EQ(listener.changes.size(), 5);
}

TEST(Beans, ACollectionFieldRefusesAnythingElseAndKeepsItsValue)
{
    KivoraMobileSettings settings;
    const auto visits = std::make_shared<BeanCollection>();
    settings.setFutureVisits(visits);
    // Attached after the first write, so the list must stay empty to the end of the test.
    Listener listener(settings);
    // A number, a text and a single record are tried. The record shows that one element is not
    // turned into a collection of one.
    for (const QVariant& value : {QVariant(42), QVariant(QStringLiteral("visits")),
                                  QVariant::fromValue(BeanPtr(std::make_shared<VisitationInfo>()))}) {
        const auto written = settings.setValue(QStringLiteral("futureVisits"), value);
        ASSERT_FALSE(written.hasValue());
        EXPECT_EQ(written.error(), QStringLiteral("value of futureVisits must be a collection"));
    }
    const auto messages = CurrentVisitationInfo().setValue(QStringLiteral("messages"), 7);
    EXPECT_EQ(messages.error(), QStringLiteral("value of messages must be a collection"));
    EXPECT_EQ(settings.futureVisits(), visits);
    EXPECT_TRUE(listener.changes.isEmpty());
}

// Values are not converted: the text "12" is refused for an integer and the integer 1 for a flag.
// After five refusals no change may have been announced.
TEST(Beans, ScalarFieldsRefuseValuesOfAnotherType)
{
    CurrentVisitationInfo visit;
    Listener listener(visit);
    EXPECT_EQ(visit.setValue(QStringLiteral("startOffset"), QStringLiteral("12")).error(),
              QStringLiteral("value of startOffset must be a 32-bit integer"));
    // 1 << 40 is 1099511627776, far above the 32-bit maximum of 2147483647, and must be refused
    // rather than cut to its low bits, which are 0.
    EXPECT_EQ(visit.setValue(QStringLiteral("startOffset"), qint64(1) << 40).error(),
              QStringLiteral("value of startOffset must be a 32-bit integer"));
    EXPECT_EQ(visit.setValue(QStringLiteral("checkedIn"), 1).error(),
              QStringLiteral("value of checkedIn must be a flag"));
    EXPECT_EQ(visit.setValue(QStringLiteral("serverMrl"), 5).error(),
              QStringLiteral("value of serverMrl must be a text"));
    EXPECT_EQ(visit.setValue(QStringLiteral("nope"), 5).error(),
              QStringLiteral("no field named nope in record CurrentVisitationInfo"));
    EXPECT_TRUE(listener.changes.isEmpty());
    // The same 64-bit type is accepted when the number fits, so the value decides and not the
    // width of its type.
    ASSERT_TRUE(visit.setValue(QStringLiteral("startOffset"), qint64(-5)).hasValue());
    EXPECT_EQ(visit.startOffset(), -5);
}

// Reading the list also changes it: the call appends the record and then returns the list, so two
// calls give the same pointer twice.
TEST(Beans, ChangedObjectsListGrowsByTheRecordAtEachCall)
{
    Message message;
    EXPECT_EQ(message.getChangedObjects(), QList<const Bean*>{&message});
    EXPECT_EQ(message.getChangedObjects(), (QList<const Bean*>{&message, &message}));
    message.setMessage(QStringLiteral("changes do not add to it"));
    // This third call brings the size to 3. Had the setter added an entry as well, it would be 4.
    EXPECT_EQ(message.getChangedObjects().size(), 3);
    message.clearChangedObjects();
    // The size is 1 and not 0 because the call itself adds the record to the cleared list.
    EXPECT_EQ(message.getChangedObjects().size(), 1);
}
