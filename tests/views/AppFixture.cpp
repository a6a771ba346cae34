#include "AppFixture.h"

#include "log/MessageFormat.h"

namespace kivora::test {

std::shared_ptr<services::KivoraMobileSettings> settingsRecord(qint32 startOffset, qint32 endOffset)
{
    auto visit = std::make_shared<services::CurrentVisitationInfo>();
    visit->setStartOffset(startOffset);
    visit->setEndOffset(endOffset);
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

std::shared_ptr<services::KivoraMobileSettings> settingsWithoutVisit()
{
    auto record = std::make_shared<services::KivoraMobileSettings>();
    record->setReturnStatus(QStringLiteral("OK"));
    return record;
}

ShellFixture::ShellFixture(const QString& runtimeVersion)
{
    rt.mutableAppInfo().runtimeVersion = runtimeVersion;
    facade.setTarget(&target);
    ShellServices services{rt,
                           facade,
                           idle,
                           [this](const QUrl& url, const QList<int>& codes, int interval) {
                               auto made = std::make_unique<FakeUrlMonitor>(url, codes, interval);
                               monitor = made.get();
                               return std::unique_ptr<runtime::UrlMonitor>(std::move(made));
                           },
                           settings,
                           QUrl(QStringLiteral("http://127.0.0.1:9/probe")),
                           [this] { ++ended; }};
    app = std::make_unique<KivoraVideo>(std::move(services));
}

ShellFixture::~ShellFixture()
{
    app.reset();
    facade.setTarget(nullptr);
}

void ShellFixture::start(const QStringList& args)
{
    runtime::AppLifecycle& lifecycle = rt.lifecycle();
    Q_EMIT lifecycle.initialize();
    Q_EMIT lifecycle.invoke(args);
    Q_EMIT lifecycle.applicationComplete();
}

QStringList ShellFixture::lines() const
{
    QStringList out;
    for (const log::LogRecord& record : target.records)
        out << log::levelName(record.level) + QLatin1Char(' ') + record.shortName + QStringLiteral(": ") +
                   log::formatMessage(record.message, record.values);
    return out;
}

} // namespace kivora::test
