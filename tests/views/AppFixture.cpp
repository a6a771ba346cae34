// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "AppFixture.h"

#include "log/MessageFormat.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"

namespace kivora::test {

// Builds the settings records that tests feed to the shell, and a fixture that runs KivoraVideo
// against fakes. The fixture hands the shell factories for its URL monitor and visit media and
// keeps raw pointers to what they make, so a test can drive the fakes while the shell owns them.
// Lifecycle signals are emitted by hand, start() first and complete() when wanted, and lines()
// then shows what was logged.
std::shared_ptr<services::KivoraMobileSettings> settingsRecord(qint32 startOffset, qint32 endOffset)
{
    return settingsRecord(VisitSpec{.startOffset = startOffset, .endOffset = endOffset});
}

// Builds fresh beans on each call, so changing one record leaves others alone.
std::shared_ptr<services::KivoraMobileSettings> settingsRecord(const VisitSpec& spec)
{
    auto visit = std::make_shared<services::CurrentVisitationInfo>();
    visit->setStartOffset(spec.startOffset);
    visit->setEndOffset(spec.endOffset);
    visit->setCheckedIn(spec.checkedIn);
    visit->setSuspended(spec.suspended);
    // The message not marked as from the start is listed first, so code that simply takes the
    // first entry shows the wrong text. Without a startMessage the list is never set.
    if (spec.startMessage) {
        auto later = std::make_shared<services::Message>();
        later->setMessage(QStringLiteral("not for the start"));
        auto first = std::make_shared<services::Message>();
        first->setFromStart(true);
        first->setMessage(*spec.startMessage);
        // QVariant goes by exact type, so both entries are stored as BeanPtr and not as pointers
        // to Message.
        visit->setMessages(
            QVariantList{QVariant::fromValue(services::BeanPtr(later)), QVariant::fromValue(services::BeanPtr(first))});
    }
    visit->setStartTimeString(QStringLiteral("10:00 AM"));
    visit->setEndTimeString(QStringLiteral("10:30 AM"));
    visit->setServerMrl(QStringLiteral("rtmp://127.0.0.1/visit"));
    visit->setPlayName(QStringLiteral("other"));
    visit->setPublishName(QStringLiteral("self"));
    auto record = std::make_shared<services::KivoraMobileSettings>();
    record->setCurrentVisit(visit);
    record->setAudioVideoSettings(std::make_shared<services::AudioVideoSettings>());
    return record;
}

// The status is OK but neither a visit nor audio-video settings are set, unlike in settingsRecord.
std::shared_ptr<services::KivoraMobileSettings> settingsWithoutVisit()
{
    auto record = std::make_shared<services::KivoraMobileSettings>();
    record->setReturnStatus(QStringLiteral("OK"));
    return record;
}

ShellFixture::ShellFixture(const Options& options)
{
    // The application info is filled in before the shell is built, so its constructor already sees
    // these values.
    rt.mutableAppInfo().runtimeVersion = options.runtimeVersion;
    rt.mutableAppInfo().applicationDpi = options.applicationDpi;
    // Device options that do not parse fall back to synthetic settings instead of failing the
    // fixture.
    auto deviceSettings = media::DeviceSettings::parse(options.devices);
    media::DeviceSettings none;
    none.synthetic = true; // never the machine's devices
    devices = std::make_unique<media::DeviceCatalog>(rt, deviceSettings ? *deviceSettings : none);
    // Attached before the shell exists, so lines logged during its construction are captured too.
    facade.setTarget(&target);
    ShellServices services{rt,
                           facade,
                           idle,
                           [this](const QUrl& url, const QList<int>& codes, int interval) {
                               auto made = std::make_unique<FakeUrlMonitor>(url, codes, interval);
                               // The raw pointer is taken before ownership moves out. It is valid
                               // only while the returned object lives, and a further call replaces
                               // it.
                               monitor = made.get();
                               return std::unique_ptr<runtime::UrlMonitor>(std::move(made));
                           },
                           settings,
                           *devices,
                           [this](videovisit::VisitApplication&) {
                               auto made = std::make_unique<FakeVisitMedia>();
                               media = made.get();
                               return std::unique_ptr<videovisit::VisitMedia>(std::move(made));
                           },
                           QUrl(QStringLiteral("http://127.0.0.1:9/probe")),
                           [this] { ++ended; },
                           &attention};
    app = std::make_unique<KivoraVideo>(std::move(services));
}

ShellFixture::~ShellFixture()
{
    // The shell goes first, while the devices and log target it was given still exist; only then
    // is the target detached.
    app.reset();
    facade.setTarget(nullptr);
}

void ShellFixture::start(const QStringList& args)
{
    runtime::AppLifecycle& lifecycle = rt.lifecycle();
    // The shell gets initialize before invoke, which carries the arguments.
    Q_EMIT lifecycle.initialize();
    Q_EMIT lifecycle.invoke(args);
}

// start() does not emit this, so a test that needs completion calls it afterwards.
void ShellFixture::complete() { Q_EMIT rt.lifecycle().applicationComplete(); }

QStringList ShellFixture::lines() const
{
    QStringList out;
    // The + operators bind tighter than <<, so each record adds one string: level, space, short
    // name, colon and the message with its values filled in.
    for (const log::LogRecord& record : target.records)
        out << log::levelName(record.level) + QLatin1Char(' ') + record.shortName + QStringLiteral(": ") +
                   log::formatMessage(record.message, record.values);
    return out;
}

} // namespace kivora::test
